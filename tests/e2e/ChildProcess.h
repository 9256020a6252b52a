// Runs a program as a child process with its own environment, its standard
// output and error kept in files, and waits for it with a bound.
#pragma once

#include "support/TempDir.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class TChildProcess {
public:
    // Variables mapped to nullopt are removed from the inherited environment.
    using TEnvironment = std::map<std::string, std::optional<std::string>>;

    TChildProcess(const std::vector<std::string>& args, const TEnvironment& environment,
                  const std::string& input = "");
    // Kills a child that is still running.
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal) const;
    // The exit code, or 128 + signal number when a signal ended it; nothing
    // when the child is still running after the limit.
    std::optional<int> Wait(std::chrono::milliseconds limit = std::chrono::seconds(20));

    std::string Output() const;
    std::string Errors() const;

private:
    std::string dir_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
