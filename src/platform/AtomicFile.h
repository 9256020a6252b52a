// TAtomicFile: a file written under a temporary name in its final directory
// and renamed over its final name only when complete, so that a reader sees
// either what was there before or the whole new file. The temporary file is
// hidden (its name starts with ".") and removed again unless committed.
#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

class TAtomicFile {
public:
    // Creates the temporary file beside target with the given permissions.
    TAtomicFile(const std::string& target, mode_t mode);
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // The temporary file's descriptor, for writers that need it.
    int Descriptor() const { return fd_; }
    bool Write(std::string_view bytes);
    // Flushes the content to the disk, renames it over the target (replacing
    // a file of that name) and makes the rename durable. False, with the
    // target untouched, when any step before the rename fails.
    bool Commit();
    // errno of the step that failed, or 0.
    int Error() const { return error_; }

private:
    bool Failed();

    std::string target_;
    std::string temp_;
    int fd_ = -1;
    int error_ = 0;
};

// Makes a change of directory entries (a rename, an unlink) in the directory
// that holds path durable; a failure costs only durability.
void SyncParentDirectory(const std::string& path);
