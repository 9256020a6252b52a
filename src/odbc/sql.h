// TSql collects the columns of one row as name/value pairs and writes them out
// as the text of one INSERT or UPDATE statement. It runs nothing itself.
#pragma once

#include "odbc/DatabaseKind.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TSql {
public:
    explicit TSql(TDatabaseKind kind);

    // While false a name can be entered once only; the first value stays.
    bool AllowDuplicates = false;

    TDatabaseKind DatabaseKind() const { return FDatabaseKind; }
    int Count() const { return static_cast<int>(FFieldNames.size()); }

    // Empties the entries and resets AllowDuplicates; the database kind stays.
    void Clear();
    // Position of the entry named `name` (any letter case), or -1.
    int IndexOfField(std::string_view name) const;
    // Returns the new entry's position, or the existing one's when the name is
    // already present and duplicates are not allowed.
    int AddField(std::string_view name, std::string_view value, bool quoted);
    int AddInteger(std::string_view name, std::int32_t value);
    // Entered unquoted as the ODBC escape {ts 'YYYY-MM-DD HH:NN:SS'}.
    int AddDateTime(std::string_view name, TDateTime value);

    // The value made safe inside a single-quoted SQL literal.
    std::string EscapeValue(std::string_view value) const;

    std::string BuildUpdate(std::string_view prefix, std::string_view condition) const;
    std::string BuildInsert(std::string_view prefix, std::string_view valuesWord,
                            std::string_view suffix) const;

private:
    std::string ValueText(std::size_t index) const;

    TDatabaseKind FDatabaseKind;
    // Parallel lists: lower-cased name, value as written, quoted or not.
    std::vector<std::string> FFieldNames;
    std::vector<std::string> FFieldValues;
    std::vector<bool> FQuoteFlags;
};
