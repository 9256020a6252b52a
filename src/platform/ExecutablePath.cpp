/*
 * Finds the running executable by reading the /proc/self/exe link.
 */
#include "platform/ExecutablePath.h"

#include <climits>

#include <unistd.h>

std::string ExecutablePath() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    // readlink adds no terminating zero and cuts a long result short without error, so a result
    // that fills the buffer counts as unknown.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path)
        return {};
    return std::string(path, static_cast<std::size_t>(n));
}

std::string ExecutableDirectory() {
    const std::string full = ExecutablePath();
    const auto slash = full.rfind('/');
    // Keeps the slash: "/usr/bin/app" gives "/usr/bin/".
    return slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
}
