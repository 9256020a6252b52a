// TODBCStatement against the fake driver manager: cursor attributes per
// database kind, the outcome of Execute, fetch directions, freeing, and the
// statement diagnostics.
#include "FakeOdbcFixture.h"

#include <optional>
#include <utility>

namespace fakeodbctest {
namespace {

// Test cases print as their names in gtest's messages.
template <typename TCase>
auto operator<<(std::ostream& out, const TCase& c) -> decltype(c.Name, out) {
    // The decltype in the return type removes this overload for types without a Name member, so it
    // only serves the case structs and gtest prints their names instead of raw bytes.
    return out << c.Name;
}

using testing::ElementsAre;
using FakeStatementTest = FakeOdbcTest;
using TScripts = std::vector<std::pair<std::string, int>>;

// Scripts each call text with its return, in list order; an empty list leaves every call to the
// fake's defaults.
void Apply(fakeodbc::FakeOdbc& fake, const TScripts& scripts) {
    for (const auto& [pattern, code] : scripts)
        fake.scriptReturnFor(pattern, code);
}

// ---- Construction ------------------------------------------------------------

TEST_F(FakeStatementTest, CursorStatementSetsConcurrencyCursorTypeAndMaxRows) {
    auto connection = Connected();
    // Cleared after connecting, so the log holds only the statement constructor's calls.
    fake.clearLog();
    TODBCStatement statement(*connection);
    // A default statement allocates, then sets concurrency to row versions (7,3), the cursor type
    // to dynamic (6,2) and the row limit to 0 (1,0), in that order.
    EXPECT_THAT(fake.calls(), ElementsAre("SQLAllocHandle(3)", "SQLSetStmtAttr(7,3)",
                                          "SQLSetStmtAttr(6,2)", "SQLSetStmtAttr(1,0)"));
    EXPECT_TRUE(statement.HandleAllocated());
    EXPECT_FALSE(statement.ForwardOnly());
    // The constructor registers the statement with its connection.
    EXPECT_THAT(connection->Statements(), ElementsAre(&statement));
}

TEST_F(FakeStatementTest, PlainStatementSetsNoAttribute) {
    // Every SQLSetStmtAttr would fail, yet the plain statement makes none, so it does not fall
    // back to forward-only.
    fake.setDefaultReturn("SQLSetStmtAttr", kError);
    auto connection = Connected();
    fake.clearLog();
    // The third constructor argument true gives the plain statement.
    TODBCStatement statement(*connection, false, true);
    EXPECT_THAT(fake.calls(), ElementsAre("SQLAllocHandle(3)"));
    EXPECT_FALSE(statement.ForwardOnly());
}

TEST_F(FakeStatementTest, StatementOnAnUnconnectedConnectionMakesNoCall) {
    TODBC connection;
    fake.clearLog();
    {
        TODBCStatement statement(connection);
        EXPECT_FALSE(statement.HandleAllocated());
        EXPECT_FALSE(statement.Execute("SELECT * FROM card"));
        EXPECT_FALSE(statement.Fetch(fdNext, 1));
    }
    EXPECT_EQ(fake.log(), "");
    // Not even a nullptr slot is left, unlike after destroying a registered statement, so this
    // statement was never registered.
    EXPECT_TRUE(connection.Statements().empty());
}

TEST_F(FakeStatementTest, StatementWhoseAllocationFailedMakesNoFurtherCall) {
    auto connection = Connected();
    // The next statement handle allocation fails.
    fake.failAllocation(3);
    fake.clearLog();
    {
        TODBCStatement statement(*connection);
        // With no handle, Execute and Fetch fail without calling the driver.
        EXPECT_FALSE(statement.Execute("SELECT * FROM card"));
        EXPECT_FALSE(statement.Fetch(fdFirst, 0));
    }
    // Only the failure's diagnostics are read, to tell whether the connection is gone.
    EXPECT_THAT(fake.calls(), ElementsAre("SQLAllocHandle(3)", "SQLGetDiagRec(2,1)"));
}

// Scripts are applied after connecting, so they only hit the statement's calls; Calls is the
// expected list of concurrency calls.
struct TConcurrencyCase {
    const char* Name;
    bool ReadOnly;
    TScripts Scripts;
    std::vector<std::string> Calls;
};

class FakeConcurrency : public FakeOdbcTest,
                        public testing::WithParamInterface<TConcurrencyCase> {};

TEST_P(FakeConcurrency, FallsBackOnlyOnSqlError) {
    auto connection = Connected();
    Apply(fake, GetParam().Scripts);
    TODBCStatement statement(*connection, GetParam().ReadOnly);
    // The chain asks row versions (3), then values (4), then lock (2), and moves on only after
    // kError; success with info, invalid handle or no data ends it, and read-only (1) has no
    // fallback. The handle stays allocated even when every value is refused.
    EXPECT_EQ(Matching(fake.calls(), "SQLSetStmtAttr(7,"), GetParam().Calls);
    EXPECT_TRUE(statement.HandleAllocated());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FakeConcurrency,
    testing::Values(
        TConcurrencyCase{"ReadOnly", true, {}, {"SQLSetStmtAttr(7,1)"}},
        TConcurrencyCase{"ReadOnlyRefusedTriesNothingElse",
                         true,
                         {{"SQLSetStmtAttr(7,1)", kError}},
                         {"SQLSetStmtAttr(7,1)"}},
        TConcurrencyCase{"RowVersions", false, {}, {"SQLSetStmtAttr(7,3)"}},
        TConcurrencyCase{"RowVersionsWithInfo",
                         false,
                         {{"SQLSetStmtAttr(7,3)", kSuccessWithInfo}},
                         {"SQLSetStmtAttr(7,3)"}},
        TConcurrencyCase{"Values",
                         false,
                         {{"SQLSetStmtAttr(7,3)", kError}},
                         {"SQLSetStmtAttr(7,3)", "SQLSetStmtAttr(7,4)"}},
        TConcurrencyCase{"Lock",
                         false,
                         {{"SQLSetStmtAttr(7,3)", kError}, {"SQLSetStmtAttr(7,4)", kError}},
                         {"SQLSetStmtAttr(7,3)", "SQLSetStmtAttr(7,4)", "SQLSetStmtAttr(7,2)"}},
        TConcurrencyCase{"AllRefused",
                         false,
                         {{"SQLSetStmtAttr(7,3)", kError},
                          {"SQLSetStmtAttr(7,4)", kError},
                          {"SQLSetStmtAttr(7,2)", kError}},
                         {"SQLSetStmtAttr(7,3)", "SQLSetStmtAttr(7,4)", "SQLSetStmtAttr(7,2)"}},
        TConcurrencyCase{"InvalidHandleEndsTheChain",
                         false,
                         {{"SQLSetStmtAttr(7,3)", kInvalidHandle}},
                         {"SQLSetStmtAttr(7,3)"}},
        TConcurrencyCase{"NoDataAfterValuesEndsTheChain",
                         false,
                         {{"SQLSetStmtAttr(7,3)", kError}, {"SQLSetStmtAttr(7,4)", kNoData}},
                         {"SQLSetStmtAttr(7,3)", "SQLSetStmtAttr(7,4)"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// ReadBack, when set, is the cursor type the fake reports on SQLGetStmtAttr(6); BindColumns
// chooses the answer to info 81; Calls lists the expected cursor type calls in order.
struct TCursorCase {
    const char* Name;
    const char* Driver; // echoed as the completed string, so it sets the kind
    bool BindColumns;
    std::optional<long long> ReadBack;
    TScripts Scripts;
    std::vector<std::string> Calls;
    bool ForwardOnly;
};

class FakeCursorType : public FakeOdbcTest, public testing::WithParamInterface<TCursorCase> {};

TEST_P(FakeCursorType, IsAskedDynamicAndFallsBackPerDatabaseKind) {
    const auto& c = GetParam();
    // Scripted before connecting, because info 81 is queried during Connect; 0xF gives a
    // connection that does not bind columns, 0 one that does.
    if (!c.BindColumns)
        fake.infoUInt(81, 0xF);
    else
        fake.infoUInt(81, 0);
    auto connection = Connected(c.Driver);
    // Scripted after connecting, so only the statement's read-back gets it; only the MySQL and
    // Oracle kinds ask at all.
    if (c.ReadBack)
        fake.stmtAttrReadBack(6, *c.ReadBack);
    Apply(fake, c.Scripts);
    fake.clearLog();
    TODBCStatement statement(*connection);
    std::vector<std::string> cursorCalls;
    for (const std::string& line : fake.calls())
        if (line.rfind("SQLSetStmtAttr(6,", 0) == 0 || line.rfind("SQLGetStmtAttr(6)", 0) == 0)
            cursorCalls.push_back(line);
    // MySQL and MariaDB downgrade a static cursor read back as 3 to forward-only (6,0) and keep
    // keyset (1) or dynamic; Oracle downgrades keyset (1) and keeps static (3); other kinds stop
    // after the dynamic request.
    EXPECT_EQ(cursorCalls, c.Calls);
    // ForwardOnly turns true when the dynamic request is refused on a kind that does not read
    // back, when MySQL's downgrade or read-back is refused, or when Oracle binds columns; a
    // refused Oracle downgrade leaves it false.
    EXPECT_EQ(statement.ForwardOnly(), c.ForwardOnly);
    // The row limit is lifted whatever the cursor calls returned.
    EXPECT_EQ(fake.calls().back(), "SQLSetStmtAttr(1,0)");
}

// The three expected sequences: dynamic request only, with a read-back, and with a read-back and a
// downgrade to forward-only.
const std::vector<std::string> kDynamic = {"SQLSetStmtAttr(6,2)"};
const std::vector<std::string> kReadBack = {"SQLSetStmtAttr(6,2)", "SQLGetStmtAttr(6)"};
const std::vector<std::string> kToForwardOnly = {"SQLSetStmtAttr(6,2)", "SQLGetStmtAttr(6)",
                                                 "SQLSetStmtAttr(6,0)"};

INSTANTIATE_TEST_SUITE_P(
    Cases, FakeCursorType,
    testing::Values(
        TCursorCase{"Dynamic", "Drv", false, {}, {}, kDynamic, false},
        TCursorCase{
            "DynamicRefused", "Drv", false, {}, {{"SQLSetStmtAttr(6,2)", kError}}, kDynamic, true},
        TCursorCase{"DynamicInvalidHandle",
                    "Drv",
                    false,
                    {},
                    {{"SQLSetStmtAttr(6,2)", kInvalidHandle}},
                    kDynamic,
                    false},
        TCursorCase{"DynamicWithInfo",
                    "Drv",
                    false,
                    {},
                    {{"SQLSetStmtAttr(6,2)", kSuccessWithInfo}},
                    kDynamic,
                    false},
        TCursorCase{"OtherKindsNeverReadBack", "Firebird", false, 3, {}, kDynamic, false},
        TCursorCase{"MySqlStaticBecomesForwardOnly", "MySQL", false, 3, {}, kToForwardOnly, false},
        TCursorCase{
            "MariaDbStaticBecomesForwardOnly", "MariaDB", false, 3, {}, kToForwardOnly, false},
        TCursorCase{"MySqlForwardOnlyRefused",
                    "MySQL",
                    false,
                    3,
                    {{"SQLSetStmtAttr(6,0)", kError}},
                    kToForwardOnly,
                    true},
        TCursorCase{"MySqlKeysetStays", "MySQL", false, 1, {}, kReadBack, false},
        TCursorCase{"MySqlDynamicGranted", "MySQL", false, {}, {}, kReadBack, false},
        TCursorCase{"MySqlReadBackAfterRefusal",
                    "MySQL",
                    false,
                    {},
                    {{"SQLSetStmtAttr(6,2)", kError}},
                    kReadBack,
                    false},
        TCursorCase{"MySqlReadBackRefused",
                    "MySQL",
                    false,
                    3,
                    {{"SQLGetStmtAttr(6)", kError}},
                    kReadBack,
                    true},
        TCursorCase{
            "OracleKeysetBecomesForwardOnly", "Oracle", false, 1, {}, kToForwardOnly, false},
        TCursorCase{"OracleStaticStays", "Oracle", false, 3, {}, kReadBack, false},
        TCursorCase{"OracleForwardOnlyIsBindColumnsNotTheRefusal",
                    "Oracle",
                    false,
                    1,
                    {{"SQLSetStmtAttr(6,0)", kError}},
                    kToForwardOnly,
                    false},
        TCursorCase{"OracleBoundIsForwardOnly", "Oracle", true, 3, {}, kReadBack, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// Even a plain statement, which sets no cursor attribute, is forward-only on an Oracle connection
// that binds columns.
TEST_F(FakeStatementTest, PlainStatementOnBoundOracleIsForwardOnly) {
    fake.infoUInt(81, 0);
    auto connection = Connected("Oracle");
    TODBCStatement statement(*connection, false, true);
    EXPECT_TRUE(statement.ForwardOnly());
}

// ---- Execute -------------------------------------------------------------------

struct TExecuteCase {
    // An empty Code lets the fake run the text normally; Rows feeds the result, and Result, Eof
    // and Fetches are Execute's answer, Eof afterwards and the number of SQLFetch calls.
    const char* Name;
    const char* Sql;
    bool ForceFetch;
    std::optional<int> Code; // the execution's scripted answer
    int Rows;                // rows of the result set the text opens
    bool Result;
    bool Eof;
    int Fetches;
};

class FakeExecute : public FakeOdbcTest, public testing::WithParamInterface<TExecuteCase> {};

TEST_P(FakeExecute, ResultAndEofFollowTheCodeAndTheLeadingWord) {
    const auto& c = GetParam();
    // The result is registered even for texts that fail or are no query, so the fetch count shows
    // only what Execute chose to do.
    fake.result(c.Sql).column("ID", kInteger, 11);
    for (int row = 1; row <= c.Rows; ++row)
        fake.row({std::to_string(row)});
    if (c.Code)
        fake.scriptExec(c.Sql, *c.Code);
    auto connection = Connected();
    TODBCStatement statement(*connection);
    fake.clearLog();
    EXPECT_EQ(statement.Execute(c.Sql, c.ForceFetch), c.Result);
    EXPECT_EQ(statement.Eof(), c.Eof);
    EXPECT_EQ(fake.count("SQLFetch"), c.Fetches);
    // The column count is asked after success or success with info; kNoData, kError and 99 skip
    // it.
    EXPECT_EQ(fake.count("SQLNumResultCols"), c.Code && *c.Code != kSuccessWithInfo ? 0 : 1);
}

// Only a text starting with SELECT in any case, or a forced fetch, fetches the first row; a
// leading blank or line break and SELECT ... INTO skip it. kNoData counts as success for DELETE
// and UPDATE but fails INSERT ... SELECT and SELECT, with Eof set.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakeExecute,
    testing::Values(
        TExecuteCase{"SelectWithRows", "SELECT * FROM card", false, {}, 2, true, false, 1},
        TExecuteCase{"SelectWithoutRows", "SELECT * FROM card", false, {}, 0, false, true, 1},
        TExecuteCase{"LowerCaseSelect", "select * from card", false, {}, 1, true, false, 1},
        TExecuteCase{"SelectWithInfo", "SELECT * FROM card", false, kSuccessWithInfo, 1, true,
                     false, 1},
        TExecuteCase{"LeadingBlankIsNoQuery", " SELECT * FROM card", false, {}, 1, true, false, 0},
        TExecuteCase{
            "LeadingLineBreakIsNoQuery", "\nSELECT * FROM card", false, {}, 1, true, false, 0},
        TExecuteCase{"SelectIntoFetchesNothing",
                     "SELECT * INTO archive FROM card",
                     false,
                     {},
                     1,
                     true,
                     false,
                     0},
        TExecuteCase{"ForcedFetchWithRow", "EXEC list_cards", true, {}, 1, true, false, 1},
        TExecuteCase{"ForcedFetchWithoutRow", "EXEC list_cards", true, {}, 0, false, true, 1},
        TExecuteCase{"OtherStatement", "INSERT INTO card VALUES (1)", false, {}, 0, true, false, 0},
        TExecuteCase{"DeleteWithoutRows", "DELETE FROM card", false, kNoData, 0, true, true, 0},
        TExecuteCase{"UpdateWithoutRows", "update card set flag = 1", false, kNoData, 0, true, true,
                     0},
        TExecuteCase{"InsertWithoutData", "INSERT INTO card SELECT * FROM archive", false, kNoData,
                     0, false, true, 0},
        TExecuteCase{"SelectWithoutData", "SELECT * FROM card", false, kNoData, 1, false, true, 0},
        TExecuteCase{"Failure", "SELEC * FROM card", false, kError, 0, false, false, 0},
        TExecuteCase{"SelectFailure", "SELECT * FROM nowhere", true, kError, 1, false, false, 0},
        TExecuteCase{"NeedData", "INSERT INTO card VALUES (?)", false, 99, 0, false, false, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FakeStatementTest, EachExecutionUnbindsAndClosesFirst) {
    fake.result("SELECT ID FROM card").column("ID", kInteger, 11).row({"7"});
    auto connection = Connected();
    TODBCStatement statement(*connection);
    for (int round = 0; round < 2; ++round) {
        fake.clearLog();
        ASSERT_TRUE(statement.Execute("SELECT ID FROM card"));
        // Unbind (2) and close (0) come before every execution, so the second round logs the same
        // as the first: three attributes per column, then the first row's fetch.
        EXPECT_THAT(fake.calls(),
                    ElementsAre("SQLFreeStmt(2)", "SQLFreeStmt(0)",
                                "SQLExecDirect(\"SELECT ID FROM card\")", "SQLNumResultCols()",
                                "SQLColAttribute(col=1,field=1011,buflen=254)",
                                "SQLColAttribute(col=1,field=6,buflen=-6)",
                                "SQLColAttribute(col=1,field=2,buflen=-6)", "SQLFetch()"));
    }
}

TEST_F(FakeStatementTest, UnboundPreparedExecutionRunsSQLExecuteWithoutUnbinding) {
    auto connection = Connected();
    TODBCStatement statement(*connection);
    fake.clearLog();
    // The third Execute argument true runs the prepared statement; with nothing bound it only
    // closes, then calls SQLExecute, and makes no fetch.
    EXPECT_TRUE(statement.Execute("INSERT INTO card VALUES (?)", false, true));
    EXPECT_THAT(fake.calls(), ElementsAre("SQLFreeStmt(0)", "SQLExecute()", "SQLNumResultCols()"));
}

// A column bound by an earlier execution that is long text now would keep its
// binding to a freed buffer (found with AddressSanitizer).
TEST_F(FakeStatementTest, BoundPreparedExecutionDropsTheOldBindingsFirst) {
    // Answering info 81 with 0 makes the connection bind columns, so the first execution binds its
    // columns.
    fake.infoUInt(81, 0);
    fake.result("SELECT a, b FROM t")
        .column("A", kVarchar, 10)
        .column("B", kVarchar, 10)
        .row({"1", "2"});
    // A result without text, for the prepared execution, which passes none; its column B is long
    // text.
    fake.result(std::nullopt)
        .column("A", kVarchar, 10)
        .column("B", kLongVarchar, 100)
        .row({"3", "a long text"});
    auto connection = Connected();
    TODBCStatement statement(*connection);
    ASSERT_TRUE(statement.Execute("SELECT a, b FROM t"));
    fake.clearLog();
    EXPECT_TRUE(statement.Execute("SELECT prepared", false, true));
    const auto calls = fake.calls();
    ASSERT_GE(calls.size(), 3u);
    // The old bindings are dropped before SQLExecute, not after.
    EXPECT_THAT(std::vector<std::string>(calls.begin(), calls.begin() + 3),
                ElementsAre("SQLFreeStmt(2)", "SQLFreeStmt(0)", "SQLExecute()"));
    // Only column A is bound again, with 11 bytes for its 10 characters; long text B stays unbound
    // and still reads in full.
    EXPECT_THAT(Matching(calls, "SQLBindCol"), ElementsAre("SQLBindCol(col=1,ctype=1,buflen=11)"));
    EXPECT_EQ(statement.FieldAsString("A"), "3");
    EXPECT_EQ(statement.FieldAsString("B"), "a long text");
}

TEST_F(FakeStatementTest, FailureAfterAnEmptyQueryClearsEof) {
    fake.result("SELECT * FROM card").column("ID", kInteger, 11);
    fake.scriptExec("SELECT * FROM nowhere", kError);
    auto connection = Connected();
    TODBCStatement statement(*connection);
    EXPECT_FALSE(statement.Execute("SELECT * FROM card"));
    ASSERT_TRUE(statement.Eof());
    // Eof was true after the empty SELECT; the failure clears it, so it never carries over from an
    // earlier execution.
    EXPECT_FALSE(statement.Execute("SELECT * FROM nowhere"));
    EXPECT_FALSE(statement.Eof());
}

TEST_F(FakeStatementTest, ExecuteFmtRunsTheFilledText) {
    auto connection = Connected();
    TODBCStatement statement(*connection);
    // %d takes the long long and %s the string as given: the doubled quote in O''Brien is passed
    // on as it is, not doubled again.
    EXPECT_TRUE(statement.ExecuteFmt("DELETE FROM futurecard WHERE number = %d AND name = '%s'",
                                     {-42LL, std::string("O''Brien")}));
    EXPECT_THAT(Matching(fake.calls(), "SQLExecDirect"),
                ElementsAre("SQLExecDirect(\"DELETE FROM futurecard WHERE number = -42 AND name = "
                            "'O''Brien'\")"));
}

TEST_F(FakeStatementTest, ExecuteFmtWithAMismatchedArgumentMakesNoCall) {
    auto connection = Connected();
    TODBCStatement statement(*connection);
    fake.clearLog();
    // A string for %d, or no argument at all, fails the call before anything reaches the driver.
    EXPECT_FALSE(statement.ExecuteFmt("DELETE FROM card WHERE number = %d", {std::string("x")}));
    EXPECT_FALSE(statement.ExecuteFmt("DELETE FROM card WHERE number = %d", {}));
    EXPECT_EQ(fake.log(), "");
}

// ---- Fetch ---------------------------------------------------------------------

struct TFetchCase {
    // Direction is a byte, so values past the known ones (6 and 255) are covered; a null Call
    // means no driver call.
    const char* Name;
    std::uint8_t Direction;
    std::int32_t Offset;
    const char* Call; // nullptr: no call
    bool Result;
    int Id; // the current row's ID after a successful fetch
};

class FakeFetch : public FakeOdbcTest, public testing::WithParamInterface<TFetchCase> {};

TEST_P(FakeFetch, MapsTheDirectionToItsCall) {
    const auto& c = GetParam();
    fake.result("SELECT * FROM card").column("ID", kInteger, 11).row({"1"}).row({"2"}).row({"3"});
    auto connection = Connected();
    TODBCStatement statement(*connection);
    ASSERT_TRUE(statement.Execute("SELECT * FROM card"));
    fake.clearLog();
    // Execute has already fetched row 1, so Next gives row 2 and Relative 2 row 3, while Prior and
    // Relative -1 from row 1, and Absolute 9 of 3 rows, fail.
    EXPECT_EQ(statement.Fetch(c.Direction, c.Offset), c.Result);
    if (c.Call == nullptr) {
        EXPECT_EQ(fake.log(), "");
    } else {
        EXPECT_THAT(fake.calls(), ElementsAre(c.Call));
    }
    if (c.Result) {
        EXPECT_EQ(statement.FieldAsInteger("ID"), c.Id);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FakeFetch,
    testing::Values(
        TFetchCase{"NextIgnoresTheOffset", fdNext, 5, "SQLFetch()", true, 2},
        TFetchCase{"First", fdFirst, 7, "SQLFetchScroll(2,0)", true, 1},
        TFetchCase{"Last", fdLast, 7, "SQLFetchScroll(3,0)", true, 3},
        TFetchCase{"PriorOfTheFirstRow", fdPrior, 7, "SQLFetchScroll(4,0)", false, 0},
        TFetchCase{"Absolute", fdAbsolute, 3, "SQLFetchScroll(5,3)", true, 3},
        TFetchCase{"AbsoluteBeyondTheEnd", fdAbsolute, 9, "SQLFetchScroll(5,9)", false, 0},
        TFetchCase{"Relative", fdRelative, 2, "SQLFetchScroll(6,2)", true, 3},
        TFetchCase{"RelativeBackwards", fdRelative, -1, "SQLFetchScroll(6,-1)", false, 0},
        TFetchCase{"UnknownDirection", 6, 0, nullptr, false, 0},
        TFetchCase{"FarUnknownDirection", 255, 0, nullptr, false, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FakeStatementTest, ForwardOnlyStatementAlwaysFetchesTheNextRow) {
    fake.result("SELECT * FROM card").column("ID", kInteger, 11).row({"1"}).row({"2"}).row({"3"});
    // A refused dynamic request leaves the statement forward-only.
    fake.scriptReturnFor("SQLSetStmtAttr(6,2)", kError);
    auto connection = Connected();
    TODBCStatement statement(*connection);
    ASSERT_TRUE(statement.ForwardOnly());
    ASSERT_TRUE(statement.Execute("SELECT * FROM card"));
    fake.clearLog();
    // Forward-only turns any direction, Last here and the unknown 6 below, into a plain SQLFetch
    // of the next row: 2, then 3.
    EXPECT_TRUE(statement.Fetch(fdLast, 0));
    EXPECT_EQ(statement.FieldAsInteger("ID"), 2);
    EXPECT_TRUE(statement.Fetch(6, 0));
    EXPECT_EQ(statement.FieldAsInteger("ID"), 3);
    EXPECT_THAT(Matching(fake.calls(), "SQLFetch"), ElementsAre("SQLFetch()", "SQLFetch()"));
}

TEST_F(FakeStatementTest, FetchLeavesEofAlone) {
    fake.result("SELECT * FROM card").column("ID", kInteger, 11).row({"1"});
    auto connection = Connected();
    TODBCStatement statement(*connection);
    ASSERT_TRUE(statement.Execute("SELECT * FROM card"));
    // The only row was fetched by Execute, so this fetch fails, yet Eof stays false: only Execute
    // sets it.
    EXPECT_FALSE(statement.Fetch(fdNext, 1));
    EXPECT_FALSE(statement.Eof());
}

// ---- Freeing -------------------------------------------------------------------

TEST_F(FakeStatementTest, DestructorCancelsResetsAndFreesTheHandle) {
    auto connection = Connected();
    auto statement = std::make_unique<TODBCStatement>(*connection);
    fake.clearLog();
    statement.reset();
    // Destruction cancels, closes (0), unbinds (2), calls SQLFreeStmt with 3, and only then frees
    // the handle.
    EXPECT_THAT(fake.calls(), ElementsAre("SQLCancel()", "SQLFreeStmt(0)", "SQLFreeStmt(2)",
                                          "SQLFreeStmt(3)", "SQLFreeHandle(3)"));
    EXPECT_EQ(fake.liveHandles(3), 0);
    // The connection keeps the statement's slot but sets it to nullptr, so the list still has one
    // entry.
    EXPECT_THAT(connection->Statements(), ElementsAre(nullptr));
}

// ---- Diagnostics ---------------------------------------------------------------

TEST_F(FakeStatementTest, FailedAttributeCallsShowStatementDiagnostics) {
    fake.diag("HY024", 3, "Invalid attribute value", 3);
    auto connection = Connected();
    connection->ShowErrors = true;
    // With ShowErrors on, the failing row limit call is reported.
    fake.scriptReturnFor("SQLSetStmtAttr(1,0)", kError);
    fake.clearLog();
    testing::internal::CaptureStderr();
    TODBCStatement statement(*connection);
    // The expected text keeps two blanks after State:; the second diagnostic call finds no record,
    // so only the first is printed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Stmt Error: Invalid attribute value. State:  HY024\n");
    EXPECT_THAT(Matching(fake.calls(), "SQLGetDiag"),
                ElementsAre("SQLGetDiagRec(3,1)", "SQLGetDiagRec(3,2)"));
}

TEST_F(FakeStatementTest, FailedExecutionIsNotReported) {
    fake.diag("42000", 3, "Syntax error", 3);
    fake.scriptExec("SELEC * FROM card", kError);
    auto connection = Connected();
    connection->ShowErrors = true;
    TODBCStatement statement(*connection);
    testing::internal::CaptureStderr();
    // The failed execution prints nothing to stderr even with ShowErrors on.
    EXPECT_FALSE(statement.Execute("SELEC * FROM card"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(fake.count("SQLGetDiag"), 0);
}

TEST_F(FakeStatementTest, FailedCloseBeforeAnExecutionIsReported) {
    fake.diag("24000", 3, "Invalid cursor state", 3);
    auto connection = Connected();
    connection->ShowErrors = true;
    TODBCStatement statement(*connection);
    // Both the unbind and the close before the execution fail, yet Execute still returns true.
    fake.scriptReturnFor("SQLFreeStmt(2)", kError);
    fake.scriptReturnFor("SQLFreeStmt(0)", kError);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(statement.Execute("DELETE FROM card"));
    // Only the close is checked; the unbind's result is ignored.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Stmt Error: Invalid cursor state. State:  24000\n");
}

} // namespace
} // namespace fakeodbctest
