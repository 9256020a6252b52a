/*
 * Starts a program with posix_spawn in a fresh temporary directory, with its standard input read
 * from a file there and its output and error written to two more files, and with an environment
 * made from the inherited one plus the given changes. Wait polls waitpid without blocking until
 * the child ends or a deadline passes, and keeps the status, so that Signal and the destructor
 * know the child is already reaped. The destructor kills and reaps a child not yet waited for,
 * then removes the directory. Output and Errors read the files at any time.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// Builds "name=value" texts sorted by name, as the map keeps them: inherited entries without '='
// are dropped, a repeated name keeps its last value, and a change mapped to nullopt removes the
// variable.
std::vector<std::string> MergedEnvironment(const TChildProcess::TEnvironment& changes) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto eq = text.find('=');
        if (eq != std::string::npos)
            merged[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            merged[name] = *value;
        else
            merged.erase(name);
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : merged)
        result.push_back(name + "=" + value);
    return result;
}

// The pointers point into the strings' own buffers and end with nullptr, as posix_spawn needs;
// they stay valid only while texts is alive and unchanged.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

TChildProcess::TChildProcess(const std::vector<std::string>& args, const TEnvironment& environment,
                             const std::string& input) {
    // mkdtemp replaces the X's in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/ostrevin-child-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    WriteFile(dir_ + "/in", input);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (dir_ + "/in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with no blocked signals and every signal at its default action, so a mask
    // or ignored signal of the test process does not carry over to it.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argTexts = args;
    std::vector<std::string> envTexts = MergedEnvironment(environment);
    auto argv = Pointers(argTexts);
    auto envp = Pointers(envTexts);
    // posix_spawn does not search PATH, so args[0] must be a path to the program.
    const int error = posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (error != 0)
        throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + strerror(error));
}

TChildProcess::~TChildProcess() {
    // Only a child that Wait has not reaped is killed here, and it is then reaped so that no
    // zombie is left behind.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void TChildProcess::Signal(int signal) const {
    if (!status_)
        kill(pid_, signal);
}

std::optional<int> TChildProcess::Wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Once status_ is set, Wait returns it without calling waitpid again; otherwise it polls every
    // 5 ms, and a zero limit still checks once.
    while (!status_) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // For example, a child ended by SIGKILL (9) gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

std::string TChildProcess::Output() const {
    return ReadFile(dir_ + "/out");
}

std::string TChildProcess::Errors() const {
    return ReadFile(dir_ + "/err");
}
