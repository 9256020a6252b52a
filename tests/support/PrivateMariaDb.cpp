/*
 * Runs a private mariadbd as the mysql account on a loopback port, with its data directory,
 * socket, pid file and error log under the temporary folder. The constructor installs the data
 * directory, starts the server, pings it over the root socket until it is ready, and then creates
 * the test user; Stop and Start later cycle the same server. Guard holds a shell cleanup command
 * that fits the current state: kill and remove while running, remove only while stopped.
 */
#include "support/PrivateMariaDb.h"

#include "support/Files.h"
#include "support/FreePort.h"
#include "support/Process.h"
#include "support/RandomSecret.h"
#include "support/ServiceUser.h"

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const char* const ServerProgram = "/usr/sbin/mariadbd";
// How long WaitUntilReady keeps pinging before it gives up.
constexpr auto ReadyTimeout = std::chrono::seconds(60);

// Appends the tail of the log, 20 lines by TailOfFile's default, to the message.
std::string Failure(const std::string& what, const std::string& log) {
    return "private MariaDB: " + what + "\n" + TailOfFile(log);
}

} // namespace

bool TPrivateMariaDb::Installed() {
    // All four programs are needed: the server, the installer, the client used by RunAsRoot and
    // mariadb-admin for the readiness ping.
    return HaveProgram(ServerProgram) && HaveProgram("mariadb-install-db") &&
           HaveProgram("mariadb") && HaveProgram("mariadb-admin");
}

// The start is tried only once per process. Later calls return the same server, or nullptr with
// the same reason; the reason is empty after a successful start, and the pointer may be null.
TPrivateMariaDb* TPrivateMariaDb::Shared(std::string* reason) {
    static std::unique_ptr<TPrivateMariaDb> server;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (!Installed())
            failure = "MariaDB server is not installed (mariadb-server, mariadb-client)";
        else
            try {
                server = std::make_unique<TPrivateMariaDb>();
            } catch (const std::exception& error) {
                failure = error.what();
            }
    }
    if (reason)
        *reason = failure;
    return server.get();
}

