// Descriptors of the columns of the current result of a statement.
#pragma once

#include "odbc/ODBCDef.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum TColumnType : std::uint8_t {
    ctOther = 0,
    ctText = 1,
    ctInteger = 2,
    ctDecimal = 3,
    ctBit = 4,
    ctDate = 5,
    ctTime = 6,
    ctTimestamp = 7,
    ctLongText = 8,
};

constexpr int MaxColumnNameLength = 128;

struct TColInfo {
    char ColumnName[MaxColumnNameLength + 1] = {};
    TColumnType ColumnType = ctOther;
    std::int32_t ColumnSize = 0;
    // Written by the driver at every fetch of a bound column; SQLLEN wide, as
    // SQLBindCol requires on this platform.
    SQLLEN Indicator = 0;
};

// Maps an ODBC SQL data type to its column type code; `size` becomes 0 for the
// types that are not listed.
TColumnType ColumnTypeOfSqlType(SQLSMALLINT sqlType, std::int32_t& size);

// Owns its records; each record keeps its address while listed, so that its
// Indicator can be bound.
class TColInfoList {
public:
    // Stores the name upper-cased and cut to 128 characters; returns the index.
    int AddColumn(const std::string& name, TColumnType type, std::int32_t size);
    void Clear() { Items.clear(); }
    int Count() const { return static_cast<int>(Items.size()); }
    TColInfo& operator[](int index) { return *Items[index]; }
    const TColInfo& operator[](int index) const { return *Items[index]; }

private:
    std::vector<std::unique_ptr<TColInfo>> Items;
};
