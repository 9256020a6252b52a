/*
 * Creates a hidden temporary file beside the target with mkostemp and writes into it. On Commit it
 * syncs, closes and renames that file over the target, then syncs the directory so the rename
 * survives a crash. A failing step records errno and closes the descriptor, after which Write and
 * Commit return false. The destructor closes what is still open and unlinks the temporary file
 * unless Commit renamed it.
 */
#include "platform/AtomicFile.h"

#include "platform/FileIo.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Leaves room for the dot and the random suffix within the longest file name.
constexpr std::size_t MaxNameInTempName = 200;

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

TAtomicFile::TAtomicFile(const std::string& target, mode_t mode)
    : target_(target),
      temp_(DirectoryOf(target) + "/." + NameOf(target).substr(0, MaxNameInTempName) + ".XXXXXX") {
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        // An empty temp_ tells the destructor there is nothing to unlink.
        temp_.clear();
        return;
    }
    if (::fchmod(fd_, mode) != 0)
        Failed();
}

TAtomicFile::~TAtomicFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!temp_.empty())
        ::unlink(temp_.c_str());
}

bool TAtomicFile::Failed() {
    error_ = errno;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    return false;
}

bool TAtomicFile::Write(std::string_view bytes) {
    if (fd_ < 0)
        return false;
    return WriteAll(fd_, bytes) || Failed();
}

bool TAtomicFile::Commit() {
    if (fd_ < 0)
        return false;
    if (::fsync(fd_) != 0)
        return Failed();
    const int fd = fd_;
    // fd_ is cleared before close, so the destructor never closes this descriptor again, whatever
    // close returns.
    fd_ = -1;
    if (::close(fd) != 0 || ::rename(temp_.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        return false;
    }
    // The name now belongs to the target and must not be unlinked.
    temp_.clear();
    SyncParentDirectory(target_);
    return true;
}

void SyncParentDirectory(const std::string& path) {
    const int fd = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}
