/*
 * Opens and closes one ODBC connection on an environment set to ODBC 3 behaviour, and keeps the
 * driver facts that statements read from it. Connect tries SQLConnect when a data source name is
 * given and otherwise, or when that fails, SQLDriverConnect with the text from
 * BuildConnectionString. It then sets the database kind from the connection info with any password
 * value removed, and reads driver capabilities with SQLGetInfo. The arguments are kept so that
 * Reconnect can repeat the connect after a rollback and a disconnect. Statements register raw
 * pointers in reusable slots that Disconnect empties, and execution workers are made on demand and
 * live until destruction.
 */
#include "odbc/ODBCConnection.h"

#include "odbc/MyThread.h"
#include "odbc/ODBCDiagnostic.h"
#include "odbc/ODBCStatement.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace {

// Sizes the buffers for the completed connection string and the data source description; the calls
// get one byte less, so the last zeroed byte always ends the text.
constexpr int InfoBufferSize = 1024;

// ODBC's narrow functions take input strings as non-const SQLCHAR*, so the const is cast away; the
// pointer is valid only while `text` lives unchanged.
SQLCHAR* AsSqlText(const std::string& text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
}

// The keyword that names the database in a connection string for this driver.
std::string DatabaseKeyword(const std::string& driverName) {
    // Matching is on lower-case substrings, and the Oracle test runs first, so a driver name
    // holding both words gets DBQ.
    const std::string lower = LowerCase(driverName);
    if (lower.find("oracle") != std::string::npos)
        return "DBQ";
    if (lower.find("foxpro") != std::string::npos)
        return "SourceDB";
    return "Database";
}

// The connection text without the value of its PWD or PASSWORD pair. A value
// in braces may hold ";" and ends at the closing brace ("}}" stands for "}").
std::string WithoutPassword(const std::string& text) {
    // Walks the text pair by pair; for example "DSN=x;PWD={a;b}}c};UID=u" becomes "DSN=x;;UID=u;".
    std::string kept;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t equals = text.find('=', pos);
        const size_t semicolon = text.find(';', pos);
        // A segment with no "=" before its ";", or none at all, is copied unchanged together with
        // its separator.
        if (equals == std::string::npos || (semicolon != std::string::npos && semicolon < equals)) {
            const size_t end = semicolon == std::string::npos ? text.size() : semicolon + 1;
            kept += text.substr(pos, end - pos);
            pos = end;
            continue;
        }
        size_t end = equals + 1;
        // A braced value is scanned to its closing brace; "}}" is stepped over as one escaped
        // brace, so a ";" inside the braces does not end the pair.
        if (end < text.size() && text[end] == '{') {
            for (++end; end < text.size(); ++end) {
                if (text[end] == '}' && end + 1 < text.size() && text[end + 1] == '}')
                    ++end;
                else if (text[end] == '}')
                    break;
            }
        }
        // The pair ends at the first ";" after the value; std::min turns npos into the end of the
        // text.
        end = std::min(text.find(';', end), text.size());
        // The key is trimmed and upper-cased first, so " pwd " and "Password" are dropped too.
        const std::string key = UpperCase(Trim(text.substr(pos, equals - pos)));
        if (key != "PWD" && key != "PASSWORD")
            kept += text.substr(pos, end - pos);
        // The ";" is added even for a dropped pair and after the last pair, which leaves the ";;"
        // and the trailing ";" of the example above.
        kept += ';';
        pos = end + 1;
    }
    return kept;
}

} // namespace

// For example, with text "DSN=a", name "UID" and value "u", the text becomes "DSN=a;UID=u".
void AppendConnectionPair(std::string& text, const std::string& name, const std::string& value) {
    if (value.empty())
        return;
    if (!text.empty())
        text += ';';
    text += name + "=" + value;
}

// Without a bound library, or when an ODBC call fails, EnvironmentHandle stays null, so Usable()
// is false and every Connect returns false. The ODBC version attribute has to be set before any
// connection handle is allocated on the environment.
TODBC::TODBC() {
    if (!Library.IsBound())
        return;
    SQLHANDLE environment = nullptr;
    if (!SQL_SUCCEEDED(OdbcApi::SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &environment)))
        return;
    if (!SQL_SUCCEEDED(OdbcApi::SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION,
                                              AsAttributeValue(SQL_OV_ODBC3), 0))) {
        OdbcApi::SQLFreeHandle(SQL_HANDLE_ENV, environment);
        return;
    }
    EnvironmentHandle = environment;
}

