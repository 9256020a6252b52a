// Fake ODBC handles: distinct, non-null addresses of records that hold what
// the fake keeps per environment, connection and statement.
#pragma once

#include "ResultSet.h"
#include "odbc/ODBCDef.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace fakeodbc {

struct DiagRecord {
    SQLSMALLINT handleType = 0; // 0: any
    std::string state;
    SQLINTEGER nativeError = 0;
    std::string message;
    std::string fieldMessage;
};

struct Handle {
    SQLSMALLINT type = 0;
    Handle* parent = nullptr;
    // Environment: position of the SQLDataSources enumeration.
    std::size_t nextDataSource = 0;
    // Connection
    bool connected = false;
    // Statement
    std::map<SQLINTEGER, SQLULEN> attributes;
    std::optional<Cursor> cursor;
    std::map<SQLUSMALLINT, Binding> bindings;
    std::string prepared;
    bool executing = false;
    bool cancelled = false;
    bool released = false;
    // Records posted by the last call on this handle (a cancelled execution).
    std::vector<DiagRecord> posted;
};

// Owns every handle ever allocated. Freed handles stay in memory so that a
// stale handle is recognised as invalid instead of matching a new one.
class HandleTable {
public:
    Handle* allocate(SQLSMALLINT type, Handle* parent);
    // The live handle of `type` at `address`, or null.
    Handle* find(void* address, SQLSMALLINT type) const;
    // Frees the handle and, for a connection, its statements.
    void release(Handle* handle);
    // Frees the statements of a connection.
    void releaseChildren(Handle* parent);
    bool hasChildren(const Handle* parent) const;
    int liveCount(SQLSMALLINT type) const;
    // Frees every handle (after a reset no old handle is valid).
    void releaseAll() { live_.clear(); }
    // Every live statement that waits in SQLExecDirect.
    std::vector<Handle*> executing() const;

private:
    std::vector<std::unique_ptr<Handle>> all_;
    std::unordered_set<Handle*> live_;
};

} // namespace fakeodbc
