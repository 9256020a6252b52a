/*
 * Holds the single shared State and carries the scripted answers into calls. Each entry point
 * builds a Call, which holds the state mutex for the whole call and logs "function(arguments)".
 * handle() finds the live handle and clears its posted diagnostics. proceed() takes the answer
 * from the first matching rule, else from the function's default, else SQL_SUCCESS, and result()
 * returns that answer unless the work itself ended differently. reset returns every field to its
 * starting values, including a few fixed info answers.
 */
#include "State.h"

#include "TextOut.h"

namespace fakeodbc {

State& state() {
    // A function-local static is built once, on first use, and its constructor runs reset.
    static State instance;
    return instance;
}

void State::reset() {
    // Waiting executions are woken before the handles are released, so no waiter is left blocked
    // on a statement that is being dropped.
    releaseExecutions();
    log.clear();
    defaults.clear();
    rules.clear();
    info.clear();
    // Width 2 or 4 marks a numeric answer of that size, and width 0 marks a text answer.
    info[SQL_FILE_USAGE] = {2, SQL_FILE_NOT_SUPPORTED, {}};
    info[SQL_CATALOG_LOCATION] = {2, SQL_CL_START, {}};
    info[SQL_CATALOG_NAME_SEPARATOR] = {0, 0, "."};
    info[SQL_GETDATA_EXTENSIONS] = {
        4, SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BLOCK | SQL_GD_BOUND, {}};
    stmtAttrReadBack.clear();
    driverConnectOutput.reset();
    dataSources.clear();
    diagnostics.clear();
    results.clear();
    execDelayMs = 0;
    cancelCount = 0;
    singleRead = false;
    handles.releaseAll();
}

SQLRETURN State::answerFor(const std::string& function, const std::string& line) {
    // Rules are tried in the order they were added, and the first match wins. A rule with
    // remaining 0 or below is never used up (-1 means for ever).
    for (auto it = rules.begin(); it != rules.end(); ++it) {
        if (!matches(line, it->pattern, it->prefix)) {
            continue;
        }
        SQLRETURN code = it->code;
        if (it->remaining > 0 && --it->remaining == 0) {
            // erase invalidates `it`, so the code was saved first and the function returns at
            // once.
            rules.erase(it);
        }
        return code;
    }
    auto found = defaults.find(function);
    return found == defaults.end() ? SQL_SUCCESS : found->second;
}

std::optional<ResultSet> State::resultFor(const std::string& sql) {
    // Result sets for a text come before the one for any text.
    for (bool anyText : {false, true}) {
        for (auto it = results.begin(); it != results.end(); ++it) {
            // The first pass (anyText false) skips any-text entries and tries the texts; the
            // second pass skips every text entry, so a matching text always wins over a catch-all.
            if (it->sql.has_value() == anyText ||
                (it->sql && !matches(sql, *it->sql, it->prefix))) {
                continue;
            }
            // The result is copied, so each execution gets its own rows while the scripted entry
            // stays for later uses.
            ResultSet found = it->result;
            if (it->remaining > 0 && --it->remaining == 0) {
                results.erase(it);
            }
            return found;
        }
    }
    return std::nullopt;
}

void State::releaseExecutions() {
    for (Handle* handle : handles.executing()) {
        // Setting released makes the wait predicate in each waiting execution true; notify_all
        // then wakes them to check it.
        handle->released = true;
    }
    wake.notify_all();
}

Call::Call(const char* function, const std::string& arguments)
    : state_(fakeodbc::state()), lock_(state_.mutex), function_(function),
      line_(function_ + "(" + arguments + ")") {
    state_.log.push_back(line_);
}

Handle* Call::handle(void* address, SQLSMALLINT type) {
    Handle* found = state_.handles.find(address, type);
    if (found != nullptr) {
        found->posted.clear();
    }
    return found;
}

Handle* Call::diagHandle(void* address, SQLSMALLINT type) {
    return state_.handles.find(address, type);
}

bool Call::proceed() {
    code_ = state_.answerFor(function_, line_);
    // SQL_SUCCEEDED accepts SQL_SUCCESS and SQL_SUCCESS_WITH_INFO; the code is kept for result().
    return SQL_SUCCEEDED(code_);
}

SQLRETURN Call::result(SQLRETURN natural) const {
    // Only a SQL_SUCCESS from the work defers to the script. For example, a scripted
    // SQL_SUCCESS_WITH_INFO plus natural SQL_SUCCESS gives SQL_SUCCESS_WITH_INFO, and any natural
    // SQL_NO_DATA gives SQL_NO_DATA.
    return natural == SQL_SUCCESS ? code_ : natural;
}

std::string args(std::initializer_list<long long> numbers) {
    std::string out;
    for (long long number : numbers) {
        // args({3, -1}) gives "3,-1"; an empty list gives "".
        out += (out.empty() ? "" : ",") + std::to_string(number);
    }
    return out;
}

SQLRETURN scriptedOnly(const char* function, const std::string& arguments, void* address,
                       SQLSMALLINT type) {
    Call call(function, arguments);
    if (call.handle(address, type) == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    // The boolean is ignored because no work follows; the scripted code is the whole answer.
    call.proceed();
    return call.result();
}

} // namespace fakeodbc
