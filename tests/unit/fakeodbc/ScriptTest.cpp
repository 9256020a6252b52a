/*
 * Tests the scripting side of the fake. It covers how calls are logged as text and how return
 * codes are queued, keyed to one logged call, or keyed to SQL text. It also covers how canned
 * driver-connect output, data sources, info values, attribute read-backs, diagnostic records,
 * allocation failures and handle lifetimes answer. Each test starts from the fixture's open
 * statement with an empty log.
 */
#include "OdbcApi.h"

#include <cstring>

namespace {

using ScriptTest = FakeOdbcTest;

TEST_F(ScriptTest, LogsCallsInOrderAndClears) {
    api.SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, number(3), 0);
    api.SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, text("cards"), SQL_NTS);
    api.SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, number(0), SQL_IS_INTEGER);
    exec("SELECT 1\nFROM t");
    api.SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    // Each call logs one line holding its name and its arguments, either as numeric codes or as
    // quoted text; a newline inside SQL is written as backslash n.
    EXPECT_EQ(fake.log(), "SQLSetStmtAttr(7,3)\n"
                          "SQLSetConnectAttr(109,\"cards\")\n"
                          "SQLSetConnectAttr(102,0)\n"
                          "SQLExecDirect(\"SELECT 1\\nFROM t\")\n"
                          "SQLEndTran(2,1)\n");
    fake.clearLog();
    EXPECT_EQ(fake.log(), "");
}

TEST_F(ScriptTest, AttributeScriptAnswersOnlyThatCallAndOnlyOnce) {
    // The key is the logged text of the call, so only concurrency value 3 matches, and the first
    // match uses up the scripted answer.
    fake.scriptReturnFor("SQLSetStmtAttr(7,3)", SQL_ERROR);
    EXPECT_EQ(api.SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, number(4), 0), SQL_SUCCESS);
    EXPECT_EQ(api.SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, number(3), 0), SQL_ERROR);
    EXPECT_EQ(api.SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, number(3), 0), SQL_SUCCESS);
}

