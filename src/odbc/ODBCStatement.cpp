/*
 * Wraps one ODBC statement handle taken from a TODBC connection. The constructor allocates the
 * handle, optionally sets concurrency and cursor type, and registers the statement with the
 * connection; the destructor unregisters it and frees the handle. Execute closes the previous
 * cursor and forgets cached row values. It then runs the text either prepared or through
 * RunExecDirect, which hands it to an idle worker thread and pumps the event loop until a result
 * code arrives. After that it describes the columns and, for queries, fetches the first row.
 * Failures go to the connection, or, when it shows errors, the statement's diagnostic records are
 * written to standard error.
 */
#include "odbc/ODBCStatement.h"

#include "odbc/MyThread.h"
#include "odbc/ODBCBinding.h"
#include "odbc/ODBCConnection.h"
#include "odbc/ODBCDiagnostic.h"
#include "platform/EventLoop.h"
#include "platform/Text.h"

#include <chrono>
#include <iostream>
#include <stdexcept>

namespace {

// Upper bound on each wait for the worker in RunExecDirect, so events and cancel requests are
// served at least this often.
constexpr auto PollInterval = std::chrono::milliseconds(20);

} // namespace

// Walks the format once, copying characters and consuming one argument per %d or %s. The
// argument's alternative must match the letter, so FormatSql("id=%d", {5LL}) gives "id=5", while a
// string for %d throws. A lone % at the very end is copied as it stands, and arguments left over
// are ignored.
std::string FormatSql(std::string_view format, std::initializer_list<TFormatArgument> arguments) {
    std::string text;
    auto next = arguments.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size()) {
            text += format[i];
            continue;
        }
        // Any letter other than d or s after % throws as a mismatch once an argument is available,
        // or as too few arguments otherwise.
        const char placeholder = format[++i];
        if (placeholder == '%') {
            text += '%';
            continue;
        }
        if (next == arguments.end())
            throw std::invalid_argument("too few arguments for the format");
        if (placeholder == 'd' && std::holds_alternative<long long>(*next))
            text += std::to_string(std::get<long long>(*next));
        else if (placeholder == 's' && std::holds_alternative<std::string>(*next))
            text += std::get<std::string>(*next);
        else
            throw std::invalid_argument("format placeholder does not match its argument");
        ++next;
    }
    return text;
}

// Splits on single spaces only. "INSERT INTO t VALUES" gives "T"; with one blank the second word
// comes back, and with none the whole text, upper-cased.
std::string ThirdWord(const std::string& sql) {
    const size_t firstBlank = sql.find(' ');
    size_t start = 0;
    if (firstBlank != std::string::npos) {
        const size_t secondBlank = sql.find(' ', firstBlank + 1);
        start = secondBlank != std::string::npos ? secondBlank + 1 : firstBlank + 1;
    }
    std::string word = Trim(UpperCase(sql.substr(start)));
    const size_t blank = word.find(' ');
    if (blank != std::string::npos)
        word.resize(blank);
    return word;
}

TODBCStatement::TODBCStatement(TODBC& connection, bool readOnly, bool plainHandle)
    : Connection(&connection), BindColumnsFlag(connection.BindColumns()) {
    HandleAllocatedFlag = plainHandle ? AllocatePlainHandle() : AllocateCursorHandle(readOnly);
    if (connection.DatabaseKind() == dkOracle)
        ForwardOnlyFlag = BindColumnsFlag;
    // Only a statement whose handle was allocated is registered with the connection.
    if (HandleAllocatedFlag)
        connection.RegisterStatement(this);
}

TODBCStatement::~TODBCStatement() {
    // Connection is null after ReleaseFromConnection, whose FreeStatementHandle already cleared
    // the flag, so the call below then returns at once.
    if (Connection)
        Connection->UnregisterStatement(this);
    FreeStatementHandle();
}

bool TODBCStatement::AllocatePlainHandle() {
    // Without a driver manager or an open connection there is nothing to call.
    if (!Connection->Usable() || !Connection->ConnectionHandle())
        return false;
    SQLHANDLE handle = nullptr;
    const SQLRETURN code =
        OdbcApi::SQLAllocHandle(SQL_HANDLE_STMT, Connection->ConnectionHandle(), &handle);
    // A failed allocation leaves its diagnostics on the connection handle, so the connection is
    // told with SQL_HANDLE_DBC.
    if (code == SQL_ERROR)
        Connection->NoteFailure(SQL_HANDLE_DBC, Connection->ConnectionHandle());
    if (!SQL_SUCCEEDED(code))
        return false;
    // Handle is set only on success, so it stays null when allocation fails.
    Handle = handle;
    return true;
}

bool TODBCStatement::AllocateCursorHandle(bool readOnly) {
    if (!AllocatePlainHandle())
        return false;
    // Attribute failures here are only reported; the handle is kept and the method still returns
    // true.
    CheckStatementResult(SetConcurrency(readOnly));
    // Forward-only only when the last call in SetCursorType was refused outright;
    // SQL_SUCCESS_WITH_INFO still counts as scrollable.
    ForwardOnlyFlag = SetCursorType() == SQL_ERROR;
    CheckStatementResult(
        OdbcApi::SQLSetStmtAttr(Handle, SQL_ATTR_MAX_ROWS, AsAttributeValue(0), 0));
    return true;
}

