// Scripted result sets and the cursor that a statement moves through them:
// column descriptions, fetching into bound buffers and reading with
// SQLGetData.
#pragma once

#include "odbc/ODBCDef.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fakeodbc {

struct Column {
    std::string name;
    SQLSMALLINT conciseType = SQL_CHAR;
    SQLLEN displaySize = 0;
};

using Value = std::optional<std::string>; // nullopt is an SQL NULL
using Row = std::vector<Value>;

struct ResultSet {
    std::vector<Column> columns;
    std::vector<Row> rows;
};

// A buffer given to SQLBindCol.
struct Binding {
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLPOINTER target = nullptr;
    SQLLEN bufferLength = 0;
    SQLLEN* indicator = nullptr;
};

// An open result set with its current position.
class Cursor {
public:
    explicit Cursor(ResultSet result) : result_(std::move(result)) {}

    SQLSMALLINT columnCount() const { return static_cast<SQLSMALLINT>(result_.columns.size()); }
    // Column `number` counted from 1, or null when there is none.
    const Column* column(SQLUSMALLINT number) const;
    bool onRow() const;

    // Moves as SQLFetchScroll does; SQL_NO_DATA when the new position is
    // before the first or after the last row.
    SQLRETURN move(SQLSMALLINT orientation, SQLLEN offset);
    // Copies the current row into the bound buffers.
    SQLRETURN fill(const std::map<SQLUSMALLINT, Binding>& bindings) const;
    // SQLGetData of the current row. With singleRead, a column read before in
    // this row answers SQL_NO_DATA.
    SQLRETURN getData(SQLUSMALLINT number, const Binding& into, bool singleRead);
    // Forgets which columns were read (SQLSetPos refresh).
    void refresh() { read_.clear(); }

private:
    // The value of column `number` in the current row; a row scripted with
    // fewer values than columns reads NULL in the missing ones.
    const Value& cell(SQLUSMALLINT number) const;

    ResultSet result_;
    long position_ = -1; // -1 before the first row, rows.size() after the last
    std::set<SQLUSMALLINT> read_;
};

// Writes one value into a C buffer as SQLBindCol/SQLGetData describe:
// SQL_C_CHAR cut to the buffer with its NUL, SQL_C_LONG converted to a 32-bit
// integer; the indicator gets the full length or SQL_NULL_DATA, and a NULL
// leaves the buffer untouched.
SQLRETURN writeValue(const Value& value, const Binding& into);

} // namespace fakeodbc
