// Connections to MariaDB and PostgreSQL whose server stops and starts again:
// the failure marks the connection lost, Reconnect fails while the server is
// down and brings the connection back once it is up, and the tick does so on
// its own.
#include "integration/harness/ServiceHarness.h"
#include "odbc/ODBC.h"
#include "support/ServerOutage.h"
#include "support/TargetTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> ServerKinds() {
    return {"mariadb", "postgresql"};
}

bool ConnectByDsn(TODBC& connection, const TDbTarget& target, bool manualCommit) {
    return connection.Connect(target.Dsn, target.User, target.Password, "", manualCommit, "", "");
}

// By connection string, with driver options after the server's address.
bool ConnectByDriver(TODBC& connection, const TDbTarget& target, const std::string& options) {
    const std::string port = std::to_string(target.Port);
    const std::string server = target.Name == "postgresql"
                                   ? "Servername=" + target.Host + ";Port=" + port
                                   : "SERVER=" + target.Host + ";PORT=" + port;
    return connection.Connect("", target.User, target.Password, target.Database, false,
                              target.Driver, options.empty() ? server : server + ";" + options);
}

// The first line of a query's result through the database's own client.
std::string Count(const TDbTarget& target, const std::string& table) {
    const std::string rows = RunSql(target, "SELECT COUNT(*) FROM " + table + ";");
    return rows.substr(0, rows.find('\n'));
}

struct TStopCase {
    std::string Kind;
    bool Abrupt;
    friend void PrintTo(const TStopCase& c, std::ostream* out) {
        *out << c.Kind << (c.Abrupt ? " killed" : " shut down");
    }
};

std::vector<TStopCase> StopCases() {
    std::vector<TStopCase> cases;
    for (const std::string& kind : ServerKinds())
        for (bool abrupt : {false, true})
            cases.push_back({kind, abrupt});
    return cases;
}

class ServerStops : public testing::TestWithParam<TStopCase> {};

TEST_P(ServerStops, StatementMarksTheConnectionLostAndReconnectWorksOnceTheServerIsBack) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam().Kind);
    TServerOutage outage(target);
    TODBC connection;
    ASSERT_TRUE(ConnectByDsn(connection, target, false));
    TODBCStatement statement(connection);
    ASSERT_TRUE(statement.Execute("SELECT 1 AS one"));
    EXPECT_FALSE(connection.Lost());

    outage.Stop(GetParam().Abrupt);
    EXPECT_FALSE(statement.Execute("SELECT 1 AS one"));
    EXPECT_TRUE(connection.Lost());
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(connection.Reconnect());
        EXPECT_FALSE(connection.Connected());
        EXPECT_TRUE(connection.Lost());
    }
    EXPECT_FALSE(statement.HandleAllocated()); // taken by the first Reconnect

    outage.Start();
    ASSERT_TRUE(connection.Reconnect());
    EXPECT_FALSE(connection.Lost());
    TODBCStatement again(connection);
    ASSERT_TRUE(again.Execute("SELECT 1 AS one"));
    EXPECT_EQ(again.FieldAsInteger("one"), 1);
}

INSTANTIATE_TEST_SUITE_P(Db, ServerStops, testing::ValuesIn(StopCases()), [](const auto& info) {
    return info.param.Kind + (info.param.Abrupt ? "_Killed" : "_ShutDown");
});

class ServerRestarts : public testing::TestWithParam<std::string> {};

// The usual case: the server restarted while the connection was idle, and only
// the next statement finds out. MariaDB answers a statement that had a result
// before with a write error (HY000, 5014), a fresh one with a lost connection
// (08S01, 2013).
TEST_P(ServerRestarts, BetweenStatementsTheNextStatementFindsTheConnectionLost) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    TServerOutage outage(target);
    for (bool hadResult : {true, false}) {
        SCOPED_TRACE(hadResult ? "statement with a result before" : "fresh statement");
        TODBC connection;
        ASSERT_TRUE(ConnectByDsn(connection, target, false));
        TODBCStatement used(connection);
        ASSERT_TRUE(used.Execute("SELECT 1 AS one"));
        outage.Stop();
        outage.Start();
        if (hadResult) {
            EXPECT_FALSE(used.Execute("SELECT 1 AS one"));
        } else {
            TODBCStatement fresh(connection);
            EXPECT_FALSE(fresh.Execute("SELECT 1 AS one"));
        }
        ASSERT_TRUE(connection.Lost());
        ASSERT_TRUE(connection.Reconnect());
        TODBCStatement statement(connection);
        EXPECT_TRUE(statement.Execute("SELECT 1 AS one"));
        EXPECT_FALSE(connection.Lost());
    }
}

