// Owns one open file descriptor and closes it when it goes.
#pragma once

#include <unistd.h>

class TUniqueFd {
public:
    explicit TUniqueFd(int fd = -1) : fd_(fd) {}
    ~TUniqueFd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TUniqueFd(const TUniqueFd&) = delete;
    TUniqueFd& operator=(const TUniqueFd&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }

private:
    int fd_;
};
