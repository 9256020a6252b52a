/*
 * Builds INSERT and UPDATE text from name/value entries kept in three parallel lists. Adding an
 * entry normalizes it: names are lower-cased, values trimmed, and an empty unquoted value becomes
 * the keyword null. Integers and timestamps are added unquoted, as ready SQL. When text is built,
 * quoted and empty values are escaped and wrapped in single quotes; the rest are written as they
 * stand.
 */
#include "odbc/sql.h"

#include "platform/Text.h"

#include <cstdio>

namespace {

std::string TimestampEscape(TDateTime value) {
    const TDateParts p = DecodeDateTime(value);
    char text[64];
    // Milliseconds of the value are dropped; only whole seconds reach the escape.
    std::snprintf(text, sizeof text, "{ts '%04d-%02d-%02d %02d:%02d:%02d'}", p.Year, p.Month, p.Day,
                  p.Hour, p.Minute, p.Second);
    return text;
}

} // namespace

TSql::TSql(TDatabaseKind kind) : FDatabaseKind(kind) {}

void TSql::Clear() {
    FFieldNames.clear();
    FFieldValues.clear();
    FQuoteFlags.clear();
    AllowDuplicates = false;
}

int TSql::IndexOfField(std::string_view name) const {
    // Stored names are lower-cased, so "Name" and "NAME" find the same entry.
    const std::string wanted = LowerCase(name);
    for (std::size_t i = 0; i < FFieldNames.size(); ++i)
        if (SameTextAscii(FFieldNames[i], wanted))
            return static_cast<int>(i);
    return -1;
}

int TSql::AddField(std::string_view name, std::string_view value, bool quoted) {
    const int existing = IndexOfField(name);
    // The repeated value is discarded, not written over the first.
    if (existing >= 0 && !AllowDuplicates)
        return existing;
    std::string text = Trim(value);
    // Quoted empty text stays empty and is later written as ''.
    if (text.empty() && !quoted)
        text = "null";
    FFieldNames.push_back(LowerCase(name));
    FFieldValues.push_back(std::move(text));
    FQuoteFlags.push_back(quoted);
    return static_cast<int>(FFieldNames.size()) - 1;
}

int TSql::AddInteger(std::string_view name, std::int32_t value) {
    return AddField(name, std::to_string(value), false);
}

int TSql::AddDateTime(std::string_view name, TDateTime value) {
    return AddField(name, TimestampEscape(value), false);
}

std::string TSql::EscapeValue(std::string_view value) const {
    // Quotes are doubled, so it's becomes it''s.
    std::string result = ReplaceAll(value, "'", "''");
    // MySQL reads a backslash inside a literal as an escape character.
    if (FDatabaseKind == dkMySQL)
        result = ReplaceAll(result, "\\", "\\\\");
    return result;
}

std::string TSql::ValueText(std::size_t index) const {
    const std::string& value = FFieldValues[index];
    if (FQuoteFlags[index] || value.empty())
        return "'" + EscapeValue(value) + "'";
    return value;
}

// Prefix "update t" with condition "where id=2" gives "update t set a=1, b='x' where id=2"; an
// empty condition adds nothing.
std::string TSql::BuildUpdate(std::string_view prefix, std::string_view condition) const {
    std::string text(prefix);
    text += " set ";
    for (std::size_t i = 0; i < FFieldNames.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += FFieldNames[i];
        text += '=';
        text += ValueText(i);
    }
    if (!condition.empty()) {
        text += ' ';
        text += condition;
    }
    return text;
}

// valuesWord gets blanks on both sides, suffix none: prefix "insert into t" with "values" gives
// "insert into t (a, b) values (1, 'x')".
std::string TSql::BuildInsert(std::string_view prefix, std::string_view valuesWord,
                              std::string_view suffix) const {
    std::string names;
    std::string values;
    for (std::size_t i = 0; i < FFieldNames.size(); ++i) {
        if (i > 0) {
            names += ", ";
            values += ", ";
        }
        names += FFieldNames[i];
        values += ValueText(i);
    }
    std::string text(prefix);
    text += " (" + names + ") ";
    text += valuesWord;
    text += " (" + values + ")";
    text += suffix;
    return text;
}
