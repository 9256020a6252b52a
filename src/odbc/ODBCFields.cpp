// TODBCStatement: describing the result columns and reading field values.
#include "odbc/ODBCBinding.h"
#include "odbc/ODBCConnection.h"
#include "odbc/ODBCStatement.h"
#include "platform/Text.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Name buffer size; at most 253 characters of a column name are kept, because the final byte stays
// a terminator.
constexpr int NameBufferSize = 254;

// Parses up to `length` characters from `position`. A position past the end or text that does not
// parse gives `fallback`; for example "12:3" at position 3 gives 3.
int IntegerAt(const std::string& text, size_t position, size_t length, int fallback) {
    int value = 0;
    if (position >= text.size() || !TryParseInt(text.substr(position, length), value))
        return fallback;
    return value;
}

// Like IntegerAt but with no fallback, so a missing or malformed part makes the caller fail.
bool TryIntegerAt(const std::string& text, size_t position, size_t length, int& value) {
    return position < text.size() && TryParseInt(text.substr(position, length), value);
}

// Caps driver sizes, such as a huge display size for long columns, at INT32_MAX.
std::int32_t ClampToInt32(SQLLEN value) {
    return static_cast<std::int32_t>(std::clamp<SQLLEN>(value, INT32_MIN, INT32_MAX));
}

} // namespace

namespace {
// The date part of YYYY-MM-DD...; a missing or malformed part takes the value of 1899-12-30.
bool TryDbDate(const std::string& text, TDateTime& date) {
    // The fixed positions 0, 5 and 8 assume "-"-separated parts. TryEncodeDate can still reject
    // the result, for example month 13, and then ParseDbDate returns 0.
    return TryEncodeDate(IntegerAt(text, 0, 4, 1899), IntegerAt(text, 5, 2, 12),
                         IntegerAt(text, 8, 2, 30), date);
}
} // namespace

TDateTime ParseDbDate(const std::string& text) {
    TDateTime date = 0;
    return TryDbDate(text, date) ? date : 0;
}

// All three parts at positions 0, 3 and 6 are required. Unlike the date parsers, a failure returns
// the current time of day, so "12:30" with no seconds gives the current time, not 0.
TDateTime ParseDbTime(const std::string& text) {
    int hours = 0, minutes = 0, seconds = 0;
    TDateTime time = 0;
    if (TryIntegerAt(text, 0, 2, hours) && TryIntegerAt(text, 3, 2, minutes) &&
        TryIntegerAt(text, 6, 2, seconds) && TryEncodeTime(hours, minutes, seconds, 0, time))
        return time;
    return TimeOf(Now());
}

// The time parts at 11, 14 and 17 fall back to 0, so text with only a date gives midnight of that
// date; an invalid date or time gives 0.
TDateTime ParseDbDateTime(const std::string& text) {
    TDateTime date = 0, time = 0;
    if (!TryDbDate(text, date))
        return 0;
    // Anything after the seconds (a fraction) is ignored.
    if (!TryEncodeTime(IntegerAt(text, 11, 2, 0), IntegerAt(text, 14, 2, 0),
                       IntegerAt(text, 17, 2, 0), 0, time))
        return 0;
    return ComposeDateTime(date, time);
}

void TODBCStatement::DescribeColumns() {
    ColumnList.Clear();
    SQLSMALLINT count = 0;
    // A failed call or a negative count gives no columns.
    if (!SQL_SUCCEEDED(OdbcApi::SQLNumResultCols(Handle, &count)) || count < 0)
        count = 0;
    // One cache slot per column, reset whenever the result is described again.
    RowValues.assign(count, TRowValue());
    if (BindColumnsFlag)
        BufferList.assign(count, TodBytes());
    for (SQLUSMALLINT column = 1; column <= static_cast<SQLUSMALLINT>(count); ++column) {
        std::string name;
        SQLSMALLINT sqlType = SQL_CHAR;
        SQLLEN size = 0;
        DescribeColumn(column, name, sqlType, size);
        std::int32_t columnSize = ClampToInt32(size);
        const TColumnType type = ColumnTypeOfSqlType(sqlType, columnSize);
        // Binding uses the returned index plus 1 as the column number, so this index has to follow
        // the column order.
        const int index = ColumnList.AddColumn(name, type, columnSize);
        if (BindColumnsFlag)
            BindColumnBuffer(index);
    }
}

