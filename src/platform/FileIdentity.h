// What tells one file apart from another and from an older state of itself:
// the device and inode it lives on, its size and its modification time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <sys/stat.h>

struct TFileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t Size = 0;
    std::int64_t ModifiedNs = 0; // nanoseconds since the epoch

    bool SameFile(const TFileIdentity& other) const {
        return Device == other.Device && Inode == other.Inode;
    }
    bool operator==(const TFileIdentity&) const = default;
};

TFileIdentity IdentityOf(const struct stat& status);
// The identity of the entry at path itself (a symlink is not followed);
// empty when it cannot be examined, with errno telling why.
std::optional<TFileIdentity> IdentityOfPath(const std::string& path);
