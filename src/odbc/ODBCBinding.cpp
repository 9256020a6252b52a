/*
 * Defines the OdbcApi function pointers and binds them to a driver manager opened with dlopen.
 * LoadODBC resolves every name in EntryPoints into a local array first and writes the shared
 * pointers only after all of them were found, all under bindingMutex. Each successful call holds
 * its own dlopen reference, which UnloadODBC gives back; the pointers keep their values after an
 * unload. PCharToTrimmedString turns NUL-terminated driver buffers into trimmed strings.
 */
#include "odbc/ODBCBinding.h"

#include "platform/Text.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace OdbcApi {
// Namespace-scope pointers start out null and stay so until a LoadODBC succeeds.
PSQLAllocHandle SQLAllocHandle;
PSQLGetEnvAttr SQLGetEnvAttr;
PSQLSetEnvAttr SQLSetEnvAttr;
PSQLDrivers SQLDrivers;
PSQLDataSources SQLDataSources;
PSQLGetConnectAttr SQLGetConnectAttr;
PSQLSetConnectAttr SQLSetConnectAttr;
PSQLConnect SQLConnect;
PSQLDriverConnect SQLDriverConnect;
PSQLBrowseConnect SQLBrowseConnect;
PSQLGetInfo SQLGetInfo;
PSQLGetStmtAttr SQLGetStmtAttr;
PSQLSetStmtAttr SQLSetStmtAttr;
PSQLTables SQLTables;
PSQLStatistics SQLStatistics;
PSQLPrimaryKeys SQLPrimaryKeys;
PSQLForeignKeys SQLForeignKeys;
PSQLExecDirect SQLExecDirect;
PSQLPrepare SQLPrepare;
PSQLExecute SQLExecute;
PSQLEndTran SQLEndTran;
PSQLNumResultCols SQLNumResultCols;
PSQLFetch SQLFetch;
PSQLFetchScroll SQLFetchScroll;
PSQLGetData SQLGetData;
PSQLDescribeCol SQLDescribeCol;
PSQLColAttribute SQLColAttribute;
PSQLColumns SQLColumns;
PSQLSpecialColumns SQLSpecialColumns;
PSQLBindCol SQLBindCol;
PSQLBindParameter SQLBindParameter;
PSQLSetPos SQLSetPos;
PSQLPutData SQLPutData;
PSQLCloseCursor SQLCloseCursor;
PSQLDisconnect SQLDisconnect;
PSQLFreeHandle SQLFreeHandle;
PSQLFreeStmt SQLFreeStmt;
PSQLGetDiagField SQLGetDiagField;
PSQLGetDiagRec SQLGetDiagRec;
PSQLCancel SQLCancel;
} // namespace OdbcApi

namespace {

struct TEntryPoint {
    const char* Name;
    void** Pointer;
};

// The entry name is made from the same token as the pointer, so the name looked up and the pointer
// written always match.
#define ODBC_ENTRY(name)                                                                           \
    { #name, reinterpret_cast < void**>(&OdbcApi::name) }

// Resolved in this order; a missing name leaves every pointer as it was.
const TEntryPoint EntryPoints[] = {
    ODBC_ENTRY(SQLAllocHandle),    ODBC_ENTRY(SQLGetEnvAttr),     ODBC_ENTRY(SQLSetEnvAttr),
    ODBC_ENTRY(SQLDrivers),        ODBC_ENTRY(SQLDataSources),    ODBC_ENTRY(SQLGetConnectAttr),
    ODBC_ENTRY(SQLSetConnectAttr), ODBC_ENTRY(SQLConnect),        ODBC_ENTRY(SQLDriverConnect),
    ODBC_ENTRY(SQLBrowseConnect),  ODBC_ENTRY(SQLGetInfo),        ODBC_ENTRY(SQLGetStmtAttr),
    ODBC_ENTRY(SQLSetStmtAttr),    ODBC_ENTRY(SQLTables),         ODBC_ENTRY(SQLStatistics),
    ODBC_ENTRY(SQLPrimaryKeys),    ODBC_ENTRY(SQLForeignKeys),    ODBC_ENTRY(SQLExecDirect),
    ODBC_ENTRY(SQLPrepare),        ODBC_ENTRY(SQLExecute),        ODBC_ENTRY(SQLEndTran),
    ODBC_ENTRY(SQLNumResultCols),  ODBC_ENTRY(SQLFetch),          ODBC_ENTRY(SQLFetchScroll),
    ODBC_ENTRY(SQLGetData),        ODBC_ENTRY(SQLDescribeCol),    ODBC_ENTRY(SQLColAttribute),
    ODBC_ENTRY(SQLColumns),        ODBC_ENTRY(SQLSpecialColumns), ODBC_ENTRY(SQLBindCol),
    ODBC_ENTRY(SQLBindParameter),  ODBC_ENTRY(SQLSetPos),         ODBC_ENTRY(SQLPutData),
    ODBC_ENTRY(SQLCloseCursor),    ODBC_ENTRY(SQLDisconnect),     ODBC_ENTRY(SQLFreeHandle),
    ODBC_ENTRY(SQLFreeStmt),       ODBC_ENTRY(SQLGetDiagField),   ODBC_ENTRY(SQLGetDiagRec),
    ODBC_ENTRY(SQLCancel),
};

#undef ODBC_ENTRY

// Keeps the table at the 40 entry points declared in the header.
static_assert(sizeof(EntryPoints) / sizeof(EntryPoints[0]) == 40);

// Serializes loading and unloading, so two bindings never write the pointers at the same time.
std::mutex bindingMutex;

} // namespace

std::string ODBCLibraryName() {
    const char* configured = std::getenv("OSTREVIN_ODBC_LIBRARY");
    // An empty variable is treated as unset.
    return configured && *configured ? configured : "libodbc.so.2";
}

bool LoadODBC(void*& reference) {
    // Cleared before anything can fail, so every false return leaves a null reference.
    reference = nullptr;
    std::lock_guard<std::mutex> guard(bindingMutex);
    // RTLD_NOW resolves the library's own symbols at load time; RTLD_LOCAL keeps them out of the
    // global symbol scope. Opening an already loaded library returns the same handle with one more
    // reference.
    void* handle = dlopen(ODBCLibraryName().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    // All or nothing: a library that lacks a name is unloaded again, so none
    // of its addresses may reach the pointers that live connections call.
    constexpr size_t Count = sizeof(EntryPoints) / sizeof(EntryPoints[0]);
    void* addresses[Count];
    for (size_t i = 0; i < Count; ++i) {
        addresses[i] = dlsym(handle, EntryPoints[i].Name);
        if (!addresses[i]) {
            dlclose(handle);
            return false;
        }
    }
    for (size_t i = 0; i < Count; ++i) {
        // Rewriting a pointer with the address it already holds is skipped, so a
        // second binding never races with calls made through the first.
        if (*EntryPoints[i].Pointer != addresses[i])
            *EntryPoints[i].Pointer = addresses[i];
    }
    // The handle is handed out only after every pointer was written.
    reference = handle;
    return true;
}

void UnloadODBC(void* reference) {
    std::lock_guard<std::mutex> guard(bindingMutex);
    // A null reference, as left by a failed LoadODBC, is ignored.
    if (reference)
        dlclose(reference);
}

std::string PCharToTrimmedString(const char* buffer) {
    if (!buffer)
        return std::string();
    // "  DSN1 \t" becomes "DSN1"; a null buffer gives empty text.
    return Trim(std::string_view(buffer, std::strlen(buffer)));
}
