/*
 * Runs a private PostgreSQL cluster as the postgres account, using the highest numbered version
 * directory under /usr/lib/postgresql that holds bin/initdb. The constructor creates the cluster
 * with initdb and a random superuser password, starts it with pg_ctl on a free loopback port and
 * creates the test role; Stop and Start then cycle it on the same data directory and port. Guard
 * holds a cleanup command that fits the current state, and superuser statements go through psql
 * over TCP.
 */
#include "support/PrivatePostgres.h"

#include "support/Files.h"
#include "support/FreePort.h"
#include "support/Process.h"
#include "support/RandomSecret.h"
#include "support/ServiceUser.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The system account that owns the cluster and runs every server program.
const char* const Account = "postgres";

std::string Failure(const std::string& what, const std::string& log) {
    return "private PostgreSQL: " + what + "\n" + TailOfFile(log);
}

// A directory named "16" gives 16; a name that is not a number, or an empty path, gives -1.
int MajorVersion(const std::filesystem::path& dir) {
    try {
        return std::stoi(dir.filename().string());
    } catch (...) {
        return -1;
    }
}

} // namespace

std::string TPrivatePostgres::BinDirectory() {
    std::error_code error;
    std::filesystem::path best;
    // The error_code form yields no entries when /usr/lib/postgresql is missing, so the result is
    // then "". With 15 and 16 both holding bin/initdb, 16 wins; best starts empty at -1, so any
    // numbered directory beats it.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error))
        if (std::filesystem::exists(entry.path() / "bin/initdb") &&
            MajorVersion(entry.path()) > MajorVersion(best))
            best = entry.path();
    return best.empty() ? "" : (best / "bin").string();
}

bool TPrivatePostgres::Installed() {
    return !BinDirectory().empty() && HaveProgram("psql");
}

// The start is tried only once per process; later calls return the same pointer and the same
// reason.
TPrivatePostgres* TPrivatePostgres::Shared(std::string* reason) {
    static std::unique_ptr<TPrivatePostgres> server;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (!Installed())
            failure = "PostgreSQL server is not installed (postgresql)";
        else
            try {
                server = std::make_unique<TPrivatePostgres>();
            } catch (const std::exception& error) {
                failure = error.what();
            }
    }
    if (reason)
        *reason = failure;
    return server.get();
}

