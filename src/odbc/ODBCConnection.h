// TODBC: one ODBC connection, opened by data source name or by a connection
// string it assembles, with the facts the statements and the SQL builder need.
#pragma once

#include "odbc/DatabaseKind.h"
#include "odbc/ODBCBinding.h"
#include "odbc/ODBCDef.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TODBCStatement;
class TMyThread;

// Appends ";name=value" (no ";" on an empty text); nothing for an empty value.
void AppendConnectionPair(std::string& text, const std::string& name, const std::string& value);

class TODBC {
public:
    TODBC();
    ~TODBC();
    TODBC(const TODBC&) = delete;
    TODBC& operator=(const TODBC&) = delete;

    // The value of Connected afterwards. Tries SQLConnect when a data source name
    // is given, else (or when that fails) SQLDriverConnect with the assembled string.
    bool Connect(const std::string& dataSourceName, const std::string& userName,
                 const std::string& password, const std::string& database, bool manualCommit,
                 const std::string& driverName, const std::string& options);
    // Commits (true) or rolls back; true when not connected.
    bool EndTransaction(bool commit);
    // Switches auto-commit mode; false when not connected or refused. Switching
    // it on commits an open transaction.
    bool SetAutoCommit(bool on);
    // Releases every statement still registered, commits and closes the connection.
    void Disconnect();

    bool Connected() const { return IsConnected; }
    // The driver description of the data source, or the completed connection
    // string. The latter may hold the password: never log it.
    const std::string& ConnectionInfo() const { return Info; }
    TDatabaseKind DatabaseKind() const { return Kind; }
    bool BindColumns() const { return BindColumnsFlag; }
    const std::string& CatalogSeparator() const { return CatalogSeparatorText; }
    bool CatalogAtStart() const { return CatalogAtStartFlag; }
    std::uint8_t FileUsage() const { return FileUsageValue; }
    bool Usable() const { return EnvironmentHandle != nullptr; }
    SQLHENV Environment() const { return EnvironmentHandle; }
    SQLHDBC ConnectionHandle() const { return DbcHandle; }
    const std::vector<TODBCStatement*>& Statements() const { return StatementSlots; }

    // Diagnostics of failed calls go to standard error when set.
    bool ShowErrors = false;
    // Describe result columns with SQLDescribeCol instead of SQLColAttribute.
    bool UseDescribeCol = false;

    // The connection is gone: a statement, a fetch or a transaction end on it
    // failed with a diagnostic that says so. Cleared by a successful connect.
    bool Lost() const { return IsLost; }
    // Connects again with the arguments of the last Connect, after freeing the
    // old handles: statements still registered lose theirs, as with Disconnect,
    // but what was pending is rolled back, never committed. False when there
    // was no Connect before or the connect fails (Lost then stays as it was).
    bool Reconnect();

    // Text of the connection string that Connect would pass to SQLDriverConnect.
    static std::string
    BuildConnectionString(const std::string& dataSourceName, const std::string& userName,
                          const std::string& password, const std::string& database,
                          const std::string& driverName, const std::string& options);

private:
    friend class TODBCStatement;

    void DetectDatabaseKind(const std::string& text);
    void FindDataSourceDriver(char* buffer);
    void ReportConnectionError(SQLRETURN code);
    bool ConnectionDiagnostic(int recordNumber, std::string& text);
    void SetConnectionAttributes(const std::string& database, bool manualCommit);
    void ReadDriverFacts();
    void FreeConnectionHandle();

    // After a call on `handle` failed with SQL_ERROR: marks the connection lost
    // when the call's diagnostics say it is gone.
    void NoteFailure(SQLSMALLINT handleType, SQLHANDLE handle);

    // Statement registry and the execution workers, used by TODBCStatement.
    void RegisterStatement(TODBCStatement* statement);
    void UnregisterStatement(TODBCStatement* statement);
    TMyThread& IdleWorker();

    TODBCLibraryReference Library;
    SQLHENV EnvironmentHandle = nullptr;
    SQLHDBC DbcHandle = nullptr;
    std::string CatalogSeparatorText;
    bool CatalogAtStartFlag = true;
    std::uint8_t FileUsageValue = 0;
    bool BindColumnsFlag = true;
    std::vector<TODBCStatement*> StatementSlots;
    bool IsConnected = false;
    std::string Info;
    TDatabaseKind Kind = dkUnknown;
    std::vector<std::unique_ptr<TMyThread>> Workers;

    // The arguments of the last Connect, for Reconnect. The password stays in
    // memory only.
    struct TConnectArguments {
        std::string DataSourceName, UserName, Password, Database;
        bool ManualCommit = false;
        std::string DriverName, Options;
    };
    std::optional<TConnectArguments> LastConnect;
    bool IsLost = false;
};
