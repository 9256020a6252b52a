// The FakeOdbc_ control functions: tests script the fake and read its log.
#include "FakeOdbcControl.h"
#include "State.h"
#include "TextOut.h"

using namespace fakeodbc;

namespace {

// A null pointer becomes an empty string, so std::string is never built from null and every caller
// can pass optional texts straight through.
std::string text(const char* value) {
    return value == nullptr ? std::string() : std::string(value);
}

// A count of 0 adds no rule at all, so the call does nothing. Any other count, -1 included, is
// stored as given together with the pattern, the prefix flag and the code.
void addRule(std::string pattern, bool prefix, int code, int times) {
    if (times == 0) {
        return;
    }
    std::lock_guard lock(state().mutex);
    state().rules.push_back({std::move(pattern), prefix, static_cast<SQLRETURN>(code), times});
}

// The result set that FakeOdbc_AddColumn/AddRow fill: the one started last,
// or a new one for any text.
ResultSet& currentResult() {
    // The caller must already hold state().mutex, because this touches results without locking.
    // When no result set has been started yet, a catch-all set is created here: its key is
    // nullopt, it is not prefix-matched and its count is -1.
    auto& results = state().results;
    if (results.empty()) {
        results.push_back({std::nullopt, false, -1, {}});
    }
    return results.back().result;
}

} // namespace

