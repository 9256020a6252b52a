/*
 * Lets tests running as root hand server processes and files to a service account; when not
 * running as root it does nothing.
 */
#include "support/ServiceUser.h"

#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

bool RunningAsRoot() {
    return geteuid() == 0;
}

std::vector<std::string> AsUser(const std::string& user, const std::vector<std::string>& argv) {
    if (!RunningAsRoot())
        return argv;
    // Example: user postgres and {pg_ctl, start} give {runuser, -u, postgres, --, pg_ctl, start}.
    // The -- keeps runuser from reading the command's options as its own.
    std::vector<std::string> wrapped = {"runuser", "-u", user, "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

void GiveTo(const std::string& path, const std::string& user) {
    if (!RunningAsRoot())
        return;
    const passwd* account = getpwnam(user.c_str());
    if (!account)
        throw std::runtime_error("no account " + user + " for the private server");
    // Sets both the account's uid and its primary group.
    if (chown(path.c_str(), account->pw_uid, account->pw_gid) != 0)
        throw std::runtime_error("cannot hand " + path + " to " + user);
}
