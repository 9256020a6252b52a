/*
 * Builds a TFileIdentity from stat data, either passed in or read with lstat for a path.
 */
#include "platform/FileIdentity.h"

TFileIdentity IdentityOf(const struct stat& status) {
    TFileIdentity identity;
    identity.Device = static_cast<std::uint64_t>(status.st_dev);
    identity.Inode = static_cast<std::uint64_t>(status.st_ino);
    identity.Size = static_cast<std::int64_t>(status.st_size);
    // Seconds and nanoseconds are joined into one 64-bit count: 2 s and 5 ns give 2000000005.
    identity.ModifiedNs =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return identity;
}

std::optional<TFileIdentity> IdentityOfPath(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    return IdentityOf(status);
}
