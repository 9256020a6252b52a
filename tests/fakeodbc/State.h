// The fake's whole state, guarded by one mutex, and `Call`, which every entry
// point uses to take the lock, log itself and find its scripted answer.
#pragma once

#include "Handles.h"
#include "ResultSet.h"
#include "odbc/ODBCDef.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fakeodbc {

struct ReturnRule {
    std::string pattern; // compared with the call-log line
    bool prefix = false;
    SQLRETURN code = SQL_SUCCESS;
    int remaining = 1; // -1: for ever
};

struct ScriptedResult {
    std::optional<std::string> sql; // nullopt: any text
    bool prefix = false;
    int remaining = -1;
    ResultSet result;
};

struct InfoAnswer {
    int width = 0; // 2 or 4 bytes for a number, 0 for text
    SQLUINTEGER number = 0;
    std::string text;
};

struct State {
    State() { reset(); }

    std::mutex mutex;
    std::condition_variable wake; // signalled by SQLCancel and releases

    std::vector<std::string> log;
    std::map<std::string, SQLRETURN> defaults;
    std::vector<ReturnRule> rules;
    std::map<SQLUSMALLINT, InfoAnswer> info;
    std::map<SQLINTEGER, SQLULEN> stmtAttrReadBack;
    std::optional<std::string> driverConnectOutput;
    std::vector<std::pair<std::string, std::string>> dataSources;
    std::vector<DiagRecord> diagnostics;
    std::vector<ScriptedResult> results;
    int execDelayMs = 0;
    int cancelCount = 0;
    bool singleRead = false;
    HandleTable handles;

    // Back to the state of a freshly loaded library. Caller holds the mutex.
    void reset();
    // The first rule matching `line` (used up by this call), else the
    // function's default code.
    SQLRETURN answerFor(const std::string& function, const std::string& line);
    // The result set that an execution of `sql` opens, if any.
    std::optional<ResultSet> resultFor(const std::string& sql);
    // Ends every waiting execution.
    void releaseExecutions();
};

State& state();

// One entry-point call: holds the state lock for its lifetime and has
// already appended "function(arguments)" to the call log.
class Call {
public:
    Call(const char* function, const std::string& arguments);

    State& state() { return state_; }
    std::unique_lock<std::mutex>& lock() { return lock_; }
    const std::string& line() const { return line_; }

    // The live handle of `type` at `address`, or null (the call then answers
    // SQL_INVALID_HANDLE). Clears the diagnostics posted on it.
    Handle* handle(void* address, SQLSMALLINT type);
    // The same for the diagnostic calls, which leave the posted records alone.
    Handle* diagHandle(void* address, SQLSMALLINT type);
    // Takes the scripted answer; true when it lets the call do its work
    // (SQL_SUCCESS or SQL_SUCCESS_WITH_INFO).
    bool proceed();
    // The scripted answer, unless the work itself ended in something other
    // than SQL_SUCCESS.
    SQLRETURN result(SQLRETURN natural = SQL_SUCCESS) const;

private:
    State& state_;
    std::unique_lock<std::mutex> lock_;
    std::string function_;
    std::string line_;
    SQLRETURN code_ = SQL_SUCCESS;
};

// "a,b,c" from numbers, for call-log lines.
std::string args(std::initializer_list<long long> numbers);

// A call that only checks its handle and answers as scripted (the entry
// points that the code under test never calls).
SQLRETURN scriptedOnly(const char* function, const std::string& arguments, void* address,
                       SQLSMALLINT type);

} // namespace fakeodbc
