#include "platform/ExclusiveFile.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr mode_t AnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr std::size_t ReadChunk = 64 * 1024;

} // namespace

TExclusiveFile::TExclusiveFile(const std::string& path) {
    Open(path);
}

TExclusiveFile::~TExclusiveFile() {
    Close();
}

void TExclusiveFile::Open(const std::string& path) {
    // O_NONBLOCK: a file leased by another process fails at once instead of
    // waiting for that lease to be given up.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        Fail(errno == EWOULDBLOCK ? eoInUse : eoCannotOpen, errno);
        return;
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        Fail(eoCannotOpen, errno);
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        Fail(eoNotRegular, 0);
        return;
    }
    // Tested on the bits rather than by access(): root may write anything.
    if ((status.st_mode & AnyWriteBit) == 0) {
        Fail(eoReadOnly, 0);
        return;
    }
    if (::fcntl(fd_, F_SETLEASE, F_WRLCK) != 0) {
        Fail(errno == EAGAIN ? eoInUse : eoNoLease, errno);
        return;
    }
    outcome_ = eoOpened;
}

void TExclusiveFile::Fail(TOutcome outcome, int error) {
    Close();
    outcome_ = outcome;
    error_ = error;
}

bool TExclusiveFile::ReadAll(std::string& bytes) {
    bytes.clear();
    if (fd_ < 0)
        return false;
    for (;;) {
        const std::size_t filled = bytes.size();
        bytes.resize(filled + ReadChunk);
        const ssize_t n =
            ::pread(fd_, bytes.data() + filled, ReadChunk, static_cast<off_t>(filled));
        bytes.resize(filled + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error_ = errno;
            return false;
        }
        if (n == 0)
            return true;
    }
}

bool TExclusiveFile::LeaseHeld() const {
    // A break in progress already shows as the weaker lease it is going to.
    return fd_ >= 0 && ::fcntl(fd_, F_GETLEASE) == F_WRLCK;
}

std::optional<TFileIdentity> TExclusiveFile::Identity() const {
    struct stat status {};
    if (fd_ < 0 || ::fstat(fd_, &status) != 0)
        return std::nullopt;
    return IdentityOf(status);
}

void TExclusiveFile::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}
