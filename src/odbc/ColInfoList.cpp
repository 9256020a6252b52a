/*
 * Maps ODBC SQL types to this layer's column type codes and keeps column descriptors as separately
 * allocated records, so their addresses stay fixed as the list grows.
 */
#include "odbc/ColInfoList.h"

#include "platform/Text.h"

#include <cstring>

TColumnType ColumnTypeOfSqlType(SQLSMALLINT sqlType, std::int32_t& size) {
    switch (sqlType) {
    case SQL_UNKNOWN_TYPE:
        return ctOther;
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    // Binary varying data is treated as text.
    case SQL_VARBINARY:
        return ctText;
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
        return ctInteger;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        return ctDecimal;
    case SQL_BIT:
        return ctBit;
    case SQL_TYPE_DATE:
        return ctDate;
    case SQL_TYPE_TIME:
    case SQL_TIME:
        return ctTime;
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATETIME:
    case SQL_TIMESTAMP:
        return ctTimestamp;
    case SQL_LONGVARCHAR:
        return ctLongText;
    default:
        // Only unlisted types reset size; SQL_UNKNOWN_TYPE returns ctOther but keeps the size it
        // was given.
        size = 0;
        return ctOther;
    }
}

int TColInfoList::AddColumn(const std::string& name, TColumnType type, std::int32_t size) {
    auto info = std::make_unique<TColInfo>();
    // The name is cut to 128 bytes before upper-casing; the 129-byte zeroed buffer keeps a
    // terminating NUL after the copy.
    const std::string upper = UpperCase(name.substr(0, MaxColumnNameLength));
    std::memcpy(info->ColumnName, upper.data(), upper.size());
    info->ColumnType = type;
    info->ColumnSize = size;
    Items.push_back(std::move(info));
    return Count() - 1;
}
