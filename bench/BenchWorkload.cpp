/*
 * Builds the benchmark's inputs as text: card import lines, files of them by count or by size, and
 * the SQL they become. QueueInserts passes each line through the daemon's own row builder, while
 * NewCardInsert assembles the card row directly from the same personal values, so every run and
 * baseline works on one set of cards.
 */
#include "BenchWorkload.h"

#include "odbc/sql.h"
#include "service/ImportFormat.h"

namespace {

// Column names for the 14 values of PersonalValues, in the same order; NewCardInsert pairs them by
// index, so both lists must keep one length and order.
const char* const PersonalFields[] = {
    "descr",     "last_name", "first_name", "str_eet", "ci_ty",  "post_code", "phone_res",
    "phone_bus", "license_1", "license_2",  "misc_1",  "misc_2", "misc_3",    "misc_4"};

std::vector<std::string> PersonalValues(int number) {
    return {"Bulk top-up",   "Holder",     "Number " + std::to_string(number),
            "1 High Street", "Leeds",      "LS1 1AA",
            "0113000000",    "0113000001", "LIC-1",
            "LIC-2",         "Misc one",   "Misc two",
            "Misc three",    "Misc four"};
}

} // namespace

std::string ImportLine(int number, const std::string& startDate) {
    const auto p = PersonalValues(number);
    // Positions: command, number, type, descr, time, start, time, expiry,
    // value, pool, 9 personal fields, one ignored, 4 free fields.
    std::string line = "A," + std::to_string(number) + ",Debit," + p[0] + ",0000," + startDate +
                       ",0000,,5,North wing";
    // p[1]..p[9] fill fields 11 to 19; the lone comma after them leaves field 20 empty, and
    // p[10]..p[13] become fields 21 to 24.
    for (int i = 1; i <= 9; ++i)
        line += "," + p[i];
    line += ",";
    for (int i = 10; i <= 13; ++i)
        line += "," + p[i];
    return line;
}

std::string ImportFile(int count, int firstNumber, const std::string& startDate) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += ImportLine(firstNumber + i, startDate) + "\r\n";
    return text;
}

std::string ImportFileOfSize(std::size_t bytes, int firstNumber, const std::string& startDate) {
    std::string text;
    text.reserve(bytes + 256);
    // Stops as soon as the text reaches `bytes`, so it overshoots by less than one line, which is
    // what the 256 extra reserved bytes are for; zero bytes gives an empty text.
    for (int number = firstNumber; text.size() < bytes; ++number)
        text += ImportLine(number, startDate) + "\r\n";
    return text;
}

std::vector<std::string> QueueInserts(const std::string& fileText, TDatabaseKind kind) {
    std::vector<std::string> texts;
    TImportRowBuilder rows;
    TSql sql(kind);
    TStringListSDF fields;
    for (const std::string& line : SplitFileLines(fileText)) {
        SplitCsvLine(fields, line);
        // Cleared for each line so no field of one row carries into the next; a line for which
        // BuildRow returns nothing adds no text.
        sql.Clear();
        if (auto text = rows.BuildRow(sql, fields))
            texts.push_back(std::move(*text));
    }
    return texts;
}

std::string NewCardInsert(int number, const std::string& startDate, TDatabaseKind kind) {
    TSql sql(kind);
    sql.AddInteger("type_id", 1);
    sql.AddDateTime("start_dt", CsvDate(startDate));
    sql.AddInteger("number", number);
    sql.AddInteger("group_id", 1);
    sql.AddField("debit_left", "5", false);
    const auto values = PersonalValues(number);
    for (std::size_t i = 0; i < values.size(); ++i)
        sql.AddField(PersonalFields[i], values[i], true);
    return sql.BuildInsert("INSERT INTO card", "Values", "");
}