// Pending work is committed and the connection closed before the workers go, and the environment
// is freed last because the connection handle was allocated from it.
TODBC::~TODBC() {
    EndTransaction(true);
    Disconnect();
    Workers.clear();
    if (EnvironmentHandle)
        OdbcApi::SQLFreeHandle(SQL_HANDLE_ENV, EnvironmentHandle);
}

// For example, user "u", password "p", database "db" and driver "MySQL ODBC" give "DRIVER={MySQL
// ODBC};Database=db;UID=u;PWD=p".
std::string TODBC::BuildConnectionString(const std::string& dataSourceName,
                                         const std::string& userName, const std::string& password,
                                         const std::string& database, const std::string& driverName,
                                         const std::string& options) {
    std::string text;
    AppendConnectionPair(text, "DSN", dataSourceName);
    // The braced value is never empty, so this pair is always present, as "DRIVER={}" for an empty
    // driver name.
    AppendConnectionPair(text, "DRIVER", "{" + driverName + "}");
    AppendConnectionPair(text, DatabaseKeyword(driverName), database);
    AppendConnectionPair(text, "UID", userName);
    AppendConnectionPair(text, "PWD", password);
    // Options go in as given rather than through AppendConnectionPair, so they may hold several
    // pairs of their own.
    if (!options.empty()) {
        if (!text.empty())
            text += ';';
        text += options;
    }
    return text;
}

bool TODBC::Connect(const std::string& dataSourceName, const std::string& userName,
                    const std::string& password, const std::string& database, bool manualCommit,
                    const std::string& driverName, const std::string& options) {
    // Returns true without recording the new arguments and without touching the open connection.
    if (IsConnected)
        return true;
    // Recorded before the Usable check, so Reconnect can try again even when this attempt fails.
    LastConnect = TConnectArguments{dataSourceName, userName,   password, database,
                                    manualCommit,   driverName, options};
    if (!Usable())
        return false;
    if (!SQL_SUCCEEDED(OdbcApi::SQLAllocHandle(SQL_HANDLE_DBC, EnvironmentHandle, &DbcHandle))) {
        // Reset so that later code does not see a handle the failed allocation may have left.
        DbcHandle = nullptr;
        return false;
    }
    // Runs before the connect call because ODBC takes SQL_ATTR_ODBC_CURSORS only before
    // connecting; a refused attribute is reported but does not stop the connect.
    SetConnectionAttributes(database, manualCommit);

    // Starting from SQL_ERROR sends an empty data source name straight to SQLDriverConnect.
    SQLRETURN code = SQL_ERROR;
    if (!dataSourceName.empty())
        code = OdbcApi::SQLConnect(DbcHandle, AsSqlText(dataSourceName), SQL_NTS,
                                   AsSqlText(userName), SQL_NTS, AsSqlText(password), SQL_NTS);
    if (!SQL_SUCCEEDED(code)) {
        const std::string connectionString = BuildConnectionString(
            dataSourceName, userName, password, database, driverName, options);
        char completed[InfoBufferSize] = {};
        SQLSMALLINT completedLength = 0;
        code = OdbcApi::SQLDriverConnect(DbcHandle, nullptr, AsSqlText(connectionString), SQL_NTS,
                                         reinterpret_cast<SQLCHAR*>(completed), InfoBufferSize - 1,
                                         &completedLength, SQL_DRIVER_NOPROMPT);
        // The driver may report a length longer than what fit in the buffer, so the smaller of
        // that length and the text actually held is kept, and a negative length counts as 0.
        const size_t held = strnlen(completed, InfoBufferSize - 1);
        Info.assign(completed, std::min<size_t>(std::max<SQLSMALLINT>(completedLength, 0), held));
    } else {
        char buffer[InfoBufferSize] = {};
        // The copy leaves room for the terminator. FindDataSourceDriver puts the driver
        // description in its place, and when the name is not listed Info is the name itself.
        dataSourceName.copy(buffer, InfoBufferSize - 1);
        FindDataSourceDriver(buffer);
        Info = buffer;
    }
    if (!SQL_SUCCEEDED(code)) {
        // The diagnostics live on the connection handle, so they are read before it is freed.
        ReportConnectionError(code);
        FreeConnectionHandle();
        return false;
    }
    // The password's text must not decide the kind: one holding "oracle" would
    // turn off the backslash escaping that MySQL needs.
    DetectDatabaseKind(WithoutPassword(Info));
    ReadDriverFacts();
    IsConnected = true;
    IsLost = false;
    return true;
}