void TODBCStatement::DescribeColumn(SQLUSMALLINT columnNumber, std::string& name, SQLSMALLINT& type,
                                    SQLLEN& size) {
    SQLCHAR nameBuffer[NameBufferSize] = {};
    SQLSMALLINT nameLength = 0;
    // SQLDescribeCol gives the column size, while SQLColAttribute gives the display size.
    if (Connection->UseDescribeCol) {
        SQLULEN columnSize = 0;
        SQLSMALLINT digits = 0, nullable = 0;
        CheckStatementResult(OdbcApi::SQLDescribeCol(Handle, columnNumber, nameBuffer,
                                                     NameBufferSize, &nameLength, &type,
                                                     &columnSize, &digits, &nullable));
        // Clamped so the unsigned size fits the signed result.
        size = static_cast<SQLLEN>(std::min<SQLULEN>(columnSize, INT32_MAX));
    } else {
        SQLLEN unused = 0;
        CheckStatementResult(OdbcApi::SQLColAttribute(
            Handle, columnNumber, SQL_DESC_NAME, nameBuffer, NameBufferSize, &nameLength, &unused));
        // Reset because a failed call leaves the value unwritten.
        size = 0;
        CheckStatementResult(OdbcApi::SQLColAttribute(Handle, columnNumber, SQL_DESC_DISPLAY_SIZE,
                                                      nullptr, SQL_IS_INTEGER, nullptr, &size));
        SQLLEN conciseType = 0;
        const SQLRETURN code =
            OdbcApi::SQLColAttribute(Handle, columnNumber, SQL_DESC_CONCISE_TYPE, nullptr,
                                     SQL_IS_INTEGER, nullptr, &conciseType);
        // Only the low 16 bits hold the SQL type; a failed call counts as SQL_CHAR.
        type = SQL_SUCCEEDED(code) ? static_cast<SQLSMALLINT>(conciseType & 0xFFFF) : SQL_CHAR;
    }
    // The reported length can exceed what fit, so the smaller of it and the terminated text is
    // used.
    const size_t held = strnlen(reinterpret_cast<char*>(nameBuffer), NameBufferSize - 1);
    name.assign(reinterpret_cast<char*>(nameBuffer),
                std::min<size_t>(std::max<SQLSMALLINT>(nameLength, 0), held));
}

void TODBCStatement::BindColumnBuffer(int index) {
    TColInfo& column = ColumnList[index];
    TodBytes& buffer = BufferList[index];
    if (column.ColumnType == ctLongText) {
        // The one-byte buffer still gives ClearBuffers a byte to clear.
        buffer.assign(1, 0); // read on demand, never bound
        return;
    }
    // For example, a decimal column of size 10 gets length 30, a 32-byte buffer, and 31 bytes
    // given to SQLBindCol, so a terminator always fits.
    SQLLEN length = column.ColumnSize < 1 ? 10 : column.ColumnSize;
    if (column.ColumnType == ctInteger || column.ColumnType == ctDecimal)
        length += 20; // room for a sign, digits and a decimal point as text
    buffer.assign(static_cast<size_t>(length) + 2, 0);
    CheckStatementResult(OdbcApi::SQLBindCol(Handle, static_cast<SQLUSMALLINT>(index + 1),
                                             SQL_C_CHAR, buffer.data(), length + 1,
                                             &column.Indicator));
}

void TODBCStatement::ForgetRowValues() {
    // Drops cached text and integers so the next read goes to the driver again.
    for (TRowValue& value : RowValues)
        value = TRowValue();
}

void TODBCStatement::ClearBuffers() {
    // A NULL leaves a bound buffer untouched; cleared, it then reads as empty text.
    for (TodBytes& buffer : BufferList)
        if (!buffer.empty())
            buffer[0] = 0;
}

TColumnType TODBCStatement::ColumnTypeOf(int index) const {
    // An unknown index, such as -1 from FieldIndex, gives ctOther; ColumnSizeOf gives -1 in the
    // same case.
    return index >= 0 && index < ColumnList.Count() ? ColumnList[index].ColumnType : ctOther;
}

std::int32_t TODBCStatement::ColumnSizeOf(int index) const {
    return index >= 0 && index < ColumnList.Count() ? ColumnList[index].ColumnSize : -1;
}

SQLLEN TODBCStatement::ReadColumnData(int index, SQLSMALLINT cType, SQLPOINTER buffer,
                                      SQLLEN bufferLength) {
    SQLLEN indicator = 0;
    const auto column = static_cast<SQLUSMALLINT>(index + 1);
    // Returns the indicator: the data length, SQL_NULL_DATA or SQL_NO_TOTAL, and 0 when neither
    // call wrote it.
    SQLRETURN code = OdbcApi::SQLGetData(Handle, column, cType, buffer, bufferLength, &indicator);
    // Some drivers answer SQL_NO_DATA for a column already read in this row;
    // refreshing the row lets it be read again.
    if (code == SQL_NO_DATA &&
        OdbcApi::SQLSetPos(Handle, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE) != SQL_ERROR)
        OdbcApi::SQLGetData(Handle, column, cType, buffer, bufferLength, &indicator);
    return indicator;
}

