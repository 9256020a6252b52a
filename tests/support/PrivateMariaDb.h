// A MariaDB server of the test run's own: an empty data directory in a
// temporary folder, listening on 127.0.0.1 on a free port, with one test user
// whose password is new for every run. Stopped and removed by the destructor;
// a test may stop and start it in between, as a database restart.
#pragma once

#include "support/ServerGuard.h"
#include "support/TempDir.h"

#include <memory>
#include <string>
#include <sys/types.h>

class TPrivateMariaDb {
public:
    static constexpr const char* UserName = "ostrevin_test";

    // Starts the server and creates the test user; throws std::runtime_error
    // (with the server log's tail, never a password) when it cannot.
    TPrivateMariaDb();
    ~TPrivateMariaDb();
    TPrivateMariaDb(const TPrivateMariaDb&) = delete;
    TPrivateMariaDb& operator=(const TPrivateMariaDb&) = delete;

    // The process-wide server, started on the first call; nullptr when it is
    // not installed or failed to start (reason says which).
    static TPrivateMariaDb* Shared(std::string* reason = nullptr);
    // True when the server programs are installed.
    static bool Installed();

    int Port() const { return ServerPort; }
    const std::string& Password() const { return UserPassword; }
    // Creates an empty utf8mb4 database that the test user owns.
    void CreateDatabase(const std::string& name);
    // Runs SQL as the server's root over the socket; throws on failure.
    std::string RunAsRoot(const std::string& sql, const std::string& database = "");
    // Seconds the start took, for the record.
    double StartSeconds() const { return Started; }

    // Stops the server; its data directory, port and users stay for Start.
    // Abrupt: SIGKILL, as a crash ends it; else SIGTERM, an orderly shutdown.
    void Stop(bool abrupt = false);
    // Starts the stopped server again on the same data directory and port;
    // throws std::runtime_error when it does not become ready.
    void Start();
    bool Running() const { return ServerPid > 0; }

private:
    void InstallDataDirectory();
    void StartServer();
    bool WaitUntilReady();
    void CreateUser();
    void StopProcess(bool abrupt);

    TTempDir Dir{"ostrevin-mariadb"};
    std::string UserPassword;
    int ServerPort = 0;
    pid_t ServerPid = -1;
    int OwnerPid = 0;
    double Started = 0;
    std::unique_ptr<TServerGuard> Guard;
};
