// The fake's entry points resolved by name through ODBCDef.h's pointer
// types, as the ODBC layer binds them, plus helpers that open handles.
#pragma once

#include "fakeodbc/FakeOdbc.h"
#include "odbc/ODBCDef.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// The 40 entry points in binding order.
#define ODBC_ENTRY_POINTS(X)                                                                       \
    X(SQLAllocHandle)                                                                              \
    X(SQLGetEnvAttr)                                                                               \
    X(SQLSetEnvAttr)                                                                               \
    X(SQLDrivers)                                                                                  \
    X(SQLDataSources)                                                                              \
    X(SQLGetConnectAttr)                                                                           \
    X(SQLSetConnectAttr)                                                                           \
    X(SQLConnect)                                                                                  \
    X(SQLDriverConnect)                                                                            \
    X(SQLBrowseConnect)                                                                            \
    X(SQLGetInfo)                                                                                  \
    X(SQLGetStmtAttr)                                                                              \
    X(SQLSetStmtAttr)                                                                              \
    X(SQLTables)                                                                                   \
    X(SQLStatistics)                                                                               \
    X(SQLPrimaryKeys)                                                                              \
    X(SQLForeignKeys)                                                                              \
    X(SQLExecDirect)                                                                               \
    X(SQLPrepare)                                                                                  \
    X(SQLExecute)                                                                                  \
    X(SQLEndTran)                                                                                  \
    X(SQLNumResultCols)                                                                            \
    X(SQLFetch)                                                                                    \
    X(SQLFetchScroll)                                                                              \
    X(SQLGetData)                                                                                  \
    X(SQLDescribeCol)                                                                              \
    X(SQLColAttribute)                                                                             \
    X(SQLColumns)                                                                                  \
    X(SQLSpecialColumns)                                                                           \
    X(SQLBindCol)                                                                                  \
    X(SQLBindParameter)                                                                            \
    X(SQLSetPos)                                                                                   \
    X(SQLPutData)                                                                                  \
    X(SQLCloseCursor)                                                                              \
    X(SQLDisconnect)                                                                               \
    X(SQLFreeHandle)                                                                               \
    X(SQLFreeStmt)                                                                                 \
    X(SQLGetDiagField)                                                                             \
    X(SQLGetDiagRec)                                                                               \
    X(SQLCancel)

// Holds one function pointer per entry point. Each member is typed by ODBCDef.h's P-prefixed
// pointer type and named after its function, so tests write api.SQLFetch(...) the way the ODBC
// layer calls it.
struct OdbcApi {
// For SQLFetch this expands to PSQLFetch SQLFetch = nullptr, so every member starts null until the
// constructor resolves it.
#define ODBC_POINTER(name) P##name name = nullptr;
    ODBC_ENTRY_POINTS(ODBC_POINTER)
#undef ODBC_POINTER

    explicit OdbcApi(const fakeodbc::FakeOdbc& fake) {
// Resolves every member in binding order through fake.entry, which is templated on the member's
// pointer type and given the stringized name.
#define ODBC_RESOLVE(name) name = fake.entry<P##name>(#name);
        ODBC_ENTRY_POINTS(ODBC_RESOLVE)
#undef ODBC_RESOLVE
    }
};

// Loads the fake, resets it and opens an environment, a connected connection
// and a statement; the call log is cleared afterwards.
class FakeOdbcTest : public ::testing::Test {
protected:
    // Order matters. reset comes first so no state from an earlier test remains. Each handle is
    // allocated from its parent: environment, then connection, then statement. The log is cleared
    // last so tests see only their own calls, which is why they index calls() from zero.
    void SetUp() override {
        fake.reset();
        // An ASSERT in SetUp ends the test before its body when a step fails, so test bodies may
        // assume all three handles are open.
        ASSERT_EQ(api.SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        ASSERT_EQ(api.SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        // Connecting here gives the tests a connected connection, which the disconnect and
        // free-handle tests rely on.
        ASSERT_EQ(api.SQLDriverConnect(dbc, nullptr, text("DSN=x"), SQL_NTS, nullptr, 0, nullptr,
                                       SQL_DRIVER_NOPROMPT),
                  SQL_SUCCESS);
        ASSERT_EQ(api.SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        fake.clearLog();
    }

    // Casts away const because the ODBC signatures take SQLCHAR*. Pass the result only where the
    // fake reads, since string literals must not be written.
    static SQLCHAR* text(const char* value) {
        return reinterpret_cast<SQLCHAR*>(const_cast<char*>(value));
    }
    // ODBC passes integer attribute values inside the SQLPOINTER argument, and this widens the
    // integer into that pointer; for example, number(3) gives the concurrency value 3.
    static SQLPOINTER number(std::intptr_t value) { return reinterpret_cast<SQLPOINTER>(value); }

    // With SQL_NTS, the length comes from the terminating NUL of sql.
    SQLRETURN exec(const char* sql) { return api.SQLExecDirect(stmt, text(sql), SQL_NTS); }

    // Members are built in declaration order, and api's constructor resolves its pointers from
    // fake, so fake must stay declared before api.
    fakeodbc::FakeOdbc fake;
    OdbcApi api{fake};
    // All three start null, and SetUp fills them through the out-parameters of SQLAllocHandle.
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
};