// Both passwords are drawn in the initializer list, before InitCluster needs the superuser one.
TPrivatePostgres::TPrivatePostgres()
    : Bin(BinDirectory()), SuperPassword(RandomPassword()), UserPassword(RandomPassword()),
      OwnerPid(getpid()) {
    const auto begin = std::chrono::steady_clock::now();
    Dir.AllowTraverse();
    // run is created private (0700) before it is given to the postgres account.
    mkdir(Dir.File("run").c_str(), 0700);
    GiveTo(Dir.File("run"), Account);
    InitCluster();
    // pg_ctl fails at once when the port was taken meanwhile: try another.
    for (int attempt = 1;; ++attempt) {
        // Every failed start is retried on a new port, with three ports tried in all.
        ServerPort = FindFreePort();
        if (StartServer())
            break;
        if (attempt == 3)
            throw std::runtime_error(Failure("server did not start", Dir.File("run/server.log")));
    }
    RunAsSuperuser(std::string("CREATE ROLE ") + UserName + " LOGIN PASSWORD '" + UserPassword +
                   "';\n");
    // Started covers initdb, every start attempt and role creation.
    Started = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Only the process that created the server stops it; a forked child's copy of the object leaves it
// running.
TPrivatePostgres::~TPrivatePostgres() {
    if (getpid() == OwnerPid)
        StopServer(false);
}

void TPrivatePostgres::InitCluster() {
    // initdb reads the superuser's password from a file only its account can read.
    const std::string passwordFile = Dir.File("run/pwfile");
    // The file is unlinked right after initdb, whether initdb succeeded or not.
    WriteTextFile(passwordFile, SuperPassword + "\n", 0600);
    GiveTo(passwordFile, Account);
    // -A scram-sha-256 makes every connection need a password, which is why RunAsSuperuser sets
    // PGPASSWORD; --no-sync skips flushing the new files to disk.
    const TRunResult result =
        RunProcess(AsUser(Account, {Program("initdb"), "-D", DataDir(), "-A", "scram-sha-256", "-U",
                                    "postgres", "--pwfile=" + passwordFile, "-E", "UTF8",
                                    "--locale=C", "--no-sync"}),
                   TRunOptions().WithTimeout(std::chrono::seconds(120)));
    unlink(passwordFile.c_str());
    WriteTextFile(Dir.File("initdb.log"), result.Output);
    if (!result.Ok())
        throw std::runtime_error(Failure("initdb failed", Dir.File("initdb.log")));
}

bool TPrivatePostgres::StartServer() {
    // Test data need no durability: fsync off keeps commits cheap.
    const std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(ServerPort) +
                                " -k " + Dir.File("run") + " -c fsync=off";
    // -k puts the Unix socket in run. -w makes pg_ctl wait up to 60 s (-t) for the server to
    // accept connections, so success here means ready; the 90 s limit covers pg_ctl itself.
    const TRunResult result = RunProcess(
        AsUser(Account, {Program("pg_ctl"), "-D", DataDir(), "-l", Dir.File("run/server.log"), "-w",
                         "-t", "60", "-o", options, "start"}),
        TRunOptions().WithTimeout(std::chrono::seconds(90)));
    Running = result.Ok();
    // The guard's command stops the cluster in immediate mode as postgres, then removes the
    // temporary folder.
    if (Running)
        Guard = std::make_unique<TServerGuard>(
            "runuser -u postgres -- " + Program("pg_ctl") + " -D '" + DataDir() +
                "' -m immediate -w -t 30 stop; rm -rf '" + Dir.Path() + "'",
            "/dev/null");
    return Running;
}

// Connects as the postgres superuser over TCP on ServerPort, with SuperPassword in PGPASSWORD.
// Output is unaligned rows without headers, psql stops at the first error, and both passwords are
// removed from a failure message.
std::string TPrivatePostgres::RunAsSuperuser(const std::string& sql, const std::string& database) {
    const TRunResult result =
        RunProcess({"psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1",
                    "-p", std::to_string(ServerPort), "-U", "postgres", "-d", database},
                   TRunOptions().WithInput(sql).WithEnv("PGPASSWORD", SuperPassword));
    if (!result.Ok())
        throw std::runtime_error("private PostgreSQL: statement failed: " +
                                 Redacted(result.Output, {UserPassword, SuperPassword}));
    return result.Output;
}

void TPrivatePostgres::CreateDatabase(const std::string& name) {
    // The test role becomes the owner of the new database.
    RunAsSuperuser("CREATE DATABASE \"" + name + "\" OWNER " + UserName + ";\n");
}

void TPrivatePostgres::StopServer(bool abrupt) {
    auto stop = [this](const char* mode) {
        return RunProcess(AsUser(Account, {Program("pg_ctl"), "-D", DataDir(), "-m", mode, "-w",
                                           "-t", "30", "stop"}),
                          TRunOptions().WithTimeout(std::chrono::seconds(45)))
            .Ok();
    };
    // Abrupt goes straight to immediate mode; otherwise fast mode is tried first, and immediate
    // only if fast fails. Nothing runs when the server is not running, yet Running is cleared and
    // the guard dropped in every case.
    if (Running && (abrupt || !stop("fast")))
        stop("immediate");
    Running = false;
    Guard.reset();
}

void TPrivatePostgres::Stop(bool abrupt) {
    StopServer(abrupt);
    // While stopped, a crash of the test still removes the cluster.
    Guard = std::make_unique<TServerGuard>("rm -rf '" + Dir.Path() + "'", "/dev/null");
}

void TPrivatePostgres::Start() {
    // Reuses ServerPort without retrying; a failure throws with the tail of the log.
    if (Running)
        return;
    Guard.reset();
    if (!StartServer())
        throw std::runtime_error(Failure("server did not start again", Dir.File("run/server.log")));
}
