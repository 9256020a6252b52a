/*
 * Runs external programs for the tests, either to their end with captured output or detached in
 * the background. RunProcess builds the argv and environment pointer arrays before fork and starts
 * the child in its own process group through ExecChild. Pump then writes the input and reads the
 * merged stdout and stderr until end of file or the deadline, after which the child is reaped.
 * SpawnProcess uses the same ExecChild with /dev/null and a log file instead of pipes, and
 * WaitForExit and StopChild later reap or end such children. Every pipe and file here is opened
 * close-on-exec, so only the descriptors that ExecChild dup2's onto 0, 1 and 2 reach the child.
 */
#include "support/Process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The pointers point into the strings of argv, so argv must outlive the result. The trailing
// nullptr is the terminator that exec requires, and const_cast is needed only because exec takes
// char* const*.
std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const std::string& arg : argv)
        pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// In the child after fork: only async-signal-safe calls, then exec.
[[noreturn]] void ExecChild(char* const* argv, char* const* envp, int in, int out) {
    // A process group of its own lets RunProcess kill the child together with everything it
    // started, through kill(-pid).
    setpgid(0, 0);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execvpe(argv[0], argv, envp);
    // Reached only when exec fails. 127 is the shell's code for a command that could not be run,
    // and _exit skips the atexit handlers and stdio buffers inherited from the parent.
    _exit(127);
}

// A child ended by a signal gets -1, so Ok() is false for it.
int ExitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The environment for the child, built before fork: setenv is not safe after it.
std::vector<std::string> ChildEnvironment(const TRunOptions& options) {
    std::vector<std::string> entries;
    // An inherited NAME=value entry is dropped when ExtraEnv sets the same name. The '=' in the
    // prefix keeps NAME from matching NAMEX. Example: environ holds NAME=a and ExtraEnv sets NAME
    // to b, so only NAME=b reaches the child.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const auto& extra : options.ExtraEnv)
            replaced = replaced || text.rfind(extra.first + "=", 0) == 0;
        if (!replaced)
            entries.push_back(text);
    }
    for (const auto& [name, value] : options.ExtraEnv)
        entries.push_back(name + "=" + value);
    return entries;
}

// Feeds stdin and collects stdout until both pipes close or the deadline passes.
bool Pump(int toChild, int fromChild, const std::string& input, std::string& output,
          Clock::time_point deadline) {
    size_t written = 0;
    // With no input the child's stdin is closed at once, so the child reads end of file instead of
    // waiting.
    if (input.empty()) {
        close(toChild);
        toChild = -1;
    }
    char buffer[4096];
    bool inTime = true;
    while (fromChild >= 0) {
        // Rounding up keeps a remainder below one millisecond from becoming a zero poll timeout,
        // which would spin; the loop gives up only once the deadline has truly passed.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            inTime = false;
            break;
        }
        pollfd fds[2] = {{fromChild, POLLIN, 0}, {toChild, POLLOUT, 0}};
        if (poll(fds, toChild >= 0 ? 2 : 1, static_cast<int>(left.count())) < 0) {
            if (errno == EINTR)
                continue;
            inTime = false;
            break;
        }
        // revents is also set on POLLHUP. read then returns 0 and the pipe is closed, which is how
        // a finished child ends the loop.
        if (fds[0].revents) {
            const ssize_t n = read(fromChild, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                close(fromChild);
                fromChild = -1;
            } else {
                output.append(buffer, static_cast<size_t>(n));
            }
        }
        if (toChild >= 0 && fds[1].revents) {
            // Writing resumes at written, so a short write to a full pipe continues at the next
            // POLLOUT. A zero or failed write, such as EPIPE from a child that has exited, ends
            // the input.
            const ssize_t n = write(toChild, input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<size_t>(n);
            if (n <= 0 || written == input.size()) {
                close(toChild);
                toChild = -1;
            }
        }
    }
    // Closes whatever the deadline left open, so no descriptor stays open after a timeout.
    if (toChild >= 0)
        close(toChild);
    if (fromChild >= 0)
        close(fromChild);
    return inTime;
}

} // namespace

TRunResult RunProcess(const std::vector<std::string>& argv, const TRunOptions& options) {
    int in[2], out[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child. Otherwise the child would hold the
    // write end of out, and the parent would never see end of file.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    signal(SIGPIPE, SIG_IGN); // a child that exits before reading its input
    std::vector<char*> pointers = ArgvPointers(argv);
    const std::vector<std::string> environment = ChildEnvironment(options);
    std::vector<char*> envp = ArgvPointers(environment);
    const pid_t pid = fork();
    if (pid == 0)
        ExecChild(pointers.data(), envp.data(), in[0], out[1]);
    // The parent closes the child's ends before checking the fork result, so they are closed on
    // failure too, and the read end sees end of file once the child is gone.
    close(in[0]);
    close(out[1]);
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        throw std::runtime_error("fork failed for " + argv.at(0));
    }
    TRunResult result;
    const bool inTime =
        Pump(in[1], out[0], options.Input, result.Output, Clock::now() + options.Timeout);
    if (!inTime) {
        result.TimedOut = true;
        // The negative pid signals the whole process group that ExecChild created.
        kill(-pid, SIGKILL);
    }
    int status = 0;
    // Reaps the child in every case, also after SIGKILL, so no zombie is left behind.
    waitpid(pid, &status, 0);
    result.ExitCode = result.TimedOut ? -1 : ExitCodeOf(status);
    return result;
}

pid_t SpawnProcess(const std::vector<std::string>& argv, const std::string& logPath) {
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Both descriptors are close-on-exec; dup2 in the child makes copies without the flag.
    // Appending keeps the log of earlier starts.
    const int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (in < 0 || out < 0)
        throw std::runtime_error("cannot open /dev/null or " + logPath);
    std::vector<char*> pointers = ArgvPointers(argv);
    const pid_t pid = fork();
    if (pid == 0)
        ExecChild(pointers.data(), environ, in, out);
    close(in);
    close(out);
    if (pid < 0)
        throw std::runtime_error("fork failed for " + argv.at(0));
    return pid;
}

bool WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        // waitpid returns 0 while the child still runs. ECHILD means the child was already reaped
        // or is not a child, which also counts as ended.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD))
            return true;
        if (Clock::now() >= deadline)
            return false;
        // The wait polls every 20 ms, so it can overrun the timeout by about one interval.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void StopChild(pid_t pid, std::chrono::milliseconds grace) {
    // kill with a pid of 0 or below would signal process groups, so such pids are ignored.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (!WaitForExit(pid, grace)) {
        kill(pid, SIGKILL);
        WaitForExit(pid, std::chrono::seconds(10));
    }
}

bool HaveProgram(const std::string& name) {
    // A name containing a slash is checked as a path, because exec would use it without searching
    // PATH.
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    // /usr/bin:/bin is used when PATH is unset. Empty PATH entries are skipped rather than read as
    // the current directory.
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
    return false;
}
