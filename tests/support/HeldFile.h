// A child process that holds a file open, for reading or for writing, the way
// another program in the drop directory would. The constructor returns once
// the child has the file open; the destructor kills the child and reaps it,
// after which the file is no longer open anywhere.
#pragma once

#include <string>
#include <sys/types.h>

class THeldFile {
public:
    enum TMode { hmRead, hmWrite };

    // Throws std::runtime_error when the child cannot open the file.
    THeldFile(const std::string& path, TMode mode);
    ~THeldFile();
    THeldFile(const THeldFile&) = delete;
    THeldFile& operator=(const THeldFile&) = delete;

    // Kills the child now; the file is closed when this returns.
    void Release();
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};
