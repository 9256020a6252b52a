// Stops a private server when the test process dies without running its
// destructors (a crash, a kill at a ctest time-out): a small shell watches the
// test process and runs the stop command once that process is gone.
#pragma once

#include <string>
#include <sys/types.h>

class TServerGuard {
public:
    TServerGuard() = default;
    // stopScript: shell text run after the test process has vanished.
    TServerGuard(const std::string& stopScript, const std::string& logPath);
    ~TServerGuard();
    TServerGuard(const TServerGuard&) = delete;
    TServerGuard& operator=(const TServerGuard&) = delete;

    // The server was stopped in an orderly way: the watcher is no longer needed.
    void Dismiss();

private:
    pid_t Watcher = -1;
};
