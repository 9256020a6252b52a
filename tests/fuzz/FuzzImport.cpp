// Feeds arbitrary bytes through the import path as one file: file splitting,
// line splitting and row building. Every statement must be well formed: the
// fixed prefix, known column names, and one well-formed value per name, each
// quoted literal closed and decoding back to the trimmed field.
#include "odbc/sql.h"
#include "platform/DateTime.h"
#include "platform/Text.h"
#include "service/ImportFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition)
        __builtin_trap();
}

// A column written for a field: its kind letter and the field's text.
struct TExpected {
    char kind;
    std::string column;
    std::string field;
};

std::vector<TExpected> ExpectedColumns(const TStringListSDF& fields) {
    std::vector<TExpected> expected;
    for (std::size_t p = 0; p < fields.size() && p < ImportColumnCount; ++p) {
        const char kind = ImportColumnKinds[p];
        if (kind == 'C' || kind == 'N' || kind == 'D')
            expected.push_back({kind, LowerCase(ImportColumns[p]), fields[p]});
    }
    return expected;
}

bool Consume(std::string_view& text, std::string_view word) {
    if (text.substr(0, word.size()) != word)
        return false;
    text.remove_prefix(word.size());
    return true;
}

// Reads one quoted literal from the front of `text` and returns its content.
std::string TakeLiteral(std::string_view& text, TDatabaseKind kind) {
    Require(Consume(text, "'"));
    std::string content;
    while (true) {
        Require(!text.empty());
        const char c = text[0];
        if (kind == dkMySQL && c == '\\') {
            Require(text.size() >= 2 && text[1] == '\\');
            content += '\\';
            text.remove_prefix(2);
        } else if (c == '\'') {
            text.remove_prefix(1);
            if (text.empty() || text[0] != '\'')
                return content;
            content += '\'';
            text.remove_prefix(1);
        } else {
            content += c;
            text.remove_prefix(1);
        }
    }
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

void TakeTimestamp(std::string_view& text) {
    static constexpr std::string_view pattern = "{ts '9999-99-99 99:99:99'}";
    Require(text.size() >= pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i)
        Require(pattern[i] == '9' ? IsDigit(text[i]) : text[i] == pattern[i]);
    text.remove_prefix(pattern.size());
}

void TakeInteger(std::string_view& text, const std::string& field) {
    const std::string number = std::to_string(StrToIntSafe(field));
    Require(Consume(text, number));
}

void CheckStatement(std::string_view text, const TStringListSDF& fields, TDatabaseKind kind) {
    const std::vector<TExpected> expected = ExpectedColumns(fields);
    Require(Consume(text, "INSERT INTO futurecard ("));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        Require(i == 0 || Consume(text, ", "));
        Require(Consume(text, expected[i].column));
    }
    Require(Consume(text, ") Values ("));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        Require(i == 0 || Consume(text, ", "));
        switch (expected[i].kind) {
        case 'C':
            Require(TakeLiteral(text, kind) == Trim(expected[i].field));
            break;
        case 'N':
            TakeInteger(text, expected[i].field);
            break;
        default:
            TakeTimestamp(text);
            break;
        }
    }
    Require(text == ")");
}

void ImportText(std::string_view text, TDatabaseKind kind) {
    TImportRowBuilder rows;
    TStringListSDF fields;
    for (const std::string& line : SplitFileLines(text)) {
        Require(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
        SplitCsvLine(fields, line);
        TSql sql(kind);
        const std::optional<std::string> statement = rows.BuildRow(sql, fields);
        Require(statement.has_value() == (fields.size() >= 2));
        if (statement)
            CheckStatement(*statement, fields, kind);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A fixed "today" keeps every run reproducible.
    SetClock([] { return 46373.5; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ImportText(text, dkFirebird);
    ImportText(text, dkMySQL);
    return 0;
}
