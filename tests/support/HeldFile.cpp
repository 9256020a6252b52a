/*
 * Forks a child running /bin/sh that opens the path on descriptor 3 and reports over a pipe, so
 * the constructor blocks until the file is really open. Release kills and reaps the child and then
 * sets pid_ to -1, so a second call or the destructor's call does nothing.
 */
#include "support/HeldFile.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The shell opens the file on descriptor 3, says so, and becomes a sleep that
// inherits the descriptor.
std::string HoldScript(THeldFile::TMode mode) {
    // The path arrives as $0, the argument after the script for sh -c. Read mode opens it with <,
    // and write mode appends with >> so the existing content is kept.
    const std::string redirect = mode == THeldFile::hmRead ? "3<\"$0\"" : "3>>\"$0\"";
    return "exec " + redirect + " && echo open && exec sleep 600";
}

} // namespace

THeldFile::THeldFile(const std::string& path, TMode mode) {
    int pipe_fds[2];
    // Both ends close on exec. In the child, dup2 onto descriptor 1 clears that flag for the copy
    // only, so the shell's echo goes into the pipe.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot create a pipe");
    const std::string script = HoldScript(mode);
    std::vector<const char*> argv = {"/bin/sh", "-c", script.c_str(), path.c_str(), nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(pipe_fds[1], 1);
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    char answer[8] = {};
    // When fork fails, pid_ is negative, n becomes -1 and Release returns at once. Because the
    // write end is closed first, read returns 0 when the child dies before writing.
    const ssize_t n = pid_ > 0 ? ::read(pipe_fds[0], answer, sizeof answer - 1) : -1;
    ::close(pipe_fds[0]);
    if (n <= 0 || std::string(answer) != "open\n") {
        Release();
        throw std::runtime_error("the child could not open " + path);
    }
}

THeldFile::~THeldFile() {
    Release();
}

void THeldFile::Release() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // waitpid is retried only when a signal interrupts it.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}