SQLRETURN TODBCStatement::SetConcurrency(bool readOnly) {
    auto set = [this](SQLULEN value) {
        return OdbcApi::SQLSetStmtAttr(Handle, SQL_ATTR_CONCURRENCY, AsAttributeValue(value), 0);
    };
    // A writable statement tries row versions, then values, then locking. When all three are
    // refused, SQL_SUCCESS is returned, so nothing is printed and the driver's default stays.
    if (readOnly)
        return set(SQL_CONCUR_READ_ONLY);
    // Fall back only on a plain refusal; any other failure ends the chain.
    SQLRETURN code = set(SQL_CONCUR_ROWVER);
    if (code == SQL_ERROR)
        code = set(SQL_CONCUR_VALUES);
    if (code == SQL_ERROR)
        code = set(SQL_CONCUR_LOCK);
    return code == SQL_ERROR ? SQL_SUCCESS : code;
}

// Returns the code of the last call made, which decides ForwardOnly.
SQLRETURN TODBCStatement::SetCursorType() {
    auto set = [this](SQLULEN value) {
        const SQLRETURN code =
            OdbcApi::SQLSetStmtAttr(Handle, SQL_ATTR_CURSOR_TYPE, AsAttributeValue(value), 0);
        CheckStatementResult(code);
        return code;
    };
    // A dynamic cursor is asked for first; databases other than Oracle and MySQL keep that outcome
    // as the result.
    SQLRETURN code = set(SQL_CURSOR_DYNAMIC);
    const TDatabaseKind kind = Connection->DatabaseKind();
    if (kind != dkOracle && kind != dkMySQL)
        return code;
    // Drivers write an SQLULEN here whatever length is announced.
    SQLULEN granted = 0;
    code = OdbcApi::SQLGetStmtAttr(Handle, SQL_ATTR_CURSOR_TYPE, &granted, SQL_IS_INTEGER, nullptr);
    CheckStatementResult(code);
    // Oracle may grant keyset-driven and MySQL static instead of dynamic; then the cursor is set
    // forward-only, and that call's code becomes the result.
    if ((kind == dkOracle && granted == SQL_CURSOR_KEYSET_DRIVEN) ||
        (kind == dkMySQL && granted == SQL_CURSOR_STATIC))
        code = set(SQL_CURSOR_FORWARD_ONLY);
    return code;
}

// True for a successful non-query, for SELECT ... INTO and for a query whose first row was
// fetched. SQL_NO_DATA is true only for DELETE and UPDATE, which report it when no row matched.
bool TODBCStatement::Execute(const std::string& sql, bool forceFetch, bool prepared) {
    if (!HandleAllocatedFlag)
        return false;
    // DescribeColumns frees the bound buffers and rebinds all but long text,
    // so in bound mode a prepared execution must not keep the old bindings
    // either: the driver would write into freed memory.
    if (!prepared || BindColumnsFlag)
        OdbcApi::SQLFreeStmt(Handle, SQL_UNBIND);
    // The previous result's cursor must be closed before the handle executes again; the outcome is
    // only reported.
    CheckStatementResult(OdbcApi::SQLFreeStmt(Handle, SQL_CLOSE));
    // Values kept from the previous result must not answer for this one.
    ForgetRowValues();
    // A prepared run ignores sql and executes on this thread; only direct execution goes through
    // the worker.
    const std::int32_t code = prepared ? OdbcApi::SQLExecute(Handle) : RunExecDirect(Handle, sql);
    EofFlag = false;
    // The first six characters decide the kind: "select * from t" gives "SELECT". Text with
    // leading blanks yields a cut word such as "SELE" and is treated as a non-query.
    const std::string leadingWord = Trim(UpperCase(sql.substr(0, 6)));
    if (SQL_SUCCEEDED(code)) {
        // Columns are described before the fetch so that, in bound mode, buffers exist for the
        // row.
        DescribeColumns();
        if (leadingWord != "SELECT" && !forceFetch)
            return true;
        // SELECT ... INTO produces no result set to fetch from.
        if (ThirdWord(sql) == "INTO")
            return true;
        // forceFetch lets text not starting with SELECT still load a first row.
        const bool fetched = Fetch(fdNext, 1);
        EofFlag = !fetched;
        return fetched;
    }
    if (code == SQL_NO_DATA) {
        EofFlag = true;
        return leadingWord == "DELETE" || leadingWord == "UPDATE";
    }
    if (code == SQL_ERROR)
        Connection->NoteFailure(SQL_HANDLE_STMT, Handle);
    return false;
}

bool TODBCStatement::ExecuteFmt(std::string_view format,
                                std::initializer_list<TFormatArgument> arguments) {
    std::string sql;
    try {
        // A format error gives false before anything is sent; the text is always executed
        // directly, never prepared.
        sql = FormatSql(format, arguments);
    } catch (const std::invalid_argument&) {
        return false;
    }
    return Execute(sql, false, false);
}

