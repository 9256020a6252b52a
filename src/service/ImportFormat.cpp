/*
 * Turns the text of an import file into futurecard INSERT statements. SplitFileLines cuts the text
 * into lines and SplitCsvLine cuts each line into fields. TImportRowBuilder maps each field, by
 * its position, through ImportColumns and ImportColumnKinds into a TSql builder. Numbers go
 * through StrToIntSafe, which turns anything unreadable into 0. Time and date fields are decoded
 * from zero-filled digit strings, and the builder carries the last time of day forward so that a
 * date field is joined with it.
 */
#include "service/ImportFormat.h"

#include "platform/Text.h"

#include <algorithm>
#include <cstdio>

const std::array<const char*, ImportColumnCount> ImportColumns = {
    "COMMAND",   "NUMBER",  "CARD_TYPE", "DESCR",      "T",         "START_DT",
    "T",         "EXP_IRY", "ADD_VALUE", "GROUP_NAME", "LAST_NAME", "FIRST_NAME",
    "STR_EET",   "CI_TY",   "POST_CODE", "PHONE_RES",  "PHONE_BUS", "LICENSE_1",
    "LICENSE_2", "",        "MISC_1",    "MISC_2",     "MISC_3",    "MISC_4"};

// One extra byte holds the literal's terminating NUL; positions are read by the same index as
// ImportColumns.
const char ImportColumnKinds[ImportColumnCount + 1] = "CNCCTDTDNCCCCCCCCCCICCCC";

namespace {

// Length of the hexadecimal lead-in ("$", "x", "X", "0x", "0X"), or 0.
std::size_t HexPrefixLength(std::string_view text) {
    if (!text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X'))
        return 1;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return 2;
    return 0;
}

std::int32_t ParseHex(std::string_view digits) {
    // More than 8 digits could overflow 32 bits, so such text gives 0, as a bad digit does;
    // "FFFFFFFF" fits and comes out as -1.
    if (digits.empty() || digits.size() > 8)
        return 0;
    std::uint32_t value = 0;
    for (char c : digits) {
        const int digit = HexDigitValue(c);
        if (digit < 0)
            return 0;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(value);
}

// The number in decimal with at least `digits` digits; a minus sign goes
// before the zero fill.
std::string ZeroPadded(std::int32_t value, int digits) {
    char text[32];
    // The precision sets the minimum digit count: 930 with 4 gives "0930", and -5 gives "-0005".
    std::snprintf(text, sizeof text, "%.*d", digits, value);
    return text;
}

} // namespace

TStringListSDF SplitFileLines(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    TStringListSDF lines;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c != '\r' && c != '\n') {
            ++pos;
            continue;
        }
        lines.emplace_back(text.substr(start, pos - start));
        // A CR followed by an LF is one line end, so two such pairs in a row yield a single empty
        // line between their neighbours.
        if (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n')
            ++pos;
        start = ++pos;
    }
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

void SplitCsvLine(TStringListSDF& fields, std::string_view line) {
    fields.clear();
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::string field;
        bool quoted = line[pos] == '"';
        // The opening quote is dropped, and the next quote ends quoting and is dropped too; a
        // comma inside the quotes stays in the field.
        if (quoted)
            ++pos;
        while (pos < line.size()) {
            const char c = line[pos++];
            if (quoted && c == '"')
                quoted = false;
            else if (!quoted && c == ',')
                break;
            else
                field += c;
        }
        // A trailing comma adds no empty last field, and an empty line gives no fields at all.
        fields.push_back(std::move(field));
    }
}

std::int32_t StrToIntSafe(std::string_view text) {
    while (!text.empty() && text[0] == ' ')
        text.remove_prefix(1);
    const std::size_t hexPrefix = HexPrefixLength(text);
    if (hexPrefix > 0)
        return ParseHex(text.substr(hexPrefix));
    int value = 0;
    return TryParseInt(text, value) ? value : 0;
}

TDateTime CsvTime(std::string_view text) {
    const std::string digits = ZeroPadded(StrToIntSafe(text), 4);
    // After the fill, digits holds HHMM: "930" gives 9 and 30, while "2460" fails to encode and
    // gives midnight.
    const int hours = StrToIntSafe(std::string_view(digits).substr(0, 2));
    const int minutes = StrToIntSafe(std::string_view(digits).substr(2, 2));
    TDateTime time = 0;
    if (!TryEncodeTime(hours, minutes, 0, 0, time))
        return 0;
    return time;
}

TDateTime CsvDate(std::string_view text) {
    const std::string digits = ZeroPadded(StrToIntSafe(text), 8);
    const std::string_view view(digits);
    TDateTime date = 0;
    if (!TryEncodeDate(StrToIntSafe(view.substr(0, 4)), StrToIntSafe(view.substr(4, 2)),
                       StrToIntSafe(view.substr(6, 2)), date))
        return Today();
    return date;
}

std::optional<std::string> TImportRowBuilder::BuildRow(TSql& sql, const TStringListSDF& fields) {
    if (fields.size() < 2)
        return std::nullopt;
    // Fields beyond the 24 known positions are ignored.
    const std::size_t used = std::min<std::size_t>(fields.size(), ImportColumnCount);
    for (std::size_t p = 0; p < used; ++p)
        AddImportField(sql, static_cast<int>(p), fields[p]);
    return sql.BuildInsert("INSERT INTO futurecard", "Values", "");
}

void TImportRowBuilder::AddImportField(TSql& sql, int position, const std::string& field) {
    const char* column = ImportColumns[position];
    switch (ImportColumnKinds[position]) {
    case 'C':
        sql.AddField(column, field, true);
        break;
    case 'N':
        sql.AddInteger(column, StrToIntSafe(field));
        break;
    case 'T':
        // The time is kept in the builder, not in the row, so a date field uses the latest time
        // read, even one from an earlier line.
        FHeldTime = CsvTime(field);
        break;
    case 'D':
        // A plain sum would move dates before 1899-12-30 to the wrong day.
        sql.AddDateTime(column, ComposeDateTime(CsvDate(field), FHeldTime));
        break;
    default: // 'I': ignored
        break;
    }
}
