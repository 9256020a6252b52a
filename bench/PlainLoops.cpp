/*
 * Times plain ODBC loops that do the daemon's database work directly, and watches the queue while
 * the daemon sweeps. TPlainSession uses the layer's TODBC only to connect, then hands out raw
 * statement handles that Execute, QueryFirstRow and ColumnText drive with driver manager calls
 * alone. Each timed loop starts its clock after connecting, so connection time stays out of the
 * figures.
 */
#include "PlainLoops.h"

#include "odbc/ODBC.h"

#include <chrono>
#include <stdexcept>

namespace {

using TClock = std::chrono::steady_clock;

SQLCHAR* Text(const std::string& sql) {
    // The ODBC parameter is a non-const SQLCHAR pointer, hence the casts; the string must outlive
    // the call.
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str()));
}

// A connection of the layer (for connecting only) and raw statement handles.
class TPlainSession {
public:
    TPlainSession(const TDbTarget& target, bool manualCommit) {
        if (!Connection.Connect(target.Dsn, target.User, target.Password, "", manualCommit, "", ""))
            throw std::runtime_error("cannot connect to " + target.Describe());
    }
    // Runs before Connection is destroyed, so every statement handle is freed while its connection
    // is still open.
    ~TPlainSession() {
        for (SQLHSTMT handle : Handles)
            OdbcApi::SQLFreeHandle(SQL_HANDLE_STMT, handle);
    }
    SQLHSTMT NewStatement() {
        SQLHANDLE handle = nullptr;
        if (!SQL_SUCCEEDED(
                OdbcApi::SQLAllocHandle(SQL_HANDLE_STMT, Connection.ConnectionHandle(), &handle)))
            throw std::runtime_error("cannot allocate a statement");
        Handles.push_back(handle);
        return handle;
    }
    void AutoCommit(bool on) {
        OdbcApi::SQLSetConnectAttr(
            Connection.ConnectionHandle(), SQL_ATTR_AUTOCOMMIT,
            reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
    }
    void Commit() {
        OdbcApi::SQLEndTran(SQL_HANDLE_DBC, Connection.ConnectionHandle(), SQL_COMMIT);
    }

    TODBC Connection;

private:
    std::vector<SQLHSTMT> Handles;
};

void Execute(SQLHSTMT handle, const std::string& sql) {
    // Closes any cursor the previous statement left open on this handle, so one handle can be
    // reused call after call.
    OdbcApi::SQLFreeStmt(handle, SQL_CLOSE);
    if (!SQL_SUCCEEDED(OdbcApi::SQLExecDirect(handle, Text(sql), SQL_NTS)))
        throw std::runtime_error("failed: " + sql);
}

// Executes a query and reads the named column positions of its first row.
bool QueryFirstRow(SQLHSTMT handle, const std::string& sql, std::initializer_list<int> columns) {
    Execute(handle, sql);
    // False when the query yields no row, which is what Holds relies on.
    if (!SQL_SUCCEEDED(OdbcApi::SQLFetch(handle)))
        return false;
    char buffer[256];
    SQLLEN length = 0;
    // The values all land in one buffer and are thrown away: the reads are made only to cost what
    // the daemon's reads cost.
    for (int column : columns)
        OdbcApi::SQLGetData(handle, static_cast<SQLUSMALLINT>(column), SQL_C_CHAR, buffer,
                            sizeof buffer, &length);
    return true;
}

std::string ColumnText(SQLHSTMT handle, int column) {
    char buffer[1024];
    SQLLEN length = 0;
    if (!SQL_SUCCEEDED(OdbcApi::SQLGetData(handle, static_cast<SQLUSMALLINT>(column), SQL_C_CHAR,
                                           buffer, sizeof buffer, &length)) ||
        length < 0)
        return "";
    return buffer;
}

} // namespace

class TQueueCounter::TSession : public TPlainSession {
public:
    using TPlainSession::TPlainSession;
};

// Session is declared before Handle, so it exists when Handle is taken from it; false opens the
// connection in autocommit, so each probe runs as its own transaction.
TQueueCounter::TQueueCounter(const TDbTarget& target)
    : Session(std::make_unique<TSession>(target, false)), Handle(Session->NewStatement()) {}

// Defaulted here, where TSession is complete, because unique_ptr must see the full type to destroy
// it.
TQueueCounter::~TQueueCounter() = default;

long TQueueCounter::Count() {
    if (!QueryFirstRow(Handle, "SELECT count(*) FROM futurecard", {}))
        throw std::runtime_error("cannot count the queue");
    return std::stol(ColumnText(Handle, 1));
}

long TQueueCounter::LastId() {
    if (!QueryFirstRow(Handle, "SELECT max(id) FROM futurecard", {}))
        throw std::runtime_error("cannot read the last queue id");
    const std::string text = ColumnText(Handle, 1);
    // max(id) over an empty table is NULL, which ColumnText reads as an empty text, hence 0.
    return text.empty() ? 0 : std::stol(text);
}

bool TQueueCounter::Holds(long id) {
    return QueryFirstRow(Handle, "SELECT id FROM futurecard WHERE id = " + std::to_string(id), {});
}

double PlainImportSeconds(const TDbTarget& target, const std::vector<std::string>& inserts) {
    TPlainSession session(target, true);
    SQLHSTMT handle = session.NewStatement();
    const auto start = TClock::now();
    for (const std::string& sql : inserts)
        Execute(handle, sql);
    session.Commit();
    return std::chrono::duration<double>(TClock::now() - start).count();
}

void ExecuteAll(const TDbTarget& target, const std::vector<std::string>& texts) {
    TPlainSession session(target, true);
    SQLHSTMT handle = session.NewStatement();
    for (const std::string& sql : texts)
        Execute(handle, sql);
    session.Commit();
}

double PlainSweepSeconds(const TDbTarget& target, const std::map<int, std::string>& cardInserts) {
    // Autocommit, with three handles so the queue cursor stays open while the lookups and writes
    // run on the other two.
    TPlainSession session(target, false);
    SQLHSTMT queue = session.NewStatement();
    SQLHSTMT lookup = session.NewStatement();
    SQLHSTMT write = session.NewStatement();
    const auto start = TClock::now();
    Execute(queue, "SELECT * FROM futurecard");
    SQLSMALLINT columns = 0;
    OdbcApi::SQLNumResultCols(queue, &columns);
    while (SQL_SUCCEEDED(OdbcApi::SQLFetch(queue))) {
        // futurecard: id first, number third; every column read, as the daemon does.
        const std::string id = ColumnText(queue, 1);
        const std::string number = ColumnText(queue, 3);
        // The remaining columns from the fourth on are read and dropped.
        for (int c = 4; c <= columns; ++c)
            ColumnText(queue, c);
        QueryFirstRow(lookup, "SELECT * FROM card WHERE number = " + number, {2, 4, 5});
        QueryFirstRow(lookup, "SELECT * FROM card_type WHERE Upper(name) = 'DEBIT'", {1, 3, 4, 5});
        QueryFirstRow(lookup, "SELECT id FROM cardpool WHERE name = 'North wing'", {1});
        // Autocommit is off only around the insert and the delete, so the two commit together, and
        // back on for the next row's reads.
        session.AutoCommit(false);
        // at throws std::out_of_range for a queued number that has no card text in the map.
        Execute(write, cardInserts.at(std::stoi(number)));
        Execute(write, "DELETE FROM futurecard WHERE id = " + id);
        session.Commit();
        session.AutoCommit(true);
    }
    return std::chrono::duration<double>(TClock::now() - start).count();
}