SQLLEN TODBCStatement::ColumnDataLength(int index, TColumnType type) {
    if (type != ctLongText)
        return ColumnSizeOf(index);
    char scratch[1] = {};
    // A zero-length buffer makes the driver report the full length of a long value without copying
    // it; SQL_NULL_DATA and SQL_NO_TOTAL are negative, so ReadColumnText returns empty text for
    // them.
    return ReadColumnData(index, SQL_C_CHAR, scratch, 0);
}

std::string TODBCStatement::ColumnText(int index) {
    const TColumnType type = ColumnTypeOf(index);
    // A bound non-long column reads straight from its buffer. Other columns are cached per row,
    // because a driver may refuse to read the same column twice.
    if (BindColumnsFlag && type != ctLongText)
        return PCharToTrimmedString(reinterpret_cast<const char*>(BufferList[index].data()));
    TRowValue& value = RowValues[index];
    if (!value.HasText) {
        value.Text = ReadColumnText(index, type);
        value.HasText = true;
    }
    return value.Text;
}

std::string TODBCStatement::ReadColumnText(int index, TColumnType type) {
    const SQLLEN length = ColumnDataLength(index, type);
    if (length <= 0)
        return std::string();
    // For example, length 5 gives a 7-byte buffer, of which 6 bytes go to SQLGetData, so the text
    // is always terminated.
    std::vector<char> buffer(static_cast<size_t>(length) + 2, 0);
    const SQLLEN indicator = ReadColumnData(index, SQL_C_CHAR, buffer.data(), length + 1);
    if (indicator == SQL_NULL_DATA)
        return std::string();
    size_t taken = strnlen(buffer.data(), static_cast<size_t>(length) + 1);
    // A non-negative indicator also caps the text, in case bytes beyond the data are not zero.
    if (indicator >= 0)
        taken = std::min<size_t>(taken, static_cast<size_t>(indicator));
    return Trim(std::string_view(buffer.data(), taken));
}

int TODBCStatement::FieldIndex(const std::string& name) const {
    // A name longer than MaxColumnNameLength is rejected without scanning.
    if (name.size() > MaxColumnNameLength)
        return -1;
    // Matches only when the stored ColumnName equals the upper-cased name exactly.
    const std::string wanted = UpperCase(name);
    for (int i = 0; i < ColumnList.Count(); ++i)
        if (wanted == ColumnList[i].ColumnName)
            return i;
    return -1;
}

std::string TODBCStatement::FieldAsString(const std::string& name) {
    const int index = FieldIndex(name);
    // An unknown name gives empty text.
    return index < 0 ? std::string() : ColumnText(index);
}

std::int32_t TODBCStatement::FieldAsInteger(const std::string& name) {
    const int index = FieldIndex(name);
    if (index < 0)
        return 0;
    int value = 0;
    if (BindColumnsFlag) {
        const auto* text = reinterpret_cast<const char*>(BufferList[index].data());
        // A NULL reads as empty text after ClearBuffers, so it gives 0, and so does text that does
        // not parse.
        return TryParseInt(PCharToTrimmedString(text), value) ? value : 0;
    }
    TRowValue& cached = RowValues[index];
    if (!cached.HasInteger) {
        // ODBC ignores the buffer length for fixed-size C types such as SQL_C_LONG, so 0 is
        // passed.
        ReadColumnData(index, SQL_C_LONG, &cached.Integer, 0);
        cached.HasInteger = true;
    }
    return cached.Integer;
}

bool TODBCStatement::FieldAsBoolean(const std::string& name) {
    // Any non-zero integer is true; an unknown name or unparsable text gives false.
    return FieldAsInteger(name) != 0;
}

TDateTime TODBCStatement::FieldAsDateTime(const std::string& name) {
    const int index = FieldIndex(name);
    // An unknown name gives index -1 and so ctOther, which, like any non-date type, returns
    // today's date.
    switch (ColumnTypeOf(index)) {
    case ctDate:
        return ParseDbDate(ColumnText(index));
    case ctTime:
        return ParseDbTime(ColumnText(index));
    case ctTimestamp:
        return ParseDbDateTime(ColumnText(index));
    default:
        return Today();
    }
}
