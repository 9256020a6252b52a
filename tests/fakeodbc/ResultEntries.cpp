// Entry points that describe and read result sets.
#include "EntryPoints.h"
#include "State.h"
#include "TextOut.h"

using namespace fakeodbc;

namespace {

std::string columnArgs(SQLUSMALLINT number, const char* name, long long value, SQLLEN buflen) {
    return "col=" + std::to_string(number) + "," + name + "=" + std::to_string(value) +
           ",buflen=" + std::to_string(buflen);
}

// Moves the cursor and fills the bound buffers of the new row.
SQLRETURN fetch(const char* function, const std::string& arguments, SQLHSTMT h,
                SQLSMALLINT orientation, SQLLEN offset) {
    // Building the Call takes the state lock and appends the log line before the handle is
    // checked, so a call with a bad handle is still logged.
    Call call(function, arguments);
    Handle* stmt = call.handle(h, SQL_HANDLE_STMT);
    if (stmt == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    // A scripted failure is returned here before the cursor moves, so the position and the bound
    // buffers stay as they were.
    if (!call.proceed()) {
        return call.result();
    }
    if (!stmt->cursor) {
        return SQL_ERROR; // no result set open
    }
    // SQL_NO_DATA (moved off the rows) and SQL_ERROR (unknown orientation) go back unchanged and
    // override any scripted SQL_SUCCESS_WITH_INFO; the bound buffers are not touched.
    SQLRETURN moved = stmt->cursor->move(orientation, offset);
    if (moved != SQL_SUCCESS) {
        return moved;
    }
    // fill's code wins unless it is SQL_SUCCESS. For example, a scripted SQL_SUCCESS_WITH_INFO
    // with a clean fill answers SQL_SUCCESS_WITH_INFO, while a cut text answers
    // SQL_SUCCESS_WITH_INFO even under a scripted SQL_SUCCESS.
    return call.result(stmt->cursor->fill(stmt->bindings));
}

} // namespace

extern "C" {

// With no open cursor this answers 0 columns rather than an error.
SQLRETURN SQLNumResultCols(SQLHSTMT h, SQLSMALLINT* count) {
    Call call("SQLNumResultCols", "");
    Handle* stmt = call.handle(h, SQL_HANDLE_STMT);
    if (stmt == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    if (!call.proceed()) {
        return call.result();
    }
    if (count != nullptr) {
        *count = stmt->cursor ? stmt->cursor->columnCount() : 0;
    }
    return call.result();
}

SQLRETURN SQLFetch(SQLHSTMT h) {
    // Same as SQLFetchScroll with SQL_FETCH_NEXT, except that the log line has no arguments, so
    // rules must match "SQLFetch()".
    return fetch("SQLFetch", "", h, SQL_FETCH_NEXT, 0);
}

SQLRETURN SQLFetchScroll(SQLHSTMT h, SQLSMALLINT orientation, SQLLEN offset) {
    // The log line reads e.g. "SQLFetchScroll(1,0)", which is the text that scripted rules compare
    // against.
    return fetch("SQLFetchScroll", args({orientation, offset}), h, orientation, offset);
}

SQLRETURN SQLGetData(SQLHSTMT h, SQLUSMALLINT number, SQLSMALLINT cType, SQLPOINTER target,
                     SQLLEN bufferLength, SQLLEN* indicator) {
    Call call("SQLGetData", columnArgs(number, "ctype", cType, bufferLength));
    Handle* stmt = call.handle(h, SQL_HANDLE_STMT);
    if (stmt == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    if (!call.proceed()) {
        return call.result();
    }
    if (!stmt->cursor) {
        return SQL_ERROR;
    }
    // This Binding lives only for this call; unlike SQLBindCol, nothing is stored on the
    // statement.
    Binding into{cType, target, bufferLength, indicator};
    // singleRead is read from the shared state on each call, so a test can switch it between
    // reads.
    return call.result(stmt->cursor->getData(number, into, call.state().singleRead));
}

SQLRETURN SQLDescribeCol(SQLHSTMT h, SQLUSMALLINT number, SQLCHAR* name, SQLSMALLINT capacity,
                         SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size,
                         SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    Call call("SQLDescribeCol",
              "col=" + std::to_string(number) + ",buflen=" + std::to_string(capacity));
    Handle* stmt = call.handle(h, SQL_HANDLE_STMT);
    if (stmt == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    if (!call.proceed()) {
        return call.result();
    }
    // column() gives null for number 0 and for numbers past the last column, so both answer
    // SQL_ERROR just as a missing cursor does.
    const Column* column = stmt->cursor ? stmt->cursor->column(number) : nullptr;
    if (column == nullptr) {
        return SQL_ERROR;
    }
    if (type != nullptr) {
        *type = column->conciseType;
    }
    if (size != nullptr) {
        *size = static_cast<SQLULEN>(column->displaySize);
    }
    // Digits and nullability are fixed answers for every column: 0 and SQL_NULLABLE.
    if (digits != nullptr) {
        *digits = 0;
    }
    if (nullable != nullptr) {
        *nullable = 1; // SQL_NULLABLE
    }
    // nameLength gets the full name length even when the name is cut; a cut answers
    // SQL_SUCCESS_WITH_INFO in place of the scripted code.
    return call.result(answerText(column->name, name, capacity, nameLength));
}

SQLRETURN SQLColAttribute(SQLHSTMT h, SQLUSMALLINT number, SQLUSMALLINT field, SQLPOINTER character,
                          SQLSMALLINT capacity, SQLSMALLINT* length, SQLLEN* numeric) {
    Call call("SQLColAttribute", columnArgs(number, "field", field, capacity));
    Handle* stmt = call.handle(h, SQL_HANDLE_STMT);
    if (stmt == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    if (!call.proceed()) {
        return call.result();
    }
    const Column* column = stmt->cursor ? stmt->cursor->column(number) : nullptr;
    if (column == nullptr) {
        return SQL_ERROR;
    }
    // Only three fields are served: the name as text, and display size or concise type through
    // `numeric`; any other field is SQL_ERROR even after a scripted success.
    if (field == SQL_DESC_NAME) {
        return call.result(answerText(column->name, character, capacity, length));
    }
    if (field != SQL_DESC_DISPLAY_SIZE && field != SQL_DESC_CONCISE_TYPE) {
        return SQL_ERROR;
    }
    if (numeric != nullptr) {
        *numeric = field == SQL_DESC_DISPLAY_SIZE ? column->displaySize : column->conciseType;
    }
    return call.result();
}

SQLRETURN SQLBindCol(SQLHSTMT h, SQLUSMALLINT number, SQLSMALLINT cType, SQLPOINTER target,
                     SQLLEN bufferLength, SQLLEN* indicator) {
    Call call("SQLBindCol", columnArgs(number, "ctype", cType, bufferLength));
    Handle* stmt = call.handle(h, SQL_HANDLE_STMT);
    if (stmt == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    if (!call.proceed()) {
        return call.result();
    }
    // Column 0 is refused after the scripted answer has been taken, so a rule with a count is
    // still used up by this call.
    if (number < 1) {
        return SQL_ERROR; // bookmarks are not offered
    }
    // A null target unbinds the column; binding a number again replaces the earlier buffer. Later
    // fetches write through the stored pointers, so they must stay valid until unbound.
    if (target == nullptr) {
        stmt->bindings.erase(number);
    } else {
        stmt->bindings[number] = Binding{cType, target, bufferLength, indicator};
    }
    return call.result();
}

SQLRETURN SQLSetPos(SQLHSTMT h, SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock) {
    // Row, operation and lock are only logged. Any call made while on a row refreshes it, which
    // lets SQLGetData read the row's columns again under singleRead.
    Call call("SQLSetPos", args({static_cast<long long>(row), operation, lock}));
    Handle* stmt = call.handle(h, SQL_HANDLE_STMT);
    if (stmt == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    if (!call.proceed()) {
        return call.result();
    }
    if (!stmt->cursor || !stmt->cursor->onRow()) {
        return SQL_ERROR;
    }
    stmt->cursor->refresh();
    return call.result();
}

} // extern "C"
