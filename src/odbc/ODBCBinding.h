// Run-time binding of the ODBC driver manager: the library is opened with
// dlopen and the 40 entry points are resolved by name into the pointers below.
// Every ODBC call of this layer goes through them.
#pragma once

#include "odbc/ODBCDef.h"

#include <string>

namespace OdbcApi {
extern PSQLAllocHandle SQLAllocHandle;
extern PSQLGetEnvAttr SQLGetEnvAttr;
extern PSQLSetEnvAttr SQLSetEnvAttr;
extern PSQLDrivers SQLDrivers;
extern PSQLDataSources SQLDataSources;
extern PSQLGetConnectAttr SQLGetConnectAttr;
extern PSQLSetConnectAttr SQLSetConnectAttr;
extern PSQLConnect SQLConnect;
extern PSQLDriverConnect SQLDriverConnect;
extern PSQLBrowseConnect SQLBrowseConnect;
extern PSQLGetInfo SQLGetInfo;
extern PSQLGetStmtAttr SQLGetStmtAttr;
extern PSQLSetStmtAttr SQLSetStmtAttr;
extern PSQLTables SQLTables;
extern PSQLStatistics SQLStatistics;
extern PSQLPrimaryKeys SQLPrimaryKeys;
extern PSQLForeignKeys SQLForeignKeys;
extern PSQLExecDirect SQLExecDirect;
extern PSQLPrepare SQLPrepare;
extern PSQLExecute SQLExecute;
extern PSQLEndTran SQLEndTran;
extern PSQLNumResultCols SQLNumResultCols;
extern PSQLFetch SQLFetch;
extern PSQLFetchScroll SQLFetchScroll;
extern PSQLGetData SQLGetData;
extern PSQLDescribeCol SQLDescribeCol;
extern PSQLColAttribute SQLColAttribute;
extern PSQLColumns SQLColumns;
extern PSQLSpecialColumns SQLSpecialColumns;
extern PSQLBindCol SQLBindCol;
extern PSQLBindParameter SQLBindParameter;
extern PSQLSetPos SQLSetPos;
extern PSQLPutData SQLPutData;
extern PSQLCloseCursor SQLCloseCursor;
extern PSQLDisconnect SQLDisconnect;
extern PSQLFreeHandle SQLFreeHandle;
extern PSQLFreeStmt SQLFreeStmt;
extern PSQLGetDiagField SQLGetDiagField;
extern PSQLGetDiagRec SQLGetDiagRec;
extern PSQLCancel SQLCancel;
} // namespace OdbcApi

// The driver manager's file name: $OSTREVIN_ODBC_LIBRARY, else libodbc.so.2.
std::string ODBCLibraryName();

// Opens the driver manager and resolves all 40 entry points. True only when
// every name was found; then `reference` holds one load reference of the
// library, given back with UnloadODBC. On false no reference is held and no
// pointer has changed.
bool LoadODBC(void*& reference);
void UnloadODBC(void* reference);

// One load reference of the driver manager, bound on construction and dropped
// on destruction.
class TODBCLibraryReference {
public:
    TODBCLibraryReference() : Bound(LoadODBC(Handle)) {}
    ~TODBCLibraryReference() {
        if (Bound)
            UnloadODBC(Handle);
    }
    TODBCLibraryReference(const TODBCLibraryReference&) = delete;
    TODBCLibraryReference& operator=(const TODBCLibraryReference&) = delete;
    bool IsBound() const { return Bound; }

private:
    void* Handle = nullptr;
    bool Bound;
};

// An integer attribute value in the pointer argument of the Set...Attr calls.
inline SQLPOINTER AsAttributeValue(SQLULEN value) {
    return reinterpret_cast<SQLPOINTER>(value);
}

// The bytes up to the first NUL, without leading and trailing characters whose
// code is 32 or less.
std::string PCharToTrimmedString(const char* buffer);
