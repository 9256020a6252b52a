/*
 * Moves files by rename and falls back to copying and then deleting when source and destination
 * are on different file systems. The copy is written through a TAtomicFile, so destination changes
 * only when Commit succeeds.
 */
#include "platform/FileMove.h"

#include "platform/AtomicFile.h"
#include "platform/UniqueFd.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t CopyChunk = 64 * 1024;

bool CopyBytes(int from, TAtomicFile& to) {
    std::string buffer(CopyChunk, '\0');
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        // End of file (0) is success, and a read error is failure.
        if (n <= 0)
            return n == 0;
        if (!to.Write(std::string_view(buffer.data(), static_cast<std::size_t>(n))))
            return false;
    }
}

} // namespace

bool CopyFileReplacing(const std::string& source, const std::string& destination) {
    const TUniqueFd from(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (from.Get() < 0 || ::fstat(from.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // Only the permission, setuid, setgid and sticky bits are carried over, not the file type
    // bits.
    TAtomicFile to(destination, status.st_mode & 07777);
    if (!to.IsOpen() || !CopyBytes(from.Get(), to))
        return false;
    const timespec times[2] = {status.st_atim, status.st_mtim};
    ::futimens(to.Descriptor(), times); // a copy with a new time is still a copy
    return to.Commit();
}

bool MoveFileReplacing(const std::string& source, const std::string& destination) {
    if (::rename(source.c_str(), destination.c_str()) == 0) {
        SyncParentDirectory(destination);
        return true;
    }
    // EXDEV means the two paths are on different file systems; any other rename failure is final.
    if (errno != EXDEV)
        return false;
    if (!CopyFileReplacing(source, destination))
        return false;
    if (::unlink(source.c_str()) != 0)
        return false;
    // Makes the removal of source durable.
    SyncParentDirectory(source);
    return true;
}
