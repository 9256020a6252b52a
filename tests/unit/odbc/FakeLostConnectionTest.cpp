// A connection that is gone: which diagnostics say so, which failures mark the
// connection lost, and what Reconnect does with the handles and arguments.
#include "FakeOdbcFixture.h"
#include "odbc/ODBCDiagnostic.h"

namespace fakeodbctest {
namespace {

using testing::ElementsAre;

// ---- Classification of one diagnostic --------------------------------------

struct TGoneCase {
    // State is the SQLSTATE and NativeError the driver's own number of one diagnostic record; Gone
    // is the verdict IsConnectionGone must give for them.
    const char* Name;
    const char* State;
    int NativeError;
    bool Gone;
    // Lets gtest print only the case name when an assertion fails, instead of a byte dump of the
    // struct.
    friend void PrintTo(const TGoneCase& c, std::ostream* out) { *out << c.Name; }
};

class ConnectionGone : public testing::TestWithParam<TGoneCase> {};

TEST_P(ConnectionGone, IsToldByStateAndNativeError) {
    // The table shows the rule: any state of class 08 or 57P01 to 57P03 is enough, while HY000
    // needs one of the listed native numbers (2002, 2003, 2006, 2013, 2055, 5013, 5014); the same
    // number under another state, such as 2006 under 42000, is not enough, and neither is HY000
    // with 0.
    EXPECT_EQ(IsConnectionGone(GetParam().State, GetParam().NativeError), GetParam().Gone);
}

// gtest requires parameter names made of letters, digits and underscores only, so each Name is
// written as one word and must stay unique across the cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionGone,
    testing::Values(
        // What the drivers here answer when the server goes away (measured).
        TGoneCase{"MariaDbLostDuringQuery", "08S01", 2013, true},
        TGoneCase{"MariaDbGoneAway", "08S01", 2006, true},
        TGoneCase{"MariaDbWriteErrorAfterRestart", "HY000", 5014, true},
        TGoneCase{"MariaDbCannotConnect", "HY000", 2002, true},
        TGoneCase{"MariaDbConnectionNotOpen", "08003", 0, true},
        TGoneCase{"PostgresAdminShutdown", "57P01", 35, true},
        TGoneCase{"PostgresConnectionLost", "08S01", 35, true},
        TGoneCase{"PostgresConnectionRefused", "08001", 101, true},
        // The rest of the table.
        TGoneCase{"AnyClass08", "08007", 0, true},
        TGoneCase{"PostgresCrashShutdown", "57P02", 0, true},
        TGoneCase{"PostgresCannotConnectNow", "57P03", 0, true},
        TGoneCase{"MariaDbGoneUnderGeneralError", "HY000", 2006, true},
        TGoneCase{"MariaDbLostUnderGeneralError", "HY000", 2013, true},
        TGoneCase{"MariaDbHostError", "HY000", 2003, true},
        TGoneCase{"MariaDbLostExtended", "HY000", 2055, true},
        TGoneCase{"MariaDbReadError", "HY000", 5013, true},
        // Failures of the statement, not of the connection.
        TGoneCase{"SyntaxError", "42000", 1064, false},
        TGoneCase{"DuplicateKey", "23000", 1062, false},
        TGoneCase{"UnknownTable", "42S02", 1146, false}, TGoneCase{"SqliteBusy", "HY000", 5, false},
        TGoneCase{"SqliteCannotOpen", "HY000", 14, false},
        TGoneCase{"GeneralErrorWithoutNumber", "HY000", 0, false},
        TGoneCase{"MariaDbNumberUnderOtherState", "42000", 2006, false},
        TGoneCase{"Cancelled", "HY008", 0, false}, TGoneCase{"QueryCancelled", "57014", 0, false},
        TGoneCase{"DatabaseDropped", "57P04", 0, false},
        TGoneCase{"Serialization", "40001", 0, false}, TGoneCase{"Warning", "01000", 0, false},
        TGoneCase{"NoState", "", 0, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Which failures mark the connection lost --------------------------------

enum class TOperation { Execute, Fetch, EndTransaction, Allocate };

// Code lets a case check that the verdict depends on the return too: a gone diagnostic behind
// kNoData or kSuccessWithInfo must not mark the connection.
struct TLostCase {
    const char* Name;
    TOperation Operation;
    int Code; // what the failing call returns
    const char* State;
    int NativeError;
    bool Lost;
    friend void PrintTo(const TLostCase& c, std::ostream* out) { *out << c.Name; }
};

// RunFailing scripts the failing answer and its diagnostic before the layer makes the call, so the
// layer meets both when it inspects the failure.
class FakeLostConnection : public FakeOdbcTest, public testing::WithParamInterface<TLostCase> {
protected:
    // Runs the operation of the case on `connection`, its call answering Code
    // with one diagnostic record of State and NativeError.
    void RunFailing(TODBC& connection) {
        const TLostCase& c = GetParam();
        // Execute and Fetch fail on the statement handle, EndTransaction and Allocate on the
        // connection handle, so the diagnostic is queued where the layer reads it; a failed
        // statement allocation has no statement handle to read from.
        const int handleType =
            c.Operation == TOperation::Execute || c.Operation == TOperation::Fetch ? SQL_HANDLE_STMT
                                                                                   : SQL_HANDLE_DBC;
        switch (c.Operation) {
        case TOperation::Execute: {
            TODBCStatement statement(connection);
            // Scripting the execution's return and then its diagnostic makes this one DELETE fail
            // with exactly the record of the case.
            fake.scriptExec("DELETE FROM futurecard WHERE id = 7", c.Code);
            fake.diag(c.State, c.NativeError, "scripted", handleType);
            statement.Execute("DELETE FROM futurecard WHERE id = 7");
            break;
        }
        case TOperation::Fetch: {
            // Two rows, so that without the scripted return the next fetch would find a row and
            // succeed.
            fake.result("SELECT * FROM futurecard")
                .column("id", kInteger, 11)
                .row({"1"})
                .row({"2"});
            TODBCStatement statement(connection);
            ASSERT_TRUE(statement.Execute("SELECT * FROM futurecard"));
            // Scripted only after Execute, because Execute itself fetches the first row of a
            // SELECT and must succeed for the case to reach the failing fetch.
            fake.scriptReturn("SQLFetch", c.Code);
            fake.diag(c.State, c.NativeError, "scripted", handleType);
            statement.Fetch(fdNext, 1);
            break;
        }
        case TOperation::EndTransaction:
            // The case names call EndTransaction(true) a commit; its failure is judged on the
            // connection handle.
            fake.scriptReturn("SQLEndTran", c.Code);
            fake.diag(c.State, c.NativeError, "scripted", handleType);
            connection.EndTransaction(true);
            break;
        case TOperation::Allocate: {
            // Matches the logged call text, so only allocations of statement handles (type 3) fail
            // while the connection handle already exists.
            fake.scriptReturnFor("SQLAllocHandle(3)", c.Code);
            fake.diag(c.State, c.NativeError, "scripted", handleType);
            TODBCStatement statement(connection);
            // No statement handle exists after the failure, so the verdict can only come from the
            // connection's diagnostics.
            EXPECT_FALSE(statement.HandleAllocated());
            break;
        }
        }
    }
};

TEST_P(FakeLostConnection, IsMarkedOnlyByAnErrorWhoseDiagnosticSaysTheConnectionIsGone) {
    // Manual commit is turned on for every case, the same as for the EndTransaction case.
    auto connection = Connected("Fake driver", true);
    EXPECT_FALSE(connection->Lost());
    RunFailing(*connection);
    EXPECT_EQ(connection->Lost(), GetParam().Lost);
    EXPECT_TRUE(connection->Connected()); // the handles stay until Reconnect
}

// Only an error return can mark the connection: the same 08S01 behind kNoData or kSuccessWithInfo
// leaves it as it was, while state and number decide the rest as in the table above.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakeLostConnection,
    testing::Values(
        TLostCase{"ExecuteLinkFailure", TOperation::Execute, kError, "08S01", 2013, true},
        TLostCase{"ExecuteServerGone", TOperation::Execute, kError, "HY000", 2006, true},
        TLostCase{"ExecuteWriteError", TOperation::Execute, kError, "HY000", 5014, true},
        TLostCase{"ExecuteAdminShutdown", TOperation::Execute, kError, "57P01", 35, true},
        TLostCase{"ExecuteSyntaxError", TOperation::Execute, kError, "42000", 1064, false},
        TLostCase{"ExecuteConstraint", TOperation::Execute, kError, "23000", 1062, false},
        TLostCase{"ExecuteBusy", TOperation::Execute, kError, "HY000", 5, false},
        TLostCase{"ExecuteNoDataIsNoFailure", TOperation::Execute, kNoData, "08S01", 0, false},
        TLostCase{"ExecuteInfoIsNoFailure", TOperation::Execute, kSuccessWithInfo, "08S01", 0,
                  false},
        TLostCase{"FetchLinkFailure", TOperation::Fetch, kError, "08S01", 35, true},
        TLostCase{"FetchAdminShutdown", TOperation::Fetch, kError, "57P01", 35, true},
        TLostCase{"FetchOutOfRange", TOperation::Fetch, kError, "22003", 0, false},
        TLostCase{"CommitAdminShutdown", TOperation::EndTransaction, kError, "57P01", 108, true},
        TLostCase{"CommitLostDuringQuery", TOperation::EndTransaction, kError, "08S01", 2013, true},
        TLostCase{"CommitSerialization", TOperation::EndTransaction, kError, "40001", 0, false},
        TLostCase{"AllocateConnectionNotOpen", TOperation::Allocate, kError, "08003", 0, true},
        TLostCase{"AllocateOutOfMemory", TOperation::Allocate, kError, "HY001", 0, false}),
    [](const auto& info) { return std::string(info.param.Name); });

using FakeReconnectTest = FakeOdbcTest;

// The gone record is second, behind a warning, so the layer must go on past the first record
// instead of judging by it alone.
TEST_F(FakeReconnectTest, AGoneRecordAfterOthersStillCounts) {
    auto connection = Connected();
    TODBCStatement statement(*connection);
    fake.scriptExec("SELECT * FROM settings", kError);
    fake.diag("01000", 0, "a warning first", SQL_HANDLE_STMT);
    fake.diag("08S01", 2013, "Lost connection to server during query", SQL_HANDLE_STMT);
    EXPECT_FALSE(statement.Execute("SELECT * FROM settings"));
    EXPECT_TRUE(connection->Lost());
}

// Loses `connection` through a failing statement, as a scan or sweep would.
void Lose(TODBC& connection, fakeodbc::FakeOdbc& fake) {
    TODBCStatement statement(connection);
    fake.scriptExec("SELECT * FROM settings", kError, false, 1);
    fake.diag("08S01", 2013, "Lost connection to server during query", SQL_HANDLE_STMT);
    // A fatal assertion in this void helper only ends the helper; the calling test goes on, so its
    // own checks report the rest.
    ASSERT_FALSE(statement.Execute("SELECT * FROM settings"));
    ASSERT_TRUE(connection.Lost());
}

TEST_F(FakeReconnectTest, RollsBackFreesTheHandlesAndConnectsWithTheSameArguments) {
    TODBC connection;
    // A non-empty data source name is connected through SQLConnect, and all these arguments are
    // kept for Reconnect to repeat.
    ASSERT_TRUE(connection.Connect("cards", "clerk", "not-a-secret", "cardsdb", true, "Drv", ""));
    // Snapshot of the first connect's call line, compared with the one Reconnect makes.
    const auto firstConnect = Matching(fake.calls(), "SQLConnect");
    Lose(connection, fake);
    // Clearing after Lose leaves only Reconnect's calls in the log.
    fake.clearLog();

    // The expected log reads: rollback, commit, disconnect, free of the old connection handle,
    // then a new connection handle set up with the database argument and manual commit (102,0)
    // before the same SQLConnect, followed by the data source and info queries.
    ASSERT_TRUE(connection.Reconnect());
    EXPECT_FALSE(connection.Lost());
    EXPECT_TRUE(connection.Connected());
    // The rollback comes first, so the commit of the disconnect finds nothing to commit.
    EXPECT_THAT(fake.calls(),
                ElementsAre("SQLEndTran(2,1)", "SQLEndTran(2,0)", "SQLDisconnect()",
                            "SQLFreeHandle(2)", "SQLAllocHandle(2)",
                            "SQLSetConnectAttr(109,\"cardsdb\")", "SQLSetConnectAttr(102,0)",
                            "SQLSetConnectAttr(110,0)",
                            "SQLConnect(\"cards\",\"clerk\",\"not-a-secret\")", "SQLDataSources(2)",
                            "SQLGetInfo(84,buflen=2)", "SQLGetInfo(114,buflen=2)",
                            "SQLGetInfo(41,buflen=5)", "SQLGetInfo(81,buflen=4)"));
    // Identical line, password included, so Reconnect repeats the arguments exactly as first
    // given.
    EXPECT_EQ(Matching(fake.calls(), "SQLConnect"), firstConnect);
    // One live connection handle: the old one was freed before the new one was allocated.
    EXPECT_EQ(fake.liveHandles(SQL_HANDLE_DBC), 1);
}

TEST_F(FakeReconnectTest, FailsWhileTheServerIsDownAndSucceedsOnceItIsBack) {
    auto connection = Connected("Fake driver", true);
    Lose(*connection, fake);
    // Every driver connect fails from here until the default is set back.
    fake.setDefaultReturn("SQLDriverConnect", kError);
    // Three attempts in a row check that a failed Reconnect leaves the object ready to try again:
    // still lost, not connected and without a connection handle.
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_FALSE(connection->Reconnect());
        EXPECT_FALSE(connection->Connected());
        EXPECT_TRUE(connection->Lost());
        EXPECT_EQ(fake.liveHandles(SQL_HANDLE_DBC), 0); // a failed connect leaves none behind
    }
    // Once the driver connect succeeds again, the same object recovers without being rebuilt.
    fake.setDefaultReturn("SQLDriverConnect", kSuccess);
    EXPECT_TRUE(connection->Reconnect());
    EXPECT_TRUE(connection->Connected());
    EXPECT_FALSE(connection->Lost());
    EXPECT_EQ(fake.liveHandles(SQL_HANDLE_DBC), 1);
}

TEST_F(FakeReconnectTest, StatementsOfTheOldConnectionLoseTheirHandles) {
    auto connection = Connected();
    TODBCStatement old(*connection);
    ASSERT_TRUE(old.HandleAllocated());
    Lose(*connection, fake);
    ASSERT_TRUE(connection->Reconnect());
    // Reconnect frees the handles of statements made on the old connection and gives them no new
    // ones.
    EXPECT_FALSE(old.HandleAllocated());
    EXPECT_EQ(fake.liveHandles(SQL_HANDLE_STMT), 0);
    fake.clearLog();
    // Without a handle the old statement fails at once, making no driver call at all.
    EXPECT_FALSE(old.Execute("SELECT * FROM settings"));
    EXPECT_EQ(fake.log(), "");

    fake.result("SELECT * FROM settings").column("audits_dir", kVarchar, 40).row({"/drop"});
    // A statement created after Reconnect works on the new connection.
    TODBCStatement fresh(*connection);
    EXPECT_TRUE(fresh.Execute("SELECT * FROM settings"));
    EXPECT_EQ(fresh.FieldAsString("audits_dir"), "/drop");
}

TEST_F(FakeReconnectTest, AConnectThatFailedIsTriedAgainWithItsArguments) {
    fake.setDefaultReturn("SQLDriverConnect", kError);
    TODBC connection;
    // An empty data source name sends the connection through SQLDriverConnect; the arguments are
    // kept although the connect fails.
    ASSERT_FALSE(connection.Connect("", "clerk", "not-a-secret", "cards", true, "Drv", "X=1"));
    const auto failed = Matching(fake.calls(), "SQLDriverConnect");
    ASSERT_EQ(failed.size(), 1u);
    fake.setDefaultReturn("SQLDriverConnect", kSuccess);
    fake.clearLog();
    EXPECT_TRUE(connection.Reconnect());
    // The failed attempt's connection string is repeated as it was.
    EXPECT_EQ(Matching(fake.calls(), "SQLDriverConnect"), failed);
    EXPECT_EQ(Matching(fake.calls(), "SQLSetConnectAttr(102"),
              std::vector<std::string>{"SQLSetConnectAttr(102,0)"}); // manual commit again
}

TEST_F(FakeReconnectTest, WithoutAnyConnectBeforeItFailsWithoutCalls) {
    TODBC connection;
    fake.clearLog();
    // Without any earlier Connect there are no arguments to repeat, so Reconnect fails before any
    // driver call.
    EXPECT_FALSE(connection.Reconnect());
    EXPECT_EQ(fake.log(), "");
}

} // namespace
} // namespace fakeodbctest
