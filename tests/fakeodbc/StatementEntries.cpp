// Entry points of statements: attributes, execution, closing and cancelling.
#include "EntryPoints.h"
#include "State.h"
#include "TextOut.h"

#include <chrono>
#include <cstdint>
#include <cstring>

using namespace fakeodbc;

namespace {

// Waits out the scripted execution delay without holding the state lock.
// False when SQLCancel ended the wait.
bool waitOutDelay(Call& call, Handle* stmt) {
    // A delay of 0 returns at once, a negative delay waits until a cancel or release, and a
    // positive delay waits that many milliseconds at most. The condition variable unlocks the
    // call's lock while waiting, so SQLCancel can run meanwhile on another thread.
    State& state = call.state();
    if (state.execDelayMs == 0) {
        return true;
    }
    // The flags are reset before waiting so that an earlier cancel cannot end this wait;
    // `executing` lets SQLCancel and releaseExecutions find this statement.
    stmt->executing = true;
    stmt->cancelled = false;
    stmt->released = false;
    auto ended = [stmt] { return stmt->cancelled || stmt->released; };
    if (state.execDelayMs < 0) {
        state.wake.wait(call.lock(), ended);
    } else {
        state.wake.wait_for(call.lock(), std::chrono::milliseconds(state.execDelayMs), ended);
    }
    // The flag is read before all flags are reset. A timeout or a release counts as not cancelled,
    // so only SQLCancel makes the execution fail.
    bool cancelled = stmt->cancelled;
    stmt->executing = stmt->cancelled = stmt->released = false;
    return !cancelled;
}

// Runs `sql` on a statement: the scripted answer, the delay, then the result
// set that the text opens.
SQLRETURN execute(Call& call, Handle* stmt, const std::string& sql) {
    // A scripted success with a cursor still open fails before any delay. A scripted failure still
    // waits out the delay, so cancelling it behaves like cancelling a real execution.
    bool ok = call.proceed();
    if (ok && stmt->cursor) {
        return SQL_ERROR; // a cursor is still open
    }
    // A cancel posts HY008 and answers SQL_ERROR, whatever the scripted code was.
    if (!waitOutDelay(call, stmt)) {
        stmt->posted.push_back({SQL_HANDLE_STMT, "HY008", 0, "Operation canceled", {}});
        return SQL_ERROR;
    }
    if (!ok) {
        return call.result();
    }
    // Only a scripted success opens a cursor. When no scripted result fits the text, the statement
    // stays without a cursor and still returns the scripted code.
    if (auto result = call.state().resultFor(sql)) {
        stmt->cursor.emplace(std::move(*result));
    }
    return call.result();
}

} // namespace

