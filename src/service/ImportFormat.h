// The card import file format: how a file's text is cut into lines, a line
// into fields, and the fields of one line into one futurecard INSERT.
#pragma once

#include "odbc/sql.h"
#include "platform/DateTime.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The lines of an import file, or the fields of one line.
using TStringListSDF = std::vector<std::string>;

constexpr int ImportColumnCount = 24;

// Column names by field position. The T positions carry the unused name "T";
// position 19 (kind I) has none.
extern const std::array<const char*, ImportColumnCount> ImportColumns;
// Kind letter by field position: C text, N integer, T time, D date, I ignored.
extern const char ImportColumnKinds[ImportColumnCount + 1];

// Cuts a whole file's text into lines at CR, LF and CR LF. The text ends at
// its first NUL byte; a line end at the very end does not start another line.
TStringListSDF SplitFileLines(std::string_view text);

// Empties `fields` and fills it with the comma-separated fields of `line`. A
// double quote opens quoting only as the first character of a field.
void SplitCsvLine(TStringListSDF& fields, std::string_view line);

// Decimal within int32 (leading spaces and a sign allowed), or hexadecimal led
// by "$", "x", "X", "0x" or "0X" (at most 8 digits, two's complement).
// Anything else gives 0.
std::int32_t StrToIntSafe(std::string_view text);

// HHMM as a time of day; out-of-range hours or minutes give midnight (0).
TDateTime CsvTime(std::string_view text);
// YYYYMMDD as a date at midnight; an invalid date gives Today().
TDateTime CsvDate(std::string_view text);

// Turns the lines of one file into INSERT statements. It holds the time of day
// of the last T field, which stays from line to line within the file; use one
// builder per file.
class TImportRowBuilder {
public:
    TDateTime HeldTime() const { return FHeldTime; }

    // Adds the fields of one line to `sql`, which the caller has emptied, and
    // returns the INSERT text. A line of fewer than two fields is skipped:
    // nothing is added and the result is empty.
    std::optional<std::string> BuildRow(TSql& sql, const TStringListSDF& fields);

private:
    void AddImportField(TSql& sql, int position, const std::string& field);

    TDateTime FHeldTime = 0;
};
