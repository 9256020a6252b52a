/*
 * Writes, enables, disables and removes the service's systemd unit file. Text builds the unit from
 * the settings and quotes the executable path for ExecStart=. WriteWholeFile stores the unit
 * through a synced temporary file that is renamed into place. On a systemd-booted machine, Install
 * follows the write with daemon-reload and enable, while Uninstall disables before removing the
 * file and reloads afterwards. Each systemctl run is a spawned child, and a spawn failure, a
 * signal or a nonzero exit becomes an exception.
 */
#include "platform/ServiceUnit.h"

#include "platform/FileIo.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <systemd/sd-daemon.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// This reads errno at the throw, so it must be called straight after the failing call.
[[noreturn]] void ThrowErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// ExecStart= takes a quoted word; "%" starts a specifier in unit files.
std::string UnitQuoted(const std::string& path) {
    // For example, the path /opt/50%"x becomes "/opt/50%%\"x" with the surrounding quotes.
    std::string text = "\"";
    for (char c : path) {
        if (c == '"' || c == '\\')
            text += '\\';
        text += c;
        if (c == '%')
            text += '%';
    }
    return text + "\"";
}

// Runs systemctl with a clean signal mask and default dispositions, so that
// the signals this process blocks or ignores do not leak into it.
void RunSystemctl(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = "systemctl";
    argv.push_back(program.data());
    // The copies provide the non-const char* pointers that the spawn argv needs, leaving the
    // caller's strings untouched.
    std::vector<std::string> copies = args;
    for (auto& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    // Resetting every signal to its default also undoes the SIGPIPE and SIGIO ignores set in
    // Initialize.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // posix_spawnp looks systemctl up through PATH and returns an error number rather than setting
    // errno.
    const int error = posix_spawnp(&pid, "systemctl", nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    std::string command = "systemctl";
    for (const auto& arg : args)
        command += " " + arg;
    if (error != 0)
        throw std::system_error(error, std::generic_category(), command);
    int status = 0;
    // The wait is retried when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            ThrowErrno(command);
    if (!WIFEXITED(status))
        throw std::runtime_error(command + " ended by signal " + std::to_string(WTERMSIG(status)));
    if (WEXITSTATUS(status) != 0)
        throw std::runtime_error(command + " failed with exit status " +
                                 std::to_string(WEXITSTATUS(status)));
}

bool SystemdBooted() {
    // sd_booted is positive only when systemd is the running init. Otherwise the file is still
    // written or removed, but systemctl is not run.
    return sd_booted() > 0;
}

void WriteWholeFile(const std::string& path, const std::string& text) {
    // Written beside its final name and renamed, so a reader never sees half a unit.
    const std::string temp = path + ".tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        ThrowErrno(path);
    // errno from a failed write or sync is saved before close can change it. A close failure
    // counts only when everything before it succeeded.
    bool written = WriteAll(fd, text) && fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && written) {
        written = false;
        saved = errno;
    }
    if (!written) {
        unlink(temp.c_str());
        throw std::system_error(saved, std::generic_category(), path);
    }
    // rename replaces any old unit in one step, since the temporary file lies in the same
    // directory.
    if (rename(temp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        unlink(temp.c_str());
        throw std::system_error(saved, std::generic_category(), path);
    }
}

} // namespace

std::string TServiceUnit::DefaultDirectory() {
    const char* dir = std::getenv("OSTREVIN_UNIT_DIR");
    // An empty variable falls back to the default just as an unset one does.
    return dir && *dir ? dir : "/etc/systemd/system";
}

std::string TServiceUnit::Path() const {
    std::string dir = settings_.Directory;
    // For example, "/etc/systemd/system" and "x.service" give "/etc/systemd/system/x.service"; an
    // empty directory leaves the bare name, relative to the working directory.
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir + settings_.UnitName;
}

std::string TServiceUnit::Text() const {
    // Type=notify matches the READY=1 and STOPPING=1 messages that ReportStatus sends. The
    // Description is inserted as given.
    return "[Unit]\n"
           "Description=" +
           settings_.Description +
           "\n"
           "\n"
           "[Service]\n"
           "Type=notify\n"
           "ExecStart=" +
           UnitQuoted(settings_.ExecPath) +
           "\n"
           "LogsDirectory=ostrevin\n"
           "StateDirectory=ostrevin\n"
           "AmbientCapabilities=CAP_LEASE\n"
           "Restart=always\n"
           "RestartSec=25\n"
           // A running tick finishes before the service stops.
           "TimeoutStopSec=120\n"
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
}

void TServiceUnit::Install() const {
    // The file is written first so that daemon-reload and enable see it.
    WriteWholeFile(Path(), Text());
    if (SystemdBooted()) {
        RunSystemctl({"daemon-reload"});
        RunSystemctl({"enable", settings_.UnitName});
    }
}

void TServiceUnit::Uninstall() const {
    // A missing unit file fails the uninstall with its errno before systemctl is run.
    if (access(Path().c_str(), F_OK) != 0)
        ThrowErrno(Path());
    // The unit is disabled while its file still exists, and systemd reloads only after the file is
    // gone.
    if (SystemdBooted())
        RunSystemctl({"disable", settings_.UnitName});
    if (unlink(Path().c_str()) != 0)
        ThrowErrno(Path());
    if (SystemdBooted())
        RunSystemctl({"daemon-reload"});
}
