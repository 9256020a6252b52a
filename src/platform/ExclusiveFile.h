// TExclusiveFile: a file opened for reading while no other process has it
// open, and kept so by a write lease. The kernel refuses the lease while any
// other descriptor of the file is open, in any mode, so a file that is still
// being written is never taken. Another process that opens the file later
// breaks the lease; LeaseHeld then tells that the file was touched while it
// was read. The process must ignore SIGIO, the signal of a broken lease.
#pragma once

#include "platform/FileIdentity.h"

#include <optional>
#include <string>

#include <sys/stat.h>

class TExclusiveFile {
public:
    enum TOutcome {
        eoOpened,
        eoCannotOpen, // gone, not readable, a symbolic link, ...: Error() says why
        eoNotRegular,
        eoReadOnly, // no write permission bit at all
        eoInUse,    // another process has it open
        eoNoLease,  // the lease was refused for another reason: Error() says why
    };

    // Opens path without following a symbolic link and takes the lease.
    explicit TExclusiveFile(const std::string& path);
    // Closes the descriptor; the lease goes with it.
    ~TExclusiveFile();
    TExclusiveFile(const TExclusiveFile&) = delete;
    TExclusiveFile& operator=(const TExclusiveFile&) = delete;

    bool IsOpen() const { return outcome_ == eoOpened; }
    TOutcome Outcome() const { return outcome_; }
    // The errno of the call that failed, or 0.
    int Error() const { return error_; }

    // The whole content, read from the start through the leased descriptor.
    // False on a read error.
    bool ReadAll(std::string& bytes);
    // True while no other process has opened the file since the lease was
    // taken.
    bool LeaseHeld() const;
    // The file's identity as it is now; empty when the file is not open.
    std::optional<TFileIdentity> Identity() const;
    // Closes the descriptor and ends the lease early.
    void Close();

private:
    void Open(const std::string& path);
    void Fail(TOutcome outcome, int error);

    int fd_ = -1;
    TOutcome outcome_ = eoCannotOpen;
    int error_ = 0;
};