TPrivateMariaDb::TPrivateMariaDb() : UserPassword(RandomPassword()), OwnerPid(getpid()) {
    const auto begin = std::chrono::steady_clock::now();
    Dir.AllowTraverse();
    // run belongs to the mysql account that the server runs as, since the socket and pid file are
    // placed there.
    mkdir(Dir.File("run").c_str(), 0755);
    GiveTo(Dir.File("run"), "mysql");
    InstallDataDirectory();
    // A server that exits at once may have lost its port to another program:
    // try again on a new one. One that hangs is not retried.
    for (int attempt = 1;; ++attempt) {
        ServerPort = FindFreePort();
        StartServer();
        if (WaitUntilReady())
            break;
        // WaitUntilReady sets ServerPid to -1 only when the server has exited. A server still
        // running at the timeout is stopped and the constructor throws at once; one that exits on
        // every attempt throws after the third.
        const bool exited = ServerPid < 0;
        StopProcess(false);
        if (!exited || attempt == 3)
            throw std::runtime_error(
                Failure("server did not become ready", Dir.File("run/server.log")));
    }
    CreateUser();
    // Started covers installation, every start attempt and user creation.
    Started = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

TPrivateMariaDb::~TPrivateMariaDb() {
    // A forked child (death tests) leaves the parent's server alone.
    if (getpid() == OwnerPid)
        StopProcess(false);
}

void TPrivateMariaDb::InstallDataDirectory() {
    const TRunResult result = RunProcess(
        {"mariadb-install-db", "--no-defaults", "--user=mysql", "--datadir=" + Dir.File("run/data"),
         "--auth-root-authentication-method=normal", "--skip-test-db"},
        TRunOptions().WithTimeout(std::chrono::seconds(120)));
    // install.log keeps the installer's output so that the failure message can show its tail.
    WriteTextFile(Dir.File("install.log"), result.Output);
    if (!result.Ok())
        throw std::runtime_error(Failure("mariadb-install-db failed", Dir.File("install.log")));
}

void TPrivateMariaDb::StartServer() {
    ServerPid = SpawnProcess(
        {ServerProgram, "--no-defaults", "--user=mysql", "--datadir=" + Dir.File("run/data"),
         "--bind-address=127.0.0.1", "--port=" + std::to_string(ServerPort),
         "--socket=" + Dir.File("run/socket"), "--pid-file=" + Dir.File("run/server.pid"),
         "--skip-name-resolve", "--log-error=" + Dir.File("run/server.log"),
         // Commits cost no disk flush, yet each reaches the log file: they
         // survive a kill of the server (a test's crash), not one of the machine.
         "--innodb-flush-log-at-trx-commit=2", "--character-set-server=utf8mb4"},
        Dir.File("server.log"));
    // Each start replaces the guard with one whose command kills this pid, waits five seconds and
    // removes the whole temporary folder.
    Guard = std::make_unique<TServerGuard>("kill " + std::to_string(ServerPid) +
                                               "; sleep 5; rm -rf '" + Dir.Path() + "'",
                                           "/dev/null");
}

bool TPrivateMariaDb::WaitUntilReady() {
    const auto deadline = std::chrono::steady_clock::now() + ReadyTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // A zero timeout only polls. A server that has exited ends the wait with false, so the
        // constructor can retry on another port.
        if (WaitForExit(ServerPid, std::chrono::milliseconds(0))) {
            ServerPid = -1; // ended already: reaped by WaitForExit
            return false;
        }
        // Each ping gets two seconds to connect and ten to run; between failures the loop sleeps
        // 100 ms until ReadyTimeout runs out.
        const TRunResult ping =
            RunProcess({"mariadb-admin", "--no-defaults", "--socket=" + Dir.File("run/socket"),
                        "-uroot", "--connect-timeout=2", "ping"},
                       TRunOptions().WithTimeout(std::chrono::seconds(10)));
        if (ping.Ok())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::string TPrivateMariaDb::RunAsRoot(const std::string& sql, const std::string& database) {
    std::vector<std::string> argv = {
        "mariadb", "--no-defaults", "--socket=" + Dir.File("run/socket"),
        "-uroot",  "--batch",       "--skip-column-names"};
    // With no database given, no database is selected, so the statements must name their database
    // themselves.
    if (!database.empty())
        argv.push_back(database);
    const TRunResult result = RunProcess(argv, TRunOptions().WithInput(sql));
    if (!result.Ok())
        throw std::runtime_error("private MariaDB: statement failed: " +
                                 Redacted(result.Output, {UserPassword}));
    return result.Output;
}

// The user is created twice, for any host and for localhost, and CreateDatabase grants to both
// accounts.
void TPrivateMariaDb::CreateUser() {
    // '%' with --skip-name-resolve: any TCP client on 127.0.0.1.
    RunAsRoot(std::string("CREATE USER '") + UserName + "'@'%' IDENTIFIED BY '" + UserPassword +
              "';\nCREATE USER '" + UserName + "'@'localhost' IDENTIFIED BY '" + UserPassword +
              "';\n");
}

void TPrivateMariaDb::CreateDatabase(const std::string& name) {
    // Every privilege on the new database goes to both accounts of the test user.
    std::string sql = "CREATE DATABASE `" + name + "` CHARACTER SET utf8mb4;\n";
    for (const char* host : {"%", "localhost"})
        sql += "GRANT ALL ON `" + name + "`.* TO '" + UserName + "'@'" + host + "';\n";
    RunAsRoot(sql);
}

// Abrupt sends SIGKILL and waits up to 30 s for the exit; otherwise StopChild gets 30 s. In every
// case ServerPid becomes -1 and the guard is dropped, even when no server was running.
void TPrivateMariaDb::StopProcess(bool abrupt) {
    if (ServerPid > 0 && abrupt) {
        kill(ServerPid, SIGKILL);
        WaitForExit(ServerPid, std::chrono::seconds(30));
    } else if (ServerPid > 0) {
        StopChild(ServerPid, std::chrono::seconds(30));
    }
    ServerPid = -1;
    Guard.reset();
}

void TPrivateMariaDb::Stop(bool abrupt) {
    // StopProcess drops the kill guard; a remove-only guard takes its place.
    StopProcess(abrupt);
    // While stopped, a crash of the test still removes the data directory.
    Guard = std::make_unique<TServerGuard>("rm -rf '" + Dir.Path() + "'", "/dev/null");
}

void TPrivateMariaDb::Start() {
    // When stopped, the remove-only guard is dropped before StartServer installs a kill-and-remove
    // one. The same ServerPort is reused without retrying on another port, so the test user's
    // connection details stay valid.
    if (Running())
        return;
    Guard.reset();
    StartServer();
    if (!WaitUntilReady()) {
        StopProcess(false);
        throw std::runtime_error(
            Failure("server did not become ready again", Dir.File("run/server.log")));
    }
}