extern "C" {

SQLRETURN SQLGetStmtAttr(SQLHSTMT h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                         SQLINTEGER*) {
    Call call("SQLGetStmtAttr", args({attribute}));
    Handle* stmt = call.handle(h, SQL_HANDLE_STMT);
    if (stmt == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    if (!call.proceed()) {
        return call.result();
    }
    const auto& scripted = call.state().stmtAttrReadBack;
    auto found = scripted.find(attribute);
    // A read-back entry overrides the answer for this attribute on every statement; otherwise the
    // value last stored by SQLSetStmtAttr on this statement is returned.
    SQLULEN answer = found != scripted.end() ? found->second : stmt->attributes[attribute];
    if (value != nullptr) {
        // Written as SQLULEN, as drivers do for these attributes on 64-bit.
        std::memcpy(value, &answer, sizeof answer);
    }
    return call.result();
}

SQLRETURN SQLSetStmtAttr(SQLHSTMT h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
    // Integer attributes arrive in the pointer argument itself, so the pointer bits are the value;
    // the log line reads "attribute,value".
    auto number = static_cast<SQLULEN>(reinterpret_cast<std::uintptr_t>(value));
    Call call("SQLSetStmtAttr",
              std::to_string(attribute) + "," + std::to_string(static_cast<long long>(number)));
    Handle* stmt = call.handle(h, SQL_HANDLE_STMT);
    if (stmt == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    if (!call.proceed()) {
        return call.result();
    }
    stmt->attributes[attribute] = number;
    return call.result();
}

SQLRETURN SQLTables(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                    SQLCHAR*, SQLSMALLINT) {
    // The catalog functions only check the handle and answer as scripted; none of them opens a
    // cursor.
    return scriptedOnly("SQLTables", "", h, SQL_HANDLE_STMT);
}

SQLRETURN SQLStatistics(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                        SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT) {
    return scriptedOnly("SQLStatistics", "", h, SQL_HANDLE_STMT);
}

SQLRETURN SQLPrimaryKeys(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                         SQLSMALLINT) {
    return scriptedOnly("SQLPrimaryKeys", "", h, SQL_HANDLE_STMT);
}

SQLRETURN SQLForeignKeys(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                         SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                         SQLSMALLINT) {
    return scriptedOnly("SQLForeignKeys", "", h, SQL_HANDLE_STMT);
}

SQLRETURN SQLColumns(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                     SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
    return scriptedOnly("SQLColumns", "", h, SQL_HANDLE_STMT);
}

SQLRETURN SQLSpecialColumns(SQLHSTMT h, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                            SQLCHAR*, SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT) {
    return scriptedOnly("SQLSpecialColumns", "", h, SQL_HANDLE_STMT);
}

SQLRETURN SQLExecDirect(SQLHSTMT h, SQLCHAR* text, SQLINTEGER length) {
    // The text is read before the Call so that the log line can carry it quoted, with escaped
    // control bytes.
    std::string sql = inputText(text, length);
    Call call("SQLExecDirect", quoted(sql));
    Handle* stmt = call.handle(h, SQL_HANDLE_STMT);
    if (stmt == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    return execute(call, stmt, sql);
}

SQLRETURN SQLPrepare(SQLHSTMT h, SQLCHAR* text, SQLINTEGER length) {
    std::string sql = inputText(text, length);
    Call call("SQLPrepare", quoted(sql));
    Handle* stmt = call.handle(h, SQL_HANDLE_STMT);
    if (stmt == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    // The text is kept only after a scripted success; after a failed prepare, SQLExecute runs the
    // text of an earlier prepare, or an empty one.
    if (call.proceed()) {
        stmt->prepared = sql;
    }
    return call.result();
}

SQLRETURN SQLExecute(SQLHSTMT h) {
    Call call("SQLExecute", "");
    Handle* stmt = call.handle(h, SQL_HANDLE_STMT);
    if (stmt == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    // The prepared text goes through the same path as SQLExecDirect, so result sets matching that
    // text apply here too.
    return execute(call, stmt, stmt->prepared);
}

SQLRETURN SQLBindParameter(SQLHSTMT h, SQLUSMALLINT number, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT,
                           SQLULEN, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) {
    return scriptedOnly("SQLBindParameter", args({number}), h, SQL_HANDLE_STMT);
}

SQLRETURN SQLPutData(SQLHSTMT h, SQLPOINTER, SQLLEN length) {
    return scriptedOnly("SQLPutData", args({length}), h, SQL_HANDLE_STMT);
}

SQLRETURN SQLCloseCursor(SQLHSTMT h) {
    Call call("SQLCloseCursor", "");
    Handle* stmt = call.handle(h, SQL_HANDLE_STMT);
    if (stmt == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    if (!call.proceed()) {
        return call.result();
    }
    // Closing with no open cursor fails here, unlike SQLFreeStmt with SQL_CLOSE, which succeeds
    // either way.
    if (!stmt->cursor) {
        return SQL_ERROR; // no cursor open
    }
    stmt->cursor.reset();
    return call.result();
}

SQLRETURN SQLFreeStmt(SQLHSTMT h, SQLUSMALLINT option) {
    Call call("SQLFreeStmt", args({option}));
    Handle* stmt = call.handle(h, SQL_HANDLE_STMT);
    if (stmt == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    if (!call.proceed()) {
        return call.result();
    }
    switch (option) {
    case SQL_CLOSE:
        stmt->cursor.reset();
        break;
    case SQL_UNBIND:
        stmt->bindings.clear();
        break;
    // Nothing is stored for parameters, so there is nothing to reset.
    case SQL_RESET_PARAMS:
        break;
    case SQL_DROP:
        // The handle is released here, so stmt must not be used after this.
        call.state().handles.release(stmt);
        break;
    default:
        return SQL_ERROR;
    }
    return call.result();
}

SQLRETURN SQLCancel(SQLHSTMT h) {
    Call call("SQLCancel", "");
    Handle* stmt = call.handle(h, SQL_HANDLE_STMT);
    if (stmt == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    // Counted before the scripted answer, so cancels answered with a scripted failure are counted
    // too.
    ++call.state().cancelCount;
    if (!call.proceed()) {
        return call.result();
    }
    // Only an execution that is waiting is signalled; cancelling an idle statement only returns
    // the scripted code. notify_all wakes every waiter, and each one checks its own flags.
    if (stmt->executing) {
        stmt->cancelled = true;
        call.state().wake.notify_all();
    }
    return call.result();
}

} // extern "C"
