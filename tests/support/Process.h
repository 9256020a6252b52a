// Running the command-line tools and servers that the tests drive. Arguments
// go straight to execvp (no shell); secrets travel in stdin or in the
// environment of the child alone, never in the argument list.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

struct TRunOptions {
    std::string Input;                                         // written to the child's stdin
    std::vector<std::pair<std::string, std::string>> ExtraEnv; // added to the child's environment
    std::chrono::milliseconds Timeout{std::chrono::seconds(60)};

    TRunOptions& WithInput(std::string text) {
        Input = std::move(text);
        return *this;
    }
    TRunOptions& WithEnv(std::string name, std::string value) {
        ExtraEnv.emplace_back(std::move(name), std::move(value));
        return *this;
    }
    TRunOptions& WithTimeout(std::chrono::milliseconds limit) {
        Timeout = limit;
        return *this;
    }
};

struct TRunResult {
    int ExitCode = -1; // -1 when killed by a signal or timed out
    bool TimedOut = false;
    std::string Output; // stdout and stderr together

    bool Ok() const { return ExitCode == 0; }
};

// Runs argv to its end (or kills its process group at the timeout).
TRunResult RunProcess(const std::vector<std::string>& argv, const TRunOptions& options = {});

// Starts argv in the background in a process group of its own, stdin from
// /dev/null, stdout and stderr appended to logPath. Returns its pid.
pid_t SpawnProcess(const std::vector<std::string>& argv, const std::string& logPath);

// Waits at most timeout for the child pid to end; true when it has ended.
bool WaitForExit(pid_t pid, std::chrono::milliseconds timeout);

// SIGTERM, a bounded wait, then SIGKILL. For children of this process.
void StopChild(pid_t pid, std::chrono::milliseconds grace);

// True when an executable of that name is on PATH or that absolute path exists.
bool HaveProgram(const std::string& name);
