/*
 * Starts a detached shell that checks once a second whether this process still exists, and runs
 * the stop script once it does not; Dismiss kills that shell.
 */
#include "support/ServerGuard.h"

#include "support/Process.h"

#include <csignal>
#include <unistd.h>

TServerGuard::TServerGuard(const std::string& stopScript, const std::string& logPath) {
    // getpid is taken here, so the shell watches the process that built the guard.
    const std::string watch = "while kill -0 " + std::to_string(getpid()) +
                              " 2>/dev/null; do sleep 1; done; " + stopScript;
    Watcher = SpawnProcess({"/bin/sh", "-c", watch}, logPath);
}

TServerGuard::~TServerGuard() {
    Dismiss();
}

void TServerGuard::Dismiss() {
    if (Watcher <= 0)
        return;
    kill(-Watcher, SIGKILL); // the shell and its sleep
    WaitForExit(Watcher, std::chrono::seconds(5));
    // Setting -1 makes later Dismiss calls, including the destructor's, do nothing.
    Watcher = -1;
}