TEST_P(ServerRestarts, PendingInsertsOfAManualCommitConnectionAreLostWithIt) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    RunSql(target, "CREATE TABLE queue (id INTEGER);");
    TServerOutage outage(target);
    TODBC importing;
    ASSERT_TRUE(ConnectByDsn(importing, target, true));
    {
        TODBCStatement insert(importing);
        ASSERT_TRUE(insert.Execute("INSERT INTO queue (id) VALUES (1)"));
        ASSERT_TRUE(insert.Execute("INSERT INTO queue (id) VALUES (2)"));
    }
    outage.Stop();
    EXPECT_FALSE(importing.EndTransaction(true));
    EXPECT_TRUE(importing.Lost());
    outage.Start();
    EXPECT_EQ(Count(target, "queue"), "0");

    // Back in manual-commit mode: nothing shows before the commit.
    ASSERT_TRUE(importing.Reconnect());
    TODBCStatement insert(importing);
    ASSERT_TRUE(insert.Execute("INSERT INTO queue (id) VALUES (3)"));
    EXPECT_EQ(Count(target, "queue"), "0");
    ASSERT_TRUE(importing.EndTransaction(true));
    EXPECT_EQ(Count(target, "queue"), "1");
}

TEST_P(ServerRestarts, AConnectWhileTheServerIsDownSucceedsOnReconnectOnceItIsUp) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    TServerOutage outage(target);
    outage.Stop();
    TODBC connection;
    EXPECT_FALSE(ConnectByDsn(connection, target, true));
    EXPECT_FALSE(connection.Reconnect());
    outage.Start();
    ASSERT_TRUE(connection.Reconnect());
    TODBCStatement statement(connection);
    EXPECT_TRUE(statement.Execute("SELECT 1 AS one"));
}

TEST_P(ServerRestarts, TheTickLogsTheOutageOnceAndReconnectsMainConnection) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    TServiceHarness harness(target, false);
    harness.Service.RealSweep = false;
    TServerOutage outage(target);
    outage.Stop();
    {
        // As the scan's read of the settings would find it.
        TODBCStatement settings(*MainConnection, true);
        EXPECT_FALSE(settings.Execute("SELECT * FROM settings"));
    }
    ASSERT_TRUE(MainConnection->Lost());
    for (int tick = 0; tick < 3; ++tick)
        harness.Service.tmrMainTimer();
    EXPECT_EQ(harness.Messages(),
              std::vector<std::string>{"Lost connection to ODBC source, will retry later."});
    EXPECT_FALSE(MainConnection->Connected());

    outage.Start();
    harness.Service.tmrMainTimer();
    harness.Service.tmrMainTimer();
    EXPECT_EQ(harness.Messages(),
              (std::vector<std::string>{"Lost connection to ODBC source, will retry later.",
                                        "Reconnected to ODBC source."}));
    EXPECT_FALSE(MainConnection->Lost());
    TODBCStatement settings(*MainConnection, true);
    EXPECT_TRUE(settings.Execute("SELECT COUNT(*) AS n FROM settings"));
}

INSTANTIATE_TEST_SUITE_P(Db, ServerRestarts, testing::ValuesIn(ServerKinds()),
                         [](const auto& info) { return info.param; });

// Rows that a driver holds on the client still come after the server stopped
// (MariaDB stores the whole result); a driver that fetches from the server as
// it goes (psqlODBC with UseDeclareFetch) fails the fetch and loses the
// connection.
struct TFetchCase {
    std::string Kind;
    std::string Options;
    bool FetchFails;
    friend void PrintTo(const TFetchCase& c, std::ostream* out) { *out << c.Kind; }
};

class FetchAfterStop : public testing::TestWithParam<TFetchCase> {};

TEST_P(FetchAfterStop, LosesTheConnectionOnlyWhenTheRowsAreStillOnTheServer) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam().Kind);
    RunSql(target, "CREATE TABLE queue (id INTEGER);"
                   "INSERT INTO queue (id) VALUES (1);"
                   "INSERT INTO queue (id) VALUES (2);"
                   "INSERT INTO queue (id) VALUES (3);");
    TServerOutage outage(target);
    TODBC connection;
    ASSERT_TRUE(ConnectByDriver(connection, target, GetParam().Options));
    TODBCStatement queue(connection);
    ASSERT_TRUE(queue.Execute("SELECT id FROM queue ORDER BY id"));
    outage.Stop();
    EXPECT_EQ(queue.Fetch(fdNext, 1), !GetParam().FetchFails);
    EXPECT_EQ(connection.Lost(), GetParam().FetchFails);
}

INSTANTIATE_TEST_SUITE_P(Db, FetchAfterStop,
                         testing::Values(TFetchCase{"mariadb", "", false},
                                         TFetchCase{"postgresql", "UseDeclareFetch=1;Fetch=1",
                                                    true}),
                         [](const auto& info) { return info.param.Kind; });

} // namespace
