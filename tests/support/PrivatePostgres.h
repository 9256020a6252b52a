// A PostgreSQL server of the test run's own: a cluster made by initdb in a
// temporary folder, listening on 127.0.0.1 on a free port, run by pg_ctl as
// the postgres account, with one test role whose password is new for every
// run. Stopped (pg_ctl stop) and removed by the destructor; a test may stop
// and start it in between, as a database restart.
#pragma once

#include "support/ServerGuard.h"
#include "support/TempDir.h"

#include <memory>
#include <string>

class TPrivatePostgres {
public:
    static constexpr const char* UserName = "ostrevin_test";

    // Starts the cluster and creates the test role; throws std::runtime_error
    // (with the server log's tail, never a password) when it cannot.
    TPrivatePostgres();
    ~TPrivatePostgres();
    TPrivatePostgres(const TPrivatePostgres&) = delete;
    TPrivatePostgres& operator=(const TPrivatePostgres&) = delete;

    // The process-wide server, started on the first call; nullptr when it is
    // not installed or failed to start (reason says which).
    static TPrivatePostgres* Shared(std::string* reason = nullptr);
    // The newest /usr/lib/postgresql/<version>/bin, or empty when none.
    static std::string BinDirectory();
    static bool Installed();

    int Port() const { return ServerPort; }
    const std::string& Password() const { return UserPassword; }
    // Creates an empty UTF8 database owned by the test role.
    void CreateDatabase(const std::string& name);
    // Runs SQL as the superuser; throws on failure.
    std::string RunAsSuperuser(const std::string& sql, const std::string& database = "postgres");
    double StartSeconds() const { return Started; }

    // Stops the server; its cluster, port and roles stay for Start. Abrupt:
    // pg_ctl stop -m immediate (every backend quits at once, as in a crash);
    // else -m fast (backends end their sessions with an error, then exit).
    void Stop(bool abrupt = false);
    // Starts the stopped server again on the same cluster and port; throws
    // std::runtime_error when it does not start.
    void Start();
    bool IsRunning() const { return Running; }

private:
    void InitCluster();
    bool StartServer();
    void StopServer(bool abrupt);
    std::string Program(const std::string& name) const { return Bin + "/" + name; }
    std::string DataDir() const { return Dir.File("run/data"); }

    TTempDir Dir{"ostrevin-postgres"};
    std::string Bin;
    std::string SuperPassword;
    std::string UserPassword;
    int ServerPort = 0;
    bool Running = false;
    int OwnerPid = 0;
    double Started = 0;
    std::unique_ptr<TServerGuard> Guard;
};