extern "C" {

void FakeOdbc_Reset(void) {
    std::lock_guard lock(state().mutex);
    state().reset();
}

const char* FakeOdbc_CallLog(void) {
    // The buffer is thread_local, so the returned pointer stays valid until this same thread calls
    // again, and other threads never overwrite it. An empty log yields an empty text.
    thread_local std::string snapshot;
    std::lock_guard lock(state().mutex);
    snapshot.clear();
    for (const std::string& line : state().log) {
        snapshot += line + "\n";
    }
    return snapshot.c_str();
}

void FakeOdbc_ClearCallLog(void) {
    std::lock_guard lock(state().mutex);
    state().log.clear();
}

void FakeOdbc_SetDefaultReturn(const char* function, int code) {
    std::lock_guard lock(state().mutex);
    // The entry is keyed by function name, so setting the same name again replaces the earlier
    // code.
    state().defaults[text(function)] = static_cast<SQLRETURN>(code);
}

void FakeOdbc_ScriptReturn(const char* function, int code) {
    // A prefix match on "Name(" catches every call of that function and only that function. For
    // example "SQLFetch" becomes "SQLFetch(", which does not match a line starting
    // "SQLFetchScroll(".
    addRule(text(function) + "(", true, code, 1);
}

void FakeOdbc_ScriptReturnFor(const char* callPattern, int code, int times) {
    std::string pattern = text(callPattern);
    // A trailing '*' turns on prefix matching and is dropped before comparing. For example
    // "SQLSetStmtAttr(7*" becomes the prefix "SQLSetStmtAttr(7", which also matches
    // "SQLSetStmtAttr(70,...)". An empty pattern stays an exact match.
    bool prefix = !pattern.empty() && pattern.back() == '*';
    if (prefix) {
        pattern.pop_back();
    }
    addRule(std::move(pattern), prefix, code, times);
}

void FakeOdbc_ScriptExec(const char* sql, int matchPrefix, int code, int times) {
    // The rule compares call-log lines, so quote the text as the log does.
    std::string line = "SQLExecDirect(" + quoted(text(sql));
    // With a prefix match the closing quote is removed, so "SELECT" matches every statement text
    // that begins with SELECT. Otherwise ")" is appended so the pattern has to equal the whole log
    // line.
    if (matchPrefix) {
        line.pop_back(); // the closing quote
    } else {
        line += ")";
    }
    addRule(std::move(line), matchPrefix != 0, code, times);
}

void FakeOdbc_SetExecDelay(int milliseconds) {
    std::lock_guard lock(state().mutex);
    state().execDelayMs = milliseconds;
}

void FakeOdbc_ReleaseExecutions(void) {
    std::lock_guard lock(state().mutex);
    state().releaseExecutions();
}

int FakeOdbc_ExecutingCount(void) {
    std::lock_guard lock(state().mutex);
    return static_cast<int>(state().handles.executing().size());
}

int FakeOdbc_CancelCount(void) {
    std::lock_guard lock(state().mutex);
    return state().cancelCount;
}

void FakeOdbc_SetInfoUShort(int infoType, unsigned value) {
    std::lock_guard lock(state().mutex);
    // The first field separates the answer kinds: 2 for a 16-bit value, 4 for a 32-bit value, and
    // 0 for text. Each setter replaces any earlier answer for that info type.
    state().info[static_cast<SQLUSMALLINT>(infoType)] = {2, value, {}};
}

void FakeOdbc_SetInfoUInt(int infoType, unsigned value) {
    std::lock_guard lock(state().mutex);
    state().info[static_cast<SQLUSMALLINT>(infoType)] = {4, value, {}};
}

void FakeOdbc_SetInfoText(int infoType, const char* value) {
    std::lock_guard lock(state().mutex);
    state().info[static_cast<SQLUSMALLINT>(infoType)] = {0, 0, text(value)};
}

void FakeOdbc_RemoveInfo(int infoType) {
    std::lock_guard lock(state().mutex);
    state().info.erase(static_cast<SQLUSMALLINT>(infoType));
}

void FakeOdbc_SetStmtAttrReadBack(int attribute, long long value) {
    std::lock_guard lock(state().mutex);
    // The value is cast to the unsigned SQLULEN, so a negative value is stored as a large unsigned
    // number.
    state().stmtAttrReadBack[attribute] = static_cast<SQLULEN>(value);
}

void FakeOdbc_SetDriverConnectOutput(const char* value) {
    std::lock_guard lock(state().mutex);
    // Null clears the optional rather than storing a text, which is different from text(), where
    // null would become an empty string.
    if (value == nullptr) {
        state().driverConnectOutput.reset();
    } else {
        state().driverConnectOutput = value;
    }
}

void FakeOdbc_AddDataSource(const char* name, const char* description) {
    std::lock_guard lock(state().mutex);
    state().dataSources.emplace_back(text(name), text(description));
}

void FakeOdbc_AddDiagRecord(int handleType, const char* sqlState, int nativeError,
                            const char* message, const char* fieldMessage) {
    std::lock_guard lock(state().mutex);
    // Null texts are stored as empty strings. An empty fieldMessage is what makes SQLGetDiagField
    // fall back to the plain message.
    state().diagnostics.push_back({static_cast<SQLSMALLINT>(handleType), text(sqlState),
                                   nativeError, text(message), text(fieldMessage)});
}

void FakeOdbc_ScriptResult(const char* sql, int matchPrefix, int times) {
    std::lock_guard lock(state().mutex);
    std::optional<std::string> key;
    if (sql != nullptr) {
        key = sql;
    }
    // Here a count of 0 is stored as 1 use, whereas addRule drops a rule with a count of 0. A null
    // sql gives a nullopt key, which stands for any text.
    state().results.push_back({key, matchPrefix != 0, times == 0 ? 1 : times, {}});
}

void FakeOdbc_AddColumn(const char* name, int conciseType, long long displaySize) {
    std::lock_guard lock(state().mutex);
    // Columns go to the set started last. If none has been started, they go to a catch-all set
    // that currentResult creates.
    currentResult().columns.push_back(
        {text(name), static_cast<SQLSMALLINT>(conciseType), static_cast<SQLLEN>(displaySize)});
}

void FakeOdbc_AddRow(int count, const char* const* values) {
    std::lock_guard lock(state().mutex);
    Row row;
    // Exactly `count` entries are read from `values`, and a null entry becomes a default Value.
    for (int i = 0; i < count; ++i) {
        row.push_back(values[i] == nullptr ? Value() : Value(values[i]));
    }
    currentResult().rows.push_back(std::move(row));
}

void FakeOdbc_SetGetDataSingleRead(int enabled) {
    std::lock_guard lock(state().mutex);
    state().singleRead = enabled != 0;
}

int FakeOdbc_LiveHandleCount(int handleType) {
    std::lock_guard lock(state().mutex);
    // Freed handles are not counted, because liveCount only looks at the live set.
    return state().handles.liveCount(static_cast<SQLSMALLINT>(handleType));
}

} // extern "C"
