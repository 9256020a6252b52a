// A unix datagram socket that stands in for systemd's notification socket:
// point NOTIFY_SOCKET at Path() and read what sd_notify sends.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class TNotifySocket {
public:
    TNotifySocket() {
        char dir[] = "/tmp/ostrevin-notify-XXXXXX";
        if (!mkdtemp(dir))
            throw std::runtime_error("mkdtemp failed");
        dir_ = dir;
        path_ = dir_ + "/notify";
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof(address.sun_path) - 1);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            throw std::runtime_error("cannot bind the notify socket");
    }
    ~TNotifySocket() {
        if (fd_ >= 0)
            close(fd_);
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    TNotifySocket(const TNotifySocket&) = delete;
    TNotifySocket& operator=(const TNotifySocket&) = delete;

    const std::string& Path() const { return path_; }

    // The next datagram, or nothing when none comes within the limit.
    std::optional<std::string> Receive(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        pollfd entry{fd_, POLLIN, 0};
        int ready;
        do
            ready = poll(&entry, 1, static_cast<int>(limit.count()));
        while (ready < 0 && errno == EINTR);
        if (ready <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
        if (n < 0)
            return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(n));
    }

    // Reads datagrams until one equals `expected`; false when none does in time.
    // Every datagram read on the way is appended to `seen`.
    bool WaitFor(const std::string& expected, std::string* seen = nullptr,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            const auto message = Receive(left);
            if (!message)
                return false;
            if (seen)
                *seen += *message + "|";
            if (*message == expected)
                return true;
        }
    }

private:
    std::string dir_;
    std::string path_;
    int fd_ = -1;
};
