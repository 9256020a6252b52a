/*
 * Carries scripted values into caller buffers and moves a cursor through a scripted result set.
 * The cursor keeps the rows, a position from -1 (before the first row) to rows.size() (after the
 * last), and the set of columns read in the current row. move changes the position and forgets the
 * reads. fill writes every bound column of the row, and getData writes one column and can refuse a
 * second read of it. Both go through writeValue, which handles NULL, SQL_C_LONG (through
 * textToLong) and SQL_C_CHAR (through answerText).
 */
#include "ResultSet.h"

#include "TextOut.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace fakeodbc {
namespace {

// Reads a text as a 32-bit integer; a fraction is dropped (with info), as a
// driver converting 12.50 to SQL_C_LONG does.
SQLRETURN textToLong(const std::string& text, std::int32_t& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // Cleared first so that an ERANGE seen below comes from this strtod and not from an earlier
    // call.
    errno = 0;
    double number = std::strtod(begin, &end);
    // Trailing spaces are accepted ("42  "); strtod itself skips leading whitespace. Any other
    // trailing byte, as in "4x", leaves *end non-NUL and fails below.
    while (end != begin && *end == ' ') {
        ++end;
    }
    // end == begin covers both the empty text and text with no number at its front.
    if (end == begin || *end != '\0' || errno == ERANGE) {
        return SQL_ERROR;
    }
    // Truncates toward zero: "12.50" gives 12 and "-12.5" gives -12, both with info, while "12.0"
    // gives 12 with plain success.
    double whole = std::trunc(number);
    if (whole < INT32_MIN || whole > INT32_MAX) {
        return SQL_ERROR;
    }
    out = static_cast<std::int32_t>(whole);
    return whole == number ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}

void setIndicator(SQLLEN* indicator, SQLLEN value) {
    if (indicator != nullptr) {
        *indicator = value;
    }
}

} // namespace

SQLRETURN writeValue(const Value& value, const Binding& into) {
    // A NULL gives SQL_NULL_DATA for every C type, even one rejected below, and leaves the target
    // buffer untouched.
    if (!value) {
        setIndicator(into.indicator, SQL_NULL_DATA);
        return SQL_SUCCESS;
    }
    if (into.cType == SQL_C_LONG) {
        std::int32_t number = 0;
        SQLRETURN code = textToLong(*value, number);
        // With a null target the text is still checked and its code returned, but the indicator is
        // left unset.
        if (code != SQL_ERROR && into.target != nullptr) {
            std::memcpy(into.target, &number, sizeof number);
            setIndicator(into.indicator, sizeof number);
        }
        return code;
    }
    if (into.cType != SQL_C_CHAR) {
        return SQL_ERROR;
    }
    return answerText(*value, into.target, into.bufferLength, into.indicator);
}

const Column* Cursor::column(SQLUSMALLINT number) const {
    // Numbers count from 1; 0 and any number past the last column give null.
    if (number < 1 || number > result_.columns.size()) {
        return nullptr;
    }
    return &result_.columns[number - 1];
}

const Value& Cursor::cell(SQLUSMALLINT number) const {
    // This static NULL is returned by reference for columns that a short row lacks. Callers must
    // check onRow and the column range first, because row[number - 1] is unchecked.
    static const Value null;
    const Row& row = result_.rows[static_cast<std::size_t>(position_)];
    return number <= row.size() ? row[number - 1] : null;
}

bool Cursor::onRow() const {
    return position_ >= 0 && position_ < static_cast<long>(result_.rows.size());
}

SQLRETURN Cursor::move(SQLSMALLINT orientation, SQLLEN offset) {
    long count = static_cast<long>(result_.rows.size());
    long target = position_;
    switch (orientation) {
    case SQL_FETCH_NEXT:
        target = position_ + 1;
        break;
    case SQL_FETCH_FIRST:
        target = 0;
        break;
    case SQL_FETCH_LAST:
        target = count - 1;
        break;
    case SQL_FETCH_PRIOR:
        target = position_ - 1;
        break;
    case SQL_FETCH_ABSOLUTE:
        // Absolute offsets count from 1 at the front and from -1 at the back. With 5 rows, 3 gives
        // index 2, -1 gives 4, 0 gives -1 (before the first row), and -7 gives -2, which is
        // clamped to -1.
        target = offset > 0 ? offset - 1 : (offset < 0 ? count + offset : -1);
        break;
    case SQL_FETCH_RELATIVE:
        target = position_ + offset;
        break;
    default:
        return SQL_ERROR;
    }
    // Reads are forgotten on every valid move, even one that lands off the rows. An unknown
    // orientation returned earlier, leaving both the position and the read set unchanged.
    read_.clear();
    // Clamping keeps the position within -1..count. With 5 rows, NEXT from position 5 stays at 5,
    // and a following PRIOR lands on 4, the last row.
    position_ = target < 0 ? -1 : (target > count ? count : target);
    return onRow() ? SQL_SUCCESS : SQL_NO_DATA;
}

SQLRETURN Cursor::fill(const std::map<SQLUSMALLINT, Binding>& bindings) const {
    SQLRETURN result = SQL_SUCCESS;
    for (const auto& [number, binding] : bindings) {
        // Bindings of columns beyond the result's width are skipped without an error.
        if (number < 1 || number > result_.columns.size()) {
            continue;
        }
        SQLRETURN code = writeValue(cell(number), binding);
        if (code != SQL_SUCCESS) {
            // SQL_ERROR sticks once seen; otherwise the latest code other than SQL_SUCCESS is
            // kept, e.g. a cut text gives SQL_SUCCESS_WITH_INFO.
            result = code == SQL_ERROR ? SQL_ERROR : (result == SQL_ERROR ? result : code);
        }
    }
    return result;
}

SQLRETURN Cursor::getData(SQLUSMALLINT number, const Binding& into, bool singleRead) {
    if (!onRow() || column(number) == nullptr) {
        return SQL_ERROR;
    }
    // A SQL_C_CHAR read with a zero buffer only asks for the length, so it is not counted as a
    // read and the value can still be fetched afterwards.
    bool lengthOnly = into.cType == SQL_C_CHAR && into.bufferLength == 0;
    // insert reports false when the column is already in the set, so under singleRead the second
    // read of a column in this row answers SQL_NO_DATA.
    if (singleRead && !lengthOnly && !read_.insert(number).second) {
        return SQL_NO_DATA;
    }
    return writeValue(cell(number), into);
}

} // namespace fakeodbc