std::int32_t TODBCStatement::RunExecDirect(SQLHSTMT handle, const std::string& sql) {
    // The worker stores its result code in cell, which lives on this stack, and the loop runs
    // until that code differs from ExecutionPending. A cancel request left over from an earlier
    // execution must not cancel this one.
    CancelRequested = false;
    std::atomic<std::int32_t> cell{ExecutionPending};
    ExecutingFlag = true;
    TMyThread& worker = Connection->IdleWorker();
    worker.Start(&cell, handle, sql);
    while (cell.load() == ExecutionPending) {
        // Wakes as soon as the worker has stored its code, at the latest after 20 ms.
        worker.WaitForResult(PollInterval);
        // Events handled here may call back into this statement; ExecutingFlag tells them an
        // execution is under way, and CancelRequested set meanwhile sends SQLCancel on each round
        // until the code arrives.
        ProcessMessages();
        if (CancelRequested)
            OdbcApi::SQLCancel(handle);
    }
    ExecutingFlag = false;
    // Waits until the worker reports it has finished, so cell outlives the worker's use of it and
    // the worker is idle again.
    while (!worker.WaitForResult(PollInterval)) {
    }
    return cell.load();
}

bool TODBCStatement::Fetch(std::uint8_t direction, std::int32_t offset) {
    if (!HandleAllocatedFlag)
        return false;
    // Cached values and bound buffer contents are cleared before moving, so nothing of the
    // previous row survives even a failed fetch.
    ForgetRowValues();
    if (BindColumnsFlag)
        ClearBuffers();
    // A forward-only cursor moves to the next row whatever is asked.
    SQLRETURN code;
    switch (ForwardOnlyFlag ? std::uint8_t{fdNext} : direction) {
    case fdNext:
        code = OdbcApi::SQLFetch(Handle);
        break;
    case fdFirst:
        code = OdbcApi::SQLFetchScroll(Handle, SQL_FETCH_FIRST, 0);
        break;
    case fdLast:
        code = OdbcApi::SQLFetchScroll(Handle, SQL_FETCH_LAST, 0);
        break;
    case fdPrior:
        code = OdbcApi::SQLFetchScroll(Handle, SQL_FETCH_PRIOR, 0);
        break;
    case fdAbsolute:
        code = OdbcApi::SQLFetchScroll(Handle, SQL_FETCH_ABSOLUTE, offset);
        break;
    case fdRelative:
        code = OdbcApi::SQLFetchScroll(Handle, SQL_FETCH_RELATIVE, offset);
        break;
    default:
        // An unknown direction returns false without any driver call.
        return false;
    }
    if (code == SQL_ERROR)
        Connection->NoteFailure(SQL_HANDLE_STMT, Handle);
    // SQL_NO_DATA past the last row gives false without noting a failure.
    return SQL_SUCCEEDED(code);
}

void TODBCStatement::ResetStatement() {
    // Closes the cursor, then drops column and parameter bindings; each result is only reported.
    CheckStatementResult(OdbcApi::SQLFreeStmt(Handle, SQL_CLOSE));
    CheckStatementResult(OdbcApi::SQLFreeStmt(Handle, SQL_UNBIND));
    CheckStatementResult(OdbcApi::SQLFreeStmt(Handle, SQL_RESET_PARAMS));
}

void TODBCStatement::FreeStatementHandle() {
    // The flag check makes a second call, as from the destructor after ReleaseFromConnection, do
    // nothing.
    if (!HandleAllocatedFlag)
        return;
    // Any running execution is cancelled before the handle is reset and freed.
    CheckStatementResult(OdbcApi::SQLCancel(Handle));
    ResetStatement();
    CheckStatementResult(OdbcApi::SQLFreeHandle(SQL_HANDLE_STMT, Handle));
    HandleAllocatedFlag = false;
    Handle = nullptr;
    // Without a handle there is no current row: field reads find no column
    // and so make no call.
    ColumnList.Clear();
    RowValues.clear();
    BufferList.clear();
}

void TODBCStatement::ReleaseFromConnection() {
    // Private and reachable from TODBC as a friend; afterwards the destructor skips unregistering.
    FreeStatementHandle();
    Connection = nullptr;
}

void TODBCStatement::CheckStatementResult(SQLRETURN code) {
    // Silent without a connection, with ShowErrors off, or on success including
    // SQL_SUCCESS_WITH_INFO. Otherwise every diagnostic record is printed, from 1 until
    // StatementDiagnostic returns false.
    if (!Connection || !Connection->ShowErrors || SQL_SUCCEEDED(code))
        return;
    std::string text;
    for (int record = 1; StatementDiagnostic(record, text); ++record)
        std::cerr << "Stmt Error: " << text << std::endl;
}

bool TODBCStatement::StatementDiagnostic(int recordNumber, std::string& text) {
    return ReadDiagnostic(SQL_HANDLE_STMT, Handle, recordNumber, text);
}