TEST_F(ScriptTest, QueuedAnswersComeInOrderThenTheDefault) {
    // Queued answers for one function are used first in, first out; once the queue is empty, the
    // default set below applies.
    fake.scriptReturn("SQLEndTran", SQL_ERROR).scriptReturn("SQLEndTran", SQL_SUCCESS_WITH_INFO);
    fake.setDefaultReturn("SQLEndTran", SQL_INVALID_HANDLE);
    EXPECT_EQ(api.SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(api.SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(api.SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_INVALID_HANDLE);
}

TEST_F(ScriptTest, ExecAnswersByExactTextOrPrefix) {
    fake.scriptExec("DELETE FROM card", SQL_NO_DATA);
    // Exact-text scripts persist, as the repeated DELETE shows, and they do not match longer
    // texts. Passing true makes INSERT a prefix, and 1 limits it to a single answer.
    fake.scriptExec("INSERT", SQL_ERROR, true, 1);
    EXPECT_EQ(exec("DELETE FROM card"), SQL_NO_DATA);
    EXPECT_EQ(exec("DELETE FROM card WHERE id=1"), SQL_SUCCESS);
    EXPECT_EQ(exec("INSERT INTO card VALUES (1)"), SQL_ERROR);
    EXPECT_EQ(exec("INSERT INTO card VALUES (1)"), SQL_SUCCESS);
    EXPECT_EQ(exec("DELETE FROM card"), SQL_NO_DATA);
}

TEST_F(ScriptTest, DriverConnectEchoesOrAnswersTheScriptedString) {
    SQLHDBC second = nullptr;
    ASSERT_EQ(api.SQLAllocHandle(SQL_HANDLE_DBC, env, &second), SQL_SUCCESS);
    char out[8] = "";
    SQLSMALLINT length = 0;
    fake.driverConnectOutput("DSN=cards;UID=clerk");
    // Worked example: the scripted output has 19 characters and out holds 8, so 7 characters plus
    // a NUL arrive. length reports 19, hence SQL_SUCCESS_WITH_INFO. The log records the input
    // string.
    EXPECT_EQ(api.SQLDriverConnect(second, nullptr, text("DSN=cards;DRIVER={}"), SQL_NTS,
                                   reinterpret_cast<SQLCHAR*>(out), sizeof out, &length,
                                   SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(out, "DSN=car");
    EXPECT_EQ(length, 19);
    EXPECT_EQ(fake.calls().back(), "SQLDriverConnect(\"DSN=cards;DRIVER={}\")");
}

TEST_F(ScriptTest, DataSourcesAreEnumeratedThenNoData) {
    fake.dataSource("cards", "SQLite3").dataSource("main", "MariaDB");
    char name[16], description[16];
    SQLSMALLINT nameLength = 0, descriptionLength = 0;
    auto next = [&](SQLUSMALLINT direction) {
        return api.SQLDataSources(env, direction, reinterpret_cast<SQLCHAR*>(name), sizeof name,
                                  &nameLength, reinterpret_cast<SQLCHAR*>(description),
                                  sizeof description, &descriptionLength);
    };
    ASSERT_EQ(next(SQL_FETCH_FIRST), SQL_SUCCESS);
    EXPECT_STREQ(name, "cards");
    EXPECT_STREQ(description, "SQLite3");
    ASSERT_EQ(next(SQL_FETCH_NEXT), SQL_SUCCESS);
    EXPECT_STREQ(name, "main");
    EXPECT_EQ(descriptionLength, 7);
    // After the last source, the next fetch gives SQL_NO_DATA, and SQL_FETCH_FIRST restarts from
    // the first source.
    EXPECT_EQ(next(SQL_FETCH_NEXT), SQL_NO_DATA);
    ASSERT_EQ(next(SQL_FETCH_FIRST), SQL_SUCCESS);
    EXPECT_STREQ(name, "cards");
}

TEST_F(ScriptTest, GetInfoAnswersDefaultsScriptedValuesAndFailsForOthers) {
    SQLUSMALLINT usage = 9;
    SQLUINTEGER extensions = 0;
    char separator[5] = "x";
    // SQL_GETDATA_EXTENSIONS is answered without any scripting.
    EXPECT_EQ(api.SQLGetInfo(dbc, SQL_GETDATA_EXTENSIONS, &extensions, 4, nullptr), SQL_SUCCESS);
    EXPECT_EQ(extensions, 0xFu);
    fake.infoUShort(SQL_FILE_USAGE, SQL_FILE_CATALOG).infoText(SQL_CATALOG_NAME_SEPARATOR, "@");
    EXPECT_EQ(api.SQLGetInfo(dbc, SQL_FILE_USAGE, &usage, 2, nullptr), SQL_SUCCESS);
    EXPECT_EQ(usage, SQL_FILE_CATALOG);
    EXPECT_EQ(api.SQLGetInfo(dbc, SQL_CATALOG_NAME_SEPARATOR, separator, 5, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(separator, "@");
    fake.removeInfo(SQL_FILE_USAGE);
    // Once its value is removed, the info type is answered with SQL_ERROR.
    EXPECT_EQ(api.SQLGetInfo(dbc, SQL_FILE_USAGE, &usage, 2, nullptr), SQL_ERROR);
    // The first logged call is the unscripted one: 81 is the code of SQL_GETDATA_EXTENSIONS, and 4
    // is the buffer length passed.
    EXPECT_EQ(fake.calls().front(), "SQLGetInfo(81,buflen=4)");
}

TEST_F(ScriptTest, CursorTypeReadBackEchoesTheSetValueUnlessScripted) {
    SQLULEN type = 99;
    api.SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, number(SQL_CURSOR_DYNAMIC), 0);
    api.SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &type, SQL_IS_INTEGER, nullptr);
    EXPECT_EQ(type, SQL_CURSOR_DYNAMIC);
    // A scripted read-back overrides the value that was set on the statement.
    fake.stmtAttrReadBack(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC);
    api.SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &type, SQL_IS_INTEGER, nullptr);
    EXPECT_EQ(type, SQL_CURSOR_STATIC);
}

TEST_F(ScriptTest, DiagnosticRecordsThenNoData) {
    // The first record applies only to connection handles and carries a separate
    // SQL_DIAG_MESSAGE_TEXT field. The second record applies to every handle type.
    fake.diag("HY000", 7, "general", SQL_HANDLE_DBC, "detailed").diag("IM001", 0, "other");
    SQLCHAR state[6];
    SQLINTEGER native = 0;
    char message[512];
    SQLSMALLINT length = 0;
    auto rec = [&](SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number) {
        return api.SQLGetDiagRec(type, handle, number, state, &native,
                                 reinterpret_cast<SQLCHAR*>(message), 512, &length);
    };
    ASSERT_EQ(rec(SQL_HANDLE_DBC, dbc, 1), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "HY000");
    EXPECT_EQ(native, 7);
    EXPECT_STREQ(message, "general");
    EXPECT_EQ(
        api.SQLGetDiagField(SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_MESSAGE_TEXT, message, 512, &length),
        SQL_SUCCESS);
    EXPECT_STREQ(message, "detailed");
    ASSERT_EQ(rec(SQL_HANDLE_DBC, dbc, 2), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "IM001");
    EXPECT_EQ(rec(SQL_HANDLE_DBC, dbc, 3), SQL_NO_DATA);
    // The first record was scripted for connections only.
    ASSERT_EQ(rec(SQL_HANDLE_STMT, stmt, 1), SQL_SUCCESS);
    // Record numbers count only the records that apply, so IM001 is record 1 for the statement and
    // there is no record 2.
    EXPECT_STREQ(reinterpret_cast<char*>(state), "IM001");
    EXPECT_EQ(rec(SQL_HANDLE_STMT, stmt, 2), SQL_NO_DATA);
}

TEST_F(ScriptTest, AllocationFailsForTheScriptedHandleTypeOnly) {
    fake.failAllocation(SQL_HANDLE_STMT);
    // Starts non-null so the check below proves that a failed allocation writes nullptr to the
    // output.
    SQLHSTMT second = number(1);
    EXPECT_EQ(api.SQLAllocHandle(SQL_HANDLE_STMT, dbc, &second), SQL_ERROR);
    EXPECT_EQ(second, nullptr);
    SQLHDBC otherDbc = nullptr;
    // Only statements fail, and only once. The next statement allocation succeeds, which makes two
    // live statements together with SetUp's.
    EXPECT_EQ(api.SQLAllocHandle(SQL_HANDLE_DBC, env, &otherDbc), SQL_SUCCESS);
    EXPECT_EQ(api.SQLAllocHandle(SQL_HANDLE_STMT, dbc, &second), SQL_SUCCESS);
    EXPECT_NE(second, nullptr);
    EXPECT_NE(second, stmt);
    EXPECT_EQ(fake.liveHandles(SQL_HANDLE_STMT), 2);
}

TEST_F(ScriptTest, FreedAndNullHandlesAreInvalid) {
    EXPECT_EQ(api.SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    // A freed handle is no longer recognised, so freeing it again gives SQL_INVALID_HANDLE, as
    // does a null handle.
    EXPECT_EQ(api.SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_INVALID_HANDLE);
    EXPECT_EQ(api.SQLExecDirect(nullptr, text("SELECT 1"), SQL_NTS), SQL_INVALID_HANDLE);
    // A connection still connected cannot be freed; after disconnecting it can.
    EXPECT_EQ(api.SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_ERROR);
    EXPECT_EQ(api.SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(api.SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(fake.liveHandles(SQL_HANDLE_DBC), 0);
}

TEST_F(ScriptTest, DisconnectFreesTheStatementsOfTheConnection) {
    // Disconnecting frees every statement of the connection, so SetUp's stmt becomes invalid.
    EXPECT_EQ(api.SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(fake.liveHandles(SQL_HANDLE_STMT), 0);
    EXPECT_EQ(api.SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_INVALID_HANDLE);
}

} // namespace
