/*
 * Lists the regular files in a directory whose names match a wildcard pattern without regard to
 * letter case, skipping names that begin with a dot. The DIR handle is held by a unique_ptr with
 * TDirCloser, so it is closed on every return. Each matching name is then checked with fstatat
 * relative to the open directory, not through a joined path.
 */
#include "platform/DirectoryScan.h"

#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace {

struct TDirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Looks at the entry itself, never at what a symbolic link points to.
bool IsRegularFile(DIR* dir, const char* name) {
    struct stat status {};
    return ::fstatat(::dirfd(dir), name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode);
}

} // namespace

std::vector<std::string> FindFiles(const std::string& directory, const std::string& pattern) {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, TDirCloser> dir(::opendir(directory.c_str()));
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* name = entry->d_name;
        // This also passes over the "." and ".." entries.
        if (name[0] == '.')
            continue;
        // fnmatch returns 0 on a match, and FNM_CASEFOLD lets "*.TXT" match "a.txt".
        if (::fnmatch(pattern.c_str(), name, FNM_CASEFOLD) != 0)
            continue;
        if (IsRegularFile(dir.get(), name))
            names.emplace_back(name);
    }
    return names;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    return directory + "/" + name;
}
