/*
 * Creates a uniquely named directory with mkdtemp, and removes it with its contents when the
 * object ends, but only in the process that created it.
 */
#include "support/TempDir.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

TTempDir::TTempDir(const std::string& prefix) : OwnerPid(getpid()) {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X's with a unique suffix.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    // mkdtemp writes into its argument, so it needs a mutable, NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("cannot create a temporary directory from " + pattern);
    Dir = buffer.data();
}

TTempDir::~TTempDir() {
    // A forked child (death tests) must not remove its parent's directory.
    if (getpid() != OwnerPid)
        return;
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(Dir, ignored);
}

std::string TTempDir::File(const std::string& name) const {
    return Dir + "/" + name;
}

void TTempDir::AllowTraverse() const {
    // mkdtemp creates the directory with mode 0700. 0755 lets other accounts enter it and list it.
    if (chmod(Dir.c_str(), 0755) != 0)
        throw std::runtime_error("cannot open up " + Dir);
}