void TODBC::SetConnectionAttributes(const std::string& database, bool manualCommit) {
    if (!database.empty())
        ReportConnectionError(OdbcApi::SQLSetConnectAttr(DbcHandle, SQL_ATTR_CURRENT_CATALOG,
                                                         AsSqlText(database), SQL_NTS));
    if (manualCommit)
        ReportConnectionError(OdbcApi::SQLSetConnectAttr(
            DbcHandle, SQL_ATTR_AUTOCOMMIT, AsAttributeValue(SQL_AUTOCOMMIT_OFF), SQL_IS_INTEGER));
    ReportConnectionError(OdbcApi::SQLSetConnectAttr(
        DbcHandle, SQL_ATTR_ODBC_CURSORS, AsAttributeValue(SQL_CUR_USE_IF_NEEDED), SQL_IS_INTEGER));
}

// A failed call leaves a variable at 0. So FileUsage keeps its value for results above
// SQL_FILE_CATALOG, CatalogAtStart becomes true, and BindColumns becomes true.
void TODBC::ReadDriverFacts() {
    SQLUSMALLINT fileUsage = 0;
    ReportConnectionError(OdbcApi::SQLGetInfo(DbcHandle, SQL_FILE_USAGE, &fileUsage, 2, nullptr));
    if (fileUsage <= SQL_FILE_CATALOG)
        FileUsageValue = static_cast<std::uint8_t>(fileUsage);

    SQLUSMALLINT catalogLocation = 0;
    ReportConnectionError(
        OdbcApi::SQLGetInfo(DbcHandle, SQL_CATALOG_LOCATION, &catalogLocation, 2, nullptr));
    CatalogAtStartFlag = catalogLocation != SQL_CL_END;

    char separator[5] = {};
    ReportConnectionError(
        OdbcApi::SQLGetInfo(DbcHandle, SQL_CATALOG_NAME_SEPARATOR, separator, 5, nullptr));
    // strnlen is bounded by the buffer size, so a separator that fills all five bytes without a
    // terminator is still read safely.
    CatalogSeparatorText.assign(separator, strnlen(separator, sizeof separator));

    SQLUINTEGER getDataExtensions = 0;
    ReportConnectionError(
        OdbcApi::SQLGetInfo(DbcHandle, SQL_GETDATA_EXTENSIONS, &getDataExtensions, 4, nullptr));
    const SQLUINTEGER anyColumnAnyOrder = SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER;
    // Binding is used unless SQLGetData may read any column in any order; a driver reporting only
    // SQL_GD_ANY_COLUMN gets BindColumns true.
    BindColumnsFlag = (getDataExtensions & anyColumnAnyOrder) != anyColumnAnyOrder;
}

// The first rule in table order wins, and text matching none of them leaves Kind unchanged.
void TODBC::DetectDatabaseKind(const std::string& text) {
    static const struct {
        const char* Substring;
        TDatabaseKind Kind;
    } Rules[] = {
        {"oracle", dkOracle},
        {"firebird", dkFirebird},
        {"mysql", dkMySQL},
        // MariaDB speaks MySQL's dialect, backslash escapes included.
        {"mariadb", dkMySQL},
        {"foxpro", dkFoxPro},
        {"dbf", dkFoxPro},
        {"access", dkAccess},
    };
    const std::string lower = LowerCase(text);
    for (const auto& rule : Rules) {
        if (lower.find(rule.Substring) != std::string::npos) {
            Kind = rule.Kind;
            return;
        }
    }
}

// `buffer` holds the data source name on entry and must hold 255 bytes. Sources are listed from
// SQL_FETCH_FIRST onward until a call fails, which SQL_NO_DATA after the last one does. Names are
// compared exactly, case included.
void TODBC::FindDataSourceDriver(char* buffer) {
    const std::string wanted = buffer;
    SQLCHAR name[255];
    SQLCHAR description[255];
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (true) {
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT descriptionLength = 0;
        name[0] = description[0] = 0;
        if (!SQL_SUCCEEDED(OdbcApi::SQLDataSources(EnvironmentHandle, direction, name, sizeof name,
                                                   &nameLength, description, sizeof description,
                                                   &descriptionLength)))
            return;
        direction = SQL_FETCH_NEXT;
        // A negative length counts as 0, and one longer than the buffer is cut to the buffer size.
        const size_t length = std::min<size_t>(std::max<SQLSMALLINT>(nameLength, 0), sizeof name);
        if (std::string(reinterpret_cast<char*>(name), length) == wanted) {
            const char* text = reinterpret_cast<char*>(description);
            const size_t descriptionSize = strnlen(text, sizeof description - 1);
            std::memcpy(buffer, text, descriptionSize);
            buffer[descriptionSize] = '\0';
            return;
        }
    }
}

