// TODBC against the fake driver manager: the calls of a connect, the strings
// it passes, the driver facts it reads, transactions, disconnecting with
// statements, and the diagnostics it shows.
#include "FakeOdbcFixture.h"

#include <functional>

namespace fakeodbctest {
namespace {

// Test cases print as their names in gtest's messages.
template <typename TCase>
auto operator<<(std::ostream& out, const TCase& c) -> decltype(c.Name, out) {
    // The decltype in the return type drops this overload for any type without a Name member, so
    // cases such as TAttributeCase, TKindCase and TEndTranCase keep gtest's default printing.
    return out << c.Name;
}

using testing::ElementsAre;
using FakeConnectionTest = FakeOdbcTest;
using TScript = std::function<void(fakeodbc::FakeOdbc&)>;

// ---- The sequence of a connect -------------------------------------------

TEST_F(FakeConnectionTest, ConnectByDataSourceNameMakesTheseCallsInOrder) {
    TODBC connection;
    // The arguments are DSN, user, password, database, manual commit, driver and options, as the
    // expected log bears out: the first three reach SQLConnect, the database reaches attribute 109
    // and manual commit true turns into attribute 102 set to 0.
    ASSERT_TRUE(connection.Connect("cards", "clerk", "not-a-secret", "cardsdb", true, "Drv", ""));
    // The log was never cleared, so it starts with the environment calls made when the object was
    // built. Then come the connection handle, the attributes, SQLConnect, one SQLDataSources call
    // to look for a description, and four SQLGetInfo reads. Each buflen is the size of the buffer
    // TODBC offers; the separator's 5 bytes are why FakeDriverFacts expects "abcdefgh" to come
    // back as "abcd".
    EXPECT_THAT(fake.calls(),
                ElementsAre("SQLAllocHandle(1)", "SQLSetEnvAttr(200,3)", "SQLAllocHandle(2)",
                            "SQLSetConnectAttr(109,\"cardsdb\")", "SQLSetConnectAttr(102,0)",
                            "SQLSetConnectAttr(110,0)",
                            "SQLConnect(\"cards\",\"clerk\",\"not-a-secret\")", "SQLDataSources(2)",
                            "SQLGetInfo(84,buflen=2)", "SQLGetInfo(114,buflen=2)",
                            "SQLGetInfo(41,buflen=5)", "SQLGetInfo(81,buflen=4)"));
    EXPECT_TRUE(connection.Connected());
    // Exactly one connection handle stays live after a successful connect; the fake counts live
    // handles by handle type.
    EXPECT_EQ(fake.liveHandles(2), 1);
}

// One pair of Connect inputs and the SQLSetConnectAttr lines it must produce, in order.
struct TAttributeCase {
    const char* Database;
    bool ManualCommit;
    // Attribute 110 appears in every case, so it is set whatever the inputs are.
    std::vector<std::string> Attributes;
};

class FakeConnectionAttributes : public FakeOdbcTest,
                                 public testing::WithParamInterface<TAttributeCase> {};

TEST_P(FakeConnectionAttributes, AreSetOnlyWhenAskedForAndCursorsAlways) {
    TODBC connection;
    // An empty DSN sends this connect down the SQLDriverConnect path, which leaves the attributes
    // unchanged. An empty database skips attribute 109, and manual commit false skips attribute
    // 102.
    ASSERT_TRUE(
        connection.Connect("", "", "", GetParam().Database, GetParam().ManualCommit, "Drv", ""));
    EXPECT_EQ(Matching(fake.calls(), "SQLSetConnectAttr"), GetParam().Attributes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FakeConnectionAttributes,
    testing::Values(
        TAttributeCase{"", false, {"SQLSetConnectAttr(110,0)"}},
        TAttributeCase{"db", false, {"SQLSetConnectAttr(109,\"db\")", "SQLSetConnectAttr(110,0)"}},
        TAttributeCase{"", true, {"SQLSetConnectAttr(102,0)", "SQLSetConnectAttr(110,0)"}},
        TAttributeCase{"db",
                       true,
                       {"SQLSetConnectAttr(109,\"db\")", "SQLSetConnectAttr(102,0)",
                        "SQLSetConnectAttr(110,0)"}}));

TEST_F(FakeConnectionTest, RefusedAttributesDoNotStopTheConnect) {
    // Every attribute call fails. Connect still succeeds and still tries all three, so a refused
    // attribute never ends the connect.
    fake.setDefaultReturn("SQLSetConnectAttr", kError);
    TODBC connection;
    EXPECT_TRUE(connection.Connect("", "", "", "db", true, "Drv", ""));
    EXPECT_EQ(fake.count("SQLSetConnectAttr"), 3);
}

struct TConnectionStringCase {
    const char* Name;
    const char* Dsn;
    const char* User;
    const char* Database;
    const char* Driver;
    const char* Options;
    bool ConnectFails;
    // ConnectFails scripts SQLConnect to fail, so that a DSN case falls through to
    // SQLDriverConnect.
    const char* DriverConnectLine; // nullptr: SQLDriverConnect is not called
};

class FakeConnectionString : public FakeOdbcTest,
                             public testing::WithParamInterface<TConnectionStringCase> {};

TEST_P(FakeConnectionString, IsPassedToSQLDriverConnectWhenNoDataSourceConnects) {
    const auto& c = GetParam();
    // Only one SQLConnect answer is scripted, and only one SQLConnect call is expected.
    if (c.ConnectFails)
        fake.scriptReturn("SQLConnect", kError);
    TODBC connection;
    ASSERT_TRUE(connection.Connect(c.Dsn, c.User, "", c.Database, false, c.Driver, c.Options));
    // SQLConnect is tried only for a non-empty DSN; an empty one goes straight to
    // SQLDriverConnect.
    EXPECT_EQ(fake.count("SQLConnect"), *c.Dsn ? 1 : 0);
    const auto lines = Matching(fake.calls(), "SQLDriverConnect");
    if (c.DriverConnectLine == nullptr) {
        EXPECT_TRUE(lines.empty());
    } else {
        EXPECT_THAT(lines, ElementsAre(c.DriverConnectLine));
    }
}

// As the cases trace it, the string starts with DSN=name only after a DSN failed. DRIVER={...}
// follows, even when the driver is empty. Next comes the database, under Database by default, DBQ
// for the Oracle driver name and SourceDB for the FoxPro one. Then UID when a user is given, and
// finally the options verbatim. A DSN that connects needs no string at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakeConnectionString,
    testing::Values(
        TConnectionStringCase{"NoDsnStartsWithTheDriver", "", "", "/tmp/cards.db", "SQLite3", "",
                              false,
                              "SQLDriverConnect(\"DRIVER={SQLite3};Database=/tmp/cards.db\")"},
        TConnectionStringCase{"DsnThatConnectsNeedsNoString", "cards", "", "", "", "", false,
                              nullptr},
        TConnectionStringCase{"FailedDsnLeadsWithEmptyDriver", "cards", "", "", "", "", true,
                              "SQLDriverConnect(\"DSN=cards;DRIVER={}\")"},
        TConnectionStringCase{
            "OracleNamesTheDatabaseDbq", "", "clerk", "orcl", "Oracle in OraHome", "", false,
            "SQLDriverConnect(\"DRIVER={Oracle in OraHome};DBQ=orcl;UID=clerk\")"},
        TConnectionStringCase{"FoxProNamesTheDatabaseSourceDb", "", "", "c:\\data",
                              "Microsoft Visual FoxPro Driver", "", false,
                              "SQLDriverConnect(\"DRIVER={Microsoft Visual FoxPro "
                              "Driver};SourceDB=c:\\data\")"},
        TConnectionStringCase{"OptionsOnlyFollowEmptyDriver", "", "", "", "",
                              "SERVER=127.0.0.1;PORT=3306", false,
                              "SQLDriverConnect(\"DRIVER={};SERVER=127.0.0.1;PORT=3306\")"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FakeConnectionTest, ConnectOnAConnectedObjectReturnsTrueWithoutCalls) {
    // The completed string from this first connect names Firebird; the checks below show it
    // survives the second Connect call.
    fake.driverConnectOutput("DRIVER={Firebird}");
    auto connection = Connected("Firebird");
    // Only the second Connect's calls stay in the log.
    fake.clearLog();
    // Every argument differs from the first connect. Still no call is made, and ConnectionInfo and
    // DatabaseKind keep the first connect's values, so Connect on a connected object only returns
    // true.
    EXPECT_TRUE(connection->Connect("other", "u", "", "db", true, "Oracle", "X=1"));
    EXPECT_EQ(fake.log(), "");
    EXPECT_EQ(connection->ConnectionInfo(), "DRIVER={Firebird}");
    EXPECT_EQ(connection->DatabaseKind(), dkFirebird);
}

TEST_F(FakeConnectionTest, FailedConnectionAllocationReturnsFalseWithoutFurtherCalls) {
    TODBC connection;
    // Building the object makes the environment calls, as the first test's uncleared log shows.
    // Clearing here leaves only what Connect does.
    fake.clearLog();
    // The next allocation of handle type 2, the connection handle, fails. Connect returns at once,
    // without any attribute or connect call.
    fake.failAllocation(2);
    EXPECT_FALSE(connection.Connect("cards", "", "", "db", true, "Drv", ""));
    EXPECT_THAT(fake.calls(), ElementsAre("SQLAllocHandle(2)"));
    EXPECT_FALSE(connection.Connected());
}

TEST_F(FakeConnectionTest, FailedDriverConnectFreesTheConnectionHandle) {
    // The empty DSN makes SQLDriverConnect the only connect attempt, and it fails.
    fake.scriptReturn("SQLDriverConnect", kError);
    TODBC connection;
    EXPECT_FALSE(connection.Connect("", "", "", "", false, "Drv", ""));
    const auto calls = fake.calls();
    ASSERT_GE(calls.size(), 2u);
    // The failed SQLDriverConnect is followed directly by freeing the connection handle, so no
    // handle stays live and ConnectionInfo stays empty.
    EXPECT_EQ(calls[calls.size() - 2], "SQLDriverConnect(\"DRIVER={Drv}\")");
    EXPECT_EQ(calls.back(), "SQLFreeHandle(2)");
    EXPECT_EQ(fake.liveHandles(2), 0);
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(connection.ConnectionInfo(), "");
    // A later attempt starts afresh.
    EXPECT_TRUE(connection.Connect("", "", "", "", false, "Drv", ""));
    EXPECT_EQ(fake.liveHandles(2), 1);
}

// ---- Driver facts ---------------------------------------------------------

struct TFactsCase {
    const char* Name;
    // Script runs against the fake before connecting and sets the SQLGetInfo answers. The
    // remaining fields are the accessor results expected afterwards.
    TScript Script;
    int FileUsage;
    bool CatalogAtStart;
    const char* CatalogSeparator;
    bool BindColumns;
};

class FakeDriverFacts : public FakeOdbcTest, public testing::WithParamInterface<TFactsCase> {};

TEST_P(FakeDriverFacts, AreReadFromSQLGetInfo) {
    const auto& c = GetParam();
    c.Script(fake);
    auto connection = Connected();
    EXPECT_EQ(connection->FileUsage(), c.FileUsage);
    EXPECT_EQ(connection->CatalogAtStart(), c.CatalogAtStart);
    EXPECT_EQ(connection->CatalogSeparator(), c.CatalogSeparator);
    EXPECT_EQ(connection->BindColumns(), c.BindColumns);
}

// The defaults are what an unscripted fake yields: file usage 0, catalog at the start, separator
// "." and no bound columns.
TFactsCase Facts(const char* name, TScript script, int fileUsage = 0, bool atStart = true,
                 const char* separator = ".", bool bind = false) {
    return {name, std::move(script), fileUsage, atStart, separator, bind};
}

// These helpers return scripts that set one info type in the fake. Removed makes that info type's
// SQLGetInfo call fail instead.
TScript UShort(int type, unsigned value) {
    return [=](fakeodbc::FakeOdbc& f) { f.infoUShort(type, value); };
}
TScript UInt(int type, unsigned value) {
    return [=](fakeodbc::FakeOdbc& f) { f.infoUInt(type, value); };
}
TScript Text(int type, const char* value) {
    return [=](fakeodbc::FakeOdbc& f) { f.infoText(type, value); };
}
TScript Removed(int type) {
    return [=](fakeodbc::FakeOdbc& f) { f.removeInfo(type); };
}

// As traced by the cases, file usage takes 1 or 2, and other values leave the preset 0. Catalog
// location 2 moves the catalog to the end, while 0 or a failure keep it at the start. The
// separator is cut to 4 characters by its 5-byte buffer and is emptied by a failure. BindColumns
// is true unless both the 1 and 2 bits are set, so 3 and 0xB turn it off, while 0, 1, 2, 4 and a
// failed call leave it on.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakeDriverFacts,
    testing::Values(Facts("Defaults", [](fakeodbc::FakeOdbc&) {}),
                    Facts("FileTable", UShort(84, 1), 1), Facts("FileCatalog", UShort(84, 2), 2),
                    Facts("FileUsageOutOfRange", UShort(84, 3), 0),
                    Facts("CatalogAtEnd", UShort(114, 2), 0, false),
                    Facts("CatalogLocationZero", UShort(114, 0), 0, true),
                    Facts("CatalogLocationFails", Removed(114), 0, true),
                    Facts("Separator", Text(41, "@"), 0, true, "@"),
                    Facts("SeparatorCutToItsBuffer", Text(41, "abcdefgh"), 0, true, "abcd"),
                    Facts("SeparatorFails", Removed(41), 0, true, ""),
                    Facts("NoGetDataExtensions", UInt(81, 0), 0, true, ".", true),
                    Facts("AnyColumnOnly", UInt(81, 1), 0, true, ".", true),
                    Facts("AnyOrderOnly", UInt(81, 2), 0, true, ".", true),
                    Facts("AnyColumnAnyOrder", UInt(81, 3), 0, true, ".", false),
                    Facts("SqliteExtensions", UInt(81, 0xB), 0, true, ".", false),
                    Facts("BlockOnly", UInt(81, 4), 0, true, ".", true),
                    Facts("GetDataExtensionsFail", Removed(81), 0, true, ".", true)),
    [](const auto& info) { return std::string(info.param.Name); });

// Connects, disconnects, rescripts and connects again on the same object.
void Reconnect(TODBC& connection, fakeodbc::FakeOdbc& fake, const TScript& script) {
    // Disconnect must come first, because Connect on a connected object does nothing and would
    // read no new facts.
    connection.Disconnect();
    script(fake);
    ASSERT_TRUE(connection.Connect("", "", "", "", false, "Drv", ""));
}

TEST_F(FakeConnectionTest, FileUsageOutOfRangeKeepsThePreviousValue) {
    fake.infoUShort(84, 2);
    auto connection = Connected();
    // The out-of-range 7 on the second connect leaves the 2 from the first, so file usage is not
    // reset between connects.
    Reconnect(*connection, fake, UShort(84, 7));
    EXPECT_EQ(connection->FileUsage(), 2);
}

TEST_F(FakeConnectionTest, FailedInfoCallsGiveThePresetValues) {
    fake.infoUShort(84, 2).infoUShort(114, 2).infoText(41, "@").infoUInt(81, 3);
    auto connection = Connected();
    // Every SQLGetInfo fails on the second connect. Unlike the out-of-range file usage above, each
    // fact drops the first connect's value and goes back to its preset: 0, at the start, an empty
    // separator and bound columns.
    Reconnect(*connection, fake,
              [](fakeodbc::FakeOdbc& f) { f.setDefaultReturn("SQLGetInfo", kError); });
    EXPECT_EQ(connection->FileUsage(), 0);
    EXPECT_TRUE(connection->CatalogAtStart());
    EXPECT_EQ(connection->CatalogSeparator(), "");
    EXPECT_TRUE(connection->BindColumns());
}

// ---- ConnectionInfo and the database kind ----------------------------------

TEST_F(FakeConnectionTest, ConnectionInfoIsTheCompletedConnectionString) {
    // When SQLDriverConnect completes a string, ConnectionInfo is that string verbatim and no data
    // source is looked up.
    fake.driverConnectOutput("DRIVER={SQLite3};Database=/tmp/cards.db;Timeout=100");
    auto connection = Connected("SQLite3");
    EXPECT_EQ(connection->ConnectionInfo(), "DRIVER={SQLite3};Database=/tmp/cards.db;Timeout=100");
    EXPECT_EQ(fake.count("SQLDataSources"), 0);
}

TEST_F(FakeConnectionTest, ConnectionInfoOfAListedDataSourceIsItsDescription) {
    // The match is the second listed source, so the scan stops after two SQLDataSources calls and
    // "later" is never read. The matched description becomes ConnectionInfo and drives kind
    // detection.
    fake.dataSource("archive", "Oracle in OraHome")
        .dataSource("cards", "Firebird 3 driver")
        .dataSource("later", "MySQL ODBC");
    TODBC connection;
    ASSERT_TRUE(connection.Connect("cards", "", "", "", false, "", ""));
    EXPECT_EQ(connection.ConnectionInfo(), "Firebird 3 driver");
    EXPECT_EQ(connection.DatabaseKind(), dkFirebird);
    EXPECT_THAT(Matching(fake.calls(), "SQLDataSources"),
                ElementsAre("SQLDataSources(2)", "SQLDataSources(1)"));
}

TEST_F(FakeConnectionTest, ConnectionInfoOfAnUnlistedDataSourceIsItsName) {
    // Names compare case-sensitively.
    fake.dataSource("CARDS", "Oracle in OraHome").dataSource("other", "Firebird");
    TODBC connection;
    ASSERT_TRUE(connection.Connect("cards", "", "", "", false, "", ""));
    EXPECT_EQ(connection.ConnectionInfo(), "cards");
    EXPECT_EQ(connection.DatabaseKind(), dkUnknown);
    EXPECT_THAT(Matching(fake.calls(), "SQLDataSources"),
                ElementsAre("SQLDataSources(2)", "SQLDataSources(1)", "SQLDataSources(1)"));
}

// The output buffer holds 1024 bytes and is announced as 1023, so the driver
// keeps 1022 characters and a NUL.
TEST_F(FakeConnectionTest, LongCompletedStringIsCutToTheOutputBuffer) {
    // 1500 extra characters: far beyond the output buffer.
    const std::string completed = "DRIVER={Drv};" + std::string(1500, 'x');
    fake.driverConnectOutput(completed);
    auto connection = Connected();
    EXPECT_EQ(connection->ConnectionInfo(), completed.substr(0, 1022));
}

// Descriptions arrive in a 255-byte buffer.
TEST_F(FakeConnectionTest, LongDataSourceDescriptionIsCutToItsBuffer) {
    // The 255-byte buffer keeps 254 characters plus the NUL.
    const std::string description = "Firebird " + std::string(300, 'd');
    fake.dataSource("cards", description);
    TODBC connection;
    ASSERT_TRUE(connection.Connect("cards", "", "", "", false, "", ""));
    EXPECT_EQ(connection.ConnectionInfo(), description.substr(0, 254));
}

TEST_F(FakeConnectionTest, DatabaseKeywordFollowsTheDriverAndKindFollowsConnectionInfo) {
    fake.driverConnectOutput("DRIVER={Firebird};DBQ=orcl");
    TODBC connection;
    // The DBQ keyword comes from the requested Oracle driver name, while the kind comes from the
    // completed output that names Firebird.
    ASSERT_TRUE(connection.Connect("", "", "", "orcl", false, "Oracle in OraHome", ""));
    EXPECT_THAT(Matching(fake.calls(), "SQLDriverConnect"),
                ElementsAre("SQLDriverConnect(\"DRIVER={Oracle in OraHome};DBQ=orcl\")"));
    EXPECT_EQ(connection.DatabaseKind(), dkFirebird);
}

struct TKindCase {
    const char* Info;
    TDatabaseKind Kind;
};

class FakeDatabaseKindDetection : public FakeOdbcTest,
                                  public testing::WithParamInterface<TKindCase> {};

// Matching ignores case, and the words are tried in a fixed order rather than by position in the
// text. "oracle" wins over "firebird", and "mysql" wins over "access", wherever each appears.
// "MariaDB" counts as MySQL and "dBase" as FoxPro, and a string without any known word stays
// unknown.
TEST_P(FakeDatabaseKindDetection, FollowsTheFirstMatchingWord) {
    fake.driverConnectOutput(GetParam().Info);
    auto connection = Connected();
    EXPECT_EQ(connection->DatabaseKind(), GetParam().Kind) << GetParam().Info;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FakeDatabaseKindDetection,
    testing::Values(TKindCase{"DRIVER={Oracle in OraHome}", dkOracle},
                    TKindCase{"DRIVER={Firebird/InterBase(r) driver}", dkFirebird},
                    TKindCase{"DRIVER={MySQL ODBC 8.0 Unicode Driver}", dkMySQL},
                    TKindCase{"DRIVER={MariaDB Unicode}", dkMySQL},
                    TKindCase{"DRIVER={Microsoft Visual FoxPro Driver}", dkFoxPro},
                    TKindCase{"DRIVER={Microsoft dBase Driver (*.dbf)}", dkFoxPro},
                    TKindCase{"DRIVER={Microsoft Access Driver (*.mdb)}", dkAccess},
                    TKindCase{"DRIVER={mysql};DBQ=c:\\access\\cards.mdb", dkMySQL},
                    TKindCase{"DRIVER={Firebird};Role=oracle", dkOracle},
                    TKindCase{"DRIVER={SQLite3};Database=/tmp/x.db", dkUnknown}));

TEST_F(FakeConnectionTest, InfoWithoutAKnownWordKeepsThePreviousKind) {
    fake.driverConnectOutput("DRIVER={Firebird}");
    auto connection = Connected();
    // A string with no known word updates ConnectionInfo but leaves the kind found by the first
    // connect.
    Reconnect(*connection, fake,
              [](fakeodbc::FakeOdbc& f) { f.driverConnectOutput("DRIVER={SQLite3}"); });
    EXPECT_EQ(connection->ConnectionInfo(), "DRIVER={SQLite3}");
    EXPECT_EQ(connection->DatabaseKind(), dkFirebird);
}

// ---- Transactions, disconnecting and destruction -----------------------------

struct TEndTranCase {
    bool Commit;
    // Code is the scripted SQLEndTran result, Calls is the whole expected log, and Result is what
    // EndTransaction must return.
    int Code;
    std::vector<std::string> Calls;
    bool Result;
};

class FakeEndTransaction : public FakeOdbcTest, public testing::WithParamInterface<TEndTranCase> {};

TEST_P(FakeEndTransaction, CommitsOrRollsBackAndReportsSuccess) {
    auto connection = Connected();
    fake.clearLog();
    // The second SQLEndTran argument is 0 for a commit and 1 for a rollback in these cases; the
    // first is the connection handle type.
    fake.scriptReturn("SQLEndTran", GetParam().Code);
    EXPECT_EQ(connection->EndTransaction(GetParam().Commit), GetParam().Result);
    EXPECT_EQ(fake.calls(), GetParam().Calls);
}

// A failure's diagnostics are read: they tell whether the connection is gone.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakeEndTransaction,
    testing::Values(TEndTranCase{true, kSuccess, {"SQLEndTran(2,0)"}, true},
                    TEndTranCase{false, kSuccess, {"SQLEndTran(2,1)"}, true},
                    TEndTranCase{true, kSuccessWithInfo, {"SQLEndTran(2,0)"}, true},
                    TEndTranCase{true, kError, {"SQLEndTran(2,0)", "SQLGetDiagRec(2,1)"}, false},
                    TEndTranCase{false, kError, {"SQLEndTran(2,1)", "SQLGetDiagRec(2,1)"}, false}));

TEST_F(FakeConnectionTest, EndTransactionWhenNotConnectedIsTrueWithoutCalls) {
    TODBC connection;
    fake.clearLog();
    // With no connection, both commit and rollback report success and touch the fake not at all.
    EXPECT_TRUE(connection.EndTransaction(true));
    EXPECT_TRUE(connection.EndTransaction(false));
    EXPECT_EQ(fake.log(), "");
}

TEST_F(FakeConnectionTest, DestroyingAManualCommitConnectionCommitsFirst) {
    // The second argument asks for manual commit. Destruction commits once on its own, then goes
    // through the same steps as Disconnect: a commit, SQLDisconnect and the connection handle, and
    // finally the environment handle.
    auto connection = Connected("Drv", true);
    fake.clearLog();
    connection.reset();
    EXPECT_THAT(fake.calls(), ElementsAre("SQLEndTran(2,0)", "SQLEndTran(2,0)", "SQLDisconnect()",
                                          "SQLFreeHandle(2)", "SQLFreeHandle(1)"));
    EXPECT_EQ(fake.liveHandles(1), 0);
}

TEST_F(FakeConnectionTest, DisconnectWhenNotConnectedMakesNoCall) {
    TODBC connection;
    fake.clearLog();
    connection.Disconnect();
    EXPECT_EQ(fake.log(), "");
}

TEST_F(FakeConnectionTest, DisconnectFreesTheHandlesOfRegisteredStatements) {
    auto connection = Connected();
    auto first = std::make_unique<TODBCStatement>(*connection);
    auto second = std::make_unique<TODBCStatement>(*connection, true, true);
    ASSERT_EQ(fake.liveHandles(3), 2);
    fake.clearLog();
    connection->Disconnect();
    // Each registered statement is released with these same five calls before the connection
    // commits, disconnects and frees its handle.
    const std::vector<std::string> freeOne = {"SQLCancel()", "SQLFreeStmt(0)", "SQLFreeStmt(2)",
                                              "SQLFreeStmt(3)", "SQLFreeHandle(3)"};
    std::vector<std::string> expected = freeOne;
    expected.insert(expected.end(), freeOne.begin(), freeOne.end());
    expected.insert(expected.end(), {"SQLEndTran(2,0)", "SQLDisconnect()", "SQLFreeHandle(2)"});
    EXPECT_EQ(fake.calls(), expected);
    EXPECT_EQ(fake.liveHandles(3), 0);
    // The registry keeps its two slots after the disconnect, but both now hold nullptr.
    EXPECT_THAT(connection->Statements(), ElementsAre(nullptr, nullptr));
    EXPECT_FALSE(first->HandleAllocated());
    EXPECT_FALSE(connection->Connected());

    // The released statements stay valid objects that make no call.
    fake.clearLog();
    // A released statement fails its operations without calling the fake, and its destructor makes
    // no call either.
    EXPECT_FALSE(first->Execute("SELECT * FROM card"));
    EXPECT_FALSE(first->Fetch(fdNext, 1));
    first.reset();
    second.reset();
    EXPECT_EQ(fake.log(), "");
}

TEST_F(FakeConnectionTest, StatementOutlivingItsConnectionIsFreedWithoutCalls) {
    auto connection = Connected();
    auto statement = std::make_unique<TODBCStatement>(*connection);
    // Destroying the connection releases the statement's handle too, so the statement's later
    // failure and its destruction make no call.
    connection.reset();
    EXPECT_EQ(fake.liveHandles(3), 0);
    fake.clearLog();
    EXPECT_FALSE(statement->Execute("SELECT * FROM card"));
    statement.reset();
    EXPECT_EQ(fake.log(), "");
}

TEST_F(FakeConnectionTest, ReconnectAfterDisconnectRegistersNewStatementsFromTheStart) {
    auto connection = Connected();
    TODBCStatement released(*connection);
    connection->Disconnect();
    // Disconnect empties the registry, so the first statement made after reconnecting takes slot 0
    // and the released one is not registered again.
    ASSERT_TRUE(connection->Connect("", "", "", "", false, "Drv", ""));
    TODBCStatement fresh(*connection);
    EXPECT_THAT(connection->Statements(), ElementsAre(&fresh));
    EXPECT_FALSE(released.HandleAllocated());
    EXPECT_TRUE(fresh.HandleAllocated());
}

TEST_F(FakeConnectionTest, FreedStatementSlotIsReusedByTheNextStatement) {
    auto connection = Connected();
    TODBCStatement first(*connection);
    auto second = std::make_unique<TODBCStatement>(*connection);
    TODBCStatement third(*connection);
    // A destroyed statement nulls its slot without shrinking the list. The next statement fills
    // the first null slot, and only after that does the list grow.
    second.reset();
    EXPECT_THAT(connection->Statements(), ElementsAre(&first, nullptr, &third));
    TODBCStatement fourth(*connection);
    EXPECT_THAT(connection->Statements(), ElementsAre(&first, &fourth, &third));
    TODBCStatement fifth(*connection);
    EXPECT_THAT(connection->Statements(), ElementsAre(&first, &fourth, &third, &fifth));
}

TEST_F(FakeConnectionTest, StatementWithoutAHandleIsNotRegistered) {
    auto connection = Connected();
    // The next statement-handle allocation fails, and such a statement is never added to the
    // registry.
    fake.failAllocation(3);
    TODBCStatement statement(*connection);
    EXPECT_FALSE(statement.HandleAllocated());
    EXPECT_TRUE(connection->Statements().empty());
}

// ---- Diagnostics -------------------------------------------------------------

struct TDiagRecord {
    const char* State;
    const char* Message;
    // FieldMessage is the text returned when the record is read again as a field; only the HY000
    // case uses it.
    const char* FieldMessage;
};

struct TDiagCase {
    const char* Name;
    std::vector<TDiagRecord> Records;
    std::string Shown;
    std::vector<std::string> DiagCalls;
};

class FakeConnectionDiagnostics : public FakeOdbcTest,
                                  public testing::WithParamInterface<TDiagCase> {};

TEST_P(FakeConnectionDiagnostics, AreShownOnStandardErrorForAFailedCall) {
    for (const auto& record : GetParam().Records)
        fake.diag(record.State, 7, record.Message, 2, record.FieldMessage);
    // Only the attribute 110 call fails, and Connect ignores that failure. So the connect still
    // succeeds, and this one failure's diagnostics are what gets printed.
    fake.scriptReturnFor("SQLSetConnectAttr(110,0)", kError);
    TODBC connection;
    connection.ShowErrors = true;
    testing::internal::CaptureStderr();
    const bool connected = connection.Connect("", "", "", "", false, "Drv", "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().Shown);
    EXPECT_TRUE(connected);
    EXPECT_EQ(Matching(fake.calls(), "SQLGetDiag"), GetParam().DiagCalls);
}

// Records are read from number 1 until a call finds none, so one record costs two calls and two
// records cost three. An HY000 record has its text read again as a field, and that text is printed
// instead of the short one. An IM001 record stops the reading and is not printed, so the third
// record is never read.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakeConnectionDiagnostics,
    testing::Values(
        TDiagCase{"OneRecord",
                  {{"42S02", "Attribute refused", ""}},
                  "ODBC Error: Attribute refused. State:  42S02\n",
                  {"SQLGetDiagRec(2,1)", "SQLGetDiagRec(2,2)"}},
        TDiagCase{"TwoRecords",
                  {{"01000", "First", ""}, {"08S01", "Second", ""}},
                  "ODBC Error: First. State:  01000\nODBC Error: Second. State:  08S01\n",
                  {"SQLGetDiagRec(2,1)", "SQLGetDiagRec(2,2)", "SQLGetDiagRec(2,3)"}},
        TDiagCase{"GeneralErrorIsReadAgainAsAField",
                  {{"HY000", "Short text", "The full text of the general error"}},
                  "ODBC Error: The full text of the general error. State:  HY000\n",
                  {"SQLGetDiagRec(2,1)", "SQLGetDiagField(2,1,6)", "SQLGetDiagRec(2,2)"}},
        TDiagCase{"MissingDriverFunctionEndsTheList",
                  {{"01000", "First", ""}, {"IM001", "Not supported", ""}, {"42000", "Third", ""}},
                  "ODBC Error: First. State:  01000\n",
                  {"SQLGetDiagRec(2,1)", "SQLGetDiagRec(2,2)"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FakeConnectionTest, WithoutShowErrorsNoDiagnosticIsRead) {
    fake.diag("42000", 1, "Refused", 2);
    // ShowErrors is left unset here. The attribute failures then cause no diagnostic read at all,
    // not merely no printing.
    fake.setDefaultReturn("SQLSetConnectAttr", kError);
    TODBC connection;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(connection.Connect("", "", "", "db", true, "Drv", ""));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(fake.count("SQLGetDiag"), 0);
}

TEST_F(FakeConnectionTest, FailedSQLConnectIsNotReported) {
    fake.diag("IM002", 1, "Data source not found", 2);
    // A failed SQLConnect stays silent even with ShowErrors on, and the connect goes on through
    // SQLDriverConnect and succeeds.
    fake.scriptReturn("SQLConnect", kError);
    TODBC connection;
    connection.ShowErrors = true;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(connection.Connect("cards", "", "", "", false, "Drv", ""));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(FakeConnectionTest, FailedDriverConnectIsReportedBeforeTheHandleIsFreed) {
    fake.diag("08001", 1, "Server unreachable", 2);
    fake.scriptReturn("SQLDriverConnect", kError);
    TODBC connection;
    connection.ShowErrors = true;
    fake.clearLog();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(connection.Connect("", "", "", "", false, "Drv", ""));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ODBC Error: Server unreachable. State:  08001\n");
    const auto calls = fake.calls();
    ASSERT_GE(calls.size(), 4u);
    // The diagnostics are read on the connection handle after the failed call but before that
    // handle is freed.
    EXPECT_THAT(std::vector<std::string>(calls.end() - 4, calls.end()),
                ElementsAre("SQLDriverConnect(\"DRIVER={Drv}\")", "SQLGetDiagRec(2,1)",
                            "SQLGetDiagRec(2,2)", "SQLFreeHandle(2)"));
}

} // namespace
} // namespace fakeodbctest