bool TODBC::EndTransaction(bool commit) {
    if (!IsConnected)
        return true;
    const SQLRETURN code =
        OdbcApi::SQLEndTran(SQL_HANDLE_DBC, DbcHandle, commit ? SQL_COMMIT : SQL_ROLLBACK);
    // Only SQL_ERROR is checked for a lost connection; SQL_SUCCESS_WITH_INFO counts as success.
    if (code == SQL_ERROR)
        NoteFailure(SQL_HANDLE_DBC, DbcHandle);
    return SQL_SUCCEEDED(code);
}

bool TODBC::SetAutoCommit(bool on) {
    if (!IsConnected)
        return false;
    const SQLRETURN code = OdbcApi::SQLSetConnectAttr(
        DbcHandle, SQL_ATTR_AUTOCOMMIT,
        AsAttributeValue(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), SQL_IS_INTEGER);
    ReportConnectionError(code);
    return SQL_SUCCEEDED(code);
}

void TODBC::Disconnect() {
    // Statements stay owned by whoever created them; the connection only takes
    // their handles away, so a later free of such a statement is harmless.
    for (TODBCStatement*& statement : StatementSlots) {
        // The slot is emptied before ReleaseFromConnection runs, so the statement is no longer in
        // the registry during that call. Statements are released even when not connected.
        if (statement) {
            TODBCStatement* released = statement;
            statement = nullptr;
            released->ReleaseFromConnection();
        }
    }
    if (!IsConnected)
        return;
    // In manual-commit mode ODBC refuses SQLDisconnect while a transaction is open, so the
    // transaction is ended first.
    EndTransaction(true);
    OdbcApi::SQLDisconnect(DbcHandle);
    FreeConnectionHandle();
    IsConnected = false;
}

bool TODBC::Reconnect() {
    if (!LastConnect)
        return false;
    // Work a lost connection left pending is incomplete: it must not be
    // committed by the disconnect, should the server still hold it.
    EndTransaction(false);
    Disconnect();
    // A copy is needed because Connect assigns LastConnect, which would overwrite the strings that
    // references into it point at.
    const TConnectArguments arguments = *LastConnect;
    return Connect(arguments.DataSourceName, arguments.UserName, arguments.Password,
                   arguments.Database, arguments.ManualCommit, arguments.DriverName,
                   arguments.Options);
}

void TODBC::NoteFailure(SQLSMALLINT handleType, SQLHANDLE handle) {
    // Only connection-loss diagnostics set the flag; other failures leave it as it was.
    if (DiagnosticsSayConnectionGone(handleType, handle))
        IsLost = true;
}

void TODBC::FreeConnectionHandle() {
    OdbcApi::SQLFreeHandle(SQL_HANDLE_DBC, DbcHandle);
    DbcHandle = nullptr;
}

void TODBC::ReportConnectionError(SQLRETURN code) {
    if (!ShowErrors || SQL_SUCCEEDED(code))
        return;
    std::string text;
    // Reads records from 1 upward until ConnectionDiagnostic returns false, printing one line per
    // record.
    for (int record = 1; ConnectionDiagnostic(record, text); ++record)
        std::cerr << "ODBC Error: " << text << std::endl;
}

bool TODBC::ConnectionDiagnostic(int recordNumber, std::string& text) {
    return ReadDiagnostic(SQL_HANDLE_DBC, DbcHandle, recordNumber, text);
}

void TODBC::RegisterStatement(TODBCStatement* statement) {
    // The first empty slot is reused, so the vector never shrinks and a registered statement keeps
    // its position.
    auto freeSlot = std::find(StatementSlots.begin(), StatementSlots.end(), nullptr);
    if (freeSlot != StatementSlots.end())
        *freeSlot = statement;
    else
        StatementSlots.push_back(statement);
}

void TODBC::UnregisterStatement(TODBCStatement* statement) {
    // A pointer that is not registered is ignored.
    auto slot = std::find(StatementSlots.begin(), StatementSlots.end(), statement);
    if (slot != StatementSlots.end())
        *slot = nullptr;
}

TMyThread& TODBC::IdleWorker() {
    // An execution started from code that runs while another one waits (event
    // loop messages) gets a worker of its own.
    for (auto& worker : Workers)
        if (!worker->Busy())
            return *worker;
    // A new worker is added only when all existing ones are busy, and it stays in Workers until
    // the destructor.
    Workers.push_back(std::make_unique<TMyThread>());
    return *Workers.back();
}
