/*
 * Builds the SQL the sweep tests send through the harness's client and parses the text that client
 * prints back. TSweepDb installs a settable clock when it is built and removes it when it is
 * destroyed. Queue and PutCard turn C++ values into INSERT statements, while QueuedNumbers and
 * Card read rows back as text; Card splits a card row on '|' and pairs the pieces with CardColumns
 * by position. Refuse and DropTrigger add and remove a trigger in the dialect named by the harness
 * target, so a test can make one write fail.
 */
#include "integration/sweep/SweepDb.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

// Defined outside the unnamed namespace to match the extern declaration in the header, and placed
// before CardColumns because its initializer copies this vector; within one file, globals are
// initialized in the order they are defined.
const std::vector<std::string> PersonalColumns = {
    "descr",     "last_name", "first_name", "str_eet", "ci_ty",  "post_code", "phone_res",
    "phone_bus", "license_1", "license_2",  "misc_1",  "misc_2", "misc_3",    "misc_4"};

namespace {

// The order matters: Card selects these columns and pairs the printed values with them by
// position.
const std::vector<std::string> CardColumns = [] {
    std::vector<std::string> columns = {"type_id", "start_dt", "exp_iry", "debit_left", "group_id"};
    columns.insert(columns.end(), PersonalColumns.begin(), PersonalColumns.end());
    return columns;
}();

// An empty date becomes the unquoted keyword NULL and anything else a quoted literal: "2025-03-01
// 00:00:00" becomes '2025-03-01 00:00:00'.
std::string DateOrNull(const std::string& text) {
    return text.empty() ? "NULL" : Literal(text);
}

std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(line);
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    // getline yields no field after a trailing separator, so one is added here: "7|a|" gives 7, a
    // and an empty string rather than just two fields. An empty line gives no fields at all.
    if (!line.empty() && line.back() == separator)
        parts.emplace_back();
    return parts;
}

// An empty vector yields an empty string.
std::string Join(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

} // namespace

TDateTime ParseTestTime(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // sscanf returns how many fields it filled. At least the year, month and day are required, and
    // any missing time fields stay 0, so "2025-03-01" means midnight.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms) < 3)
        throw std::invalid_argument("not a time: " + text);
    TDateTime date = 0, time = 0;
    // If either the date or the time fails to encode, the text is refused with the same exception.
    if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, s, ms, time))
        throw std::invalid_argument("not a time: " + text);
    return ComposeDateTime(date, time);
}

// Each apostrophe is doubled so the value stays one literal: O'Brien becomes 'O''Brien'.
std::string Literal(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

TSweepDb::TSweepDb(const TDbTarget& target) : Harness(target) {
    // The lambda captures this, so it reads now_ as later SetNow calls change it. Until the first
    // SetNow it returns 0.
    SetClock([this] { return now_; });
}

TSweepDb::~TSweepDb() {
    // Replaces the lambda that holds this with an empty function, so nothing is left calling into
    // a destroyed TSweepDb.
    SetClock({});
}

void TSweepDb::SetNow(const std::string& when) {
    now_ = ParseTestTime(when);
}

void TSweepDb::Queue(const TQueued& row) const {
    std::vector<std::string> names = {"command", "number",    "card_type", "start_dt",
                                      "exp_iry", "add_value", "group_name"};
    // A nullopt Command is sent as NULL, which differs from an empty command sent as ''. The
    // numbers are sent unquoted through to_string.
    std::vector<std::string> values = {row.Command ? Literal(*row.Command) : "NULL",
                                       std::to_string(row.Number),
                                       Literal(row.CardType),
                                       DateOrNull(row.StartDt),
                                       DateOrNull(row.ExpIry),
                                       std::to_string(row.AddValue),
                                       Literal(row.GroupName)};
    // Personal columns follow in the map's key order. Their names are inserted as given, so they
    // must be real column names.
    for (const auto& [name, value] : row.Personal) {
        names.push_back(name);
        values.push_back(Literal(value));
    }
    Sql("INSERT INTO futurecard (" + Join(names) + ") VALUES (" + Join(values) + ");");
}

std::vector<int> TSweepDb::QueuedNumbers() const {
    std::vector<int> numbers;
    std::istringstream lines(Sql("SELECT number FROM futurecard ORDER BY id;"));
    std::string line;
    // The client prints one number per line, and stoi throws on a line that is not a number.
    while (std::getline(lines, line))
        numbers.push_back(std::stoi(line));
    return numbers;
}

// Values go in verbatim, so callers quote strings themselves, as in {"exp_iry", "'2025-03-10
// 23:59:59'"}.
void TSweepDb::PutCard(int number, const std::map<std::string, std::string>& literals) const {
    std::vector<std::string> names = {"number"};
    std::vector<std::string> values = {std::to_string(number)};
    for (const auto& [name, literal] : literals) {
        names.push_back(name);
        values.push_back(literal);
    }
    Sql("INSERT INTO card (" + Join(names) + ") VALUES (" + Join(values) + ");");
}

TCardRow TSweepDb::Card(int number) const {
    std::string output = Sql("SELECT " + Join(CardColumns) +
                             " FROM card WHERE number = " + std::to_string(number) + ";");
    TCardRow card;
    // No output means no such card, which is returned as an empty map.
    if (output.empty())
        return card;
    // Only the final newline is stripped. A second row would leave an embedded newline and a wrong
    // field count, which throws below.
    if (output.back() == '\n')
        output.pop_back();
    const std::vector<std::string> values = Split(output, '|');
    if (values.size() != CardColumns.size())
        throw std::runtime_error("unexpected card row: " + output);
    for (size_t i = 0; i < values.size(); ++i) {
        const bool date = CardColumns[i] == "start_dt" || CardColumns[i] == "exp_iry";
        // Dates are cut to 19 characters, which drops fractional seconds: "2025-03-01
        // 10:00:00.000" reads "2025-03-01 10:00:00". NULL stays "NULL".
        card[CardColumns[i]] = date && values[i] != "NULL" ? values[i].substr(0, 19) : values[i];
    }
    return card;
}

void TSweepDb::Refuse(const std::string& name, const std::string& event, const std::string& table,
                      const std::string& condition) const {
    const std::string& kind = Harness.Target.Name;
    // Any target name other than sqlite or mariadb gets the PostgreSQL form.
    if (kind == "sqlite") {
        Sql("CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table + " WHEN " + condition +
            " BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
    } else if (kind == "mariadb") {
        // DELIMITER // keeps the semicolon inside the IF body part of the trigger instead of
        // ending the statement.
        Sql("DELIMITER //\nCREATE TRIGGER " + name + " BEFORE " + event + " ON " + table +
            " FOR EACH ROW IF " + condition +
            " THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by test'; END IF//\n"
            "DELIMITER ;\n");
    } else {
        // A plpgsql row trigger must return the row for the write to go ahead. For DELETE, NEW is
        // null, so OLD is returned instead.
        const std::string row = event == "DELETE" ? "OLD" : "NEW";
        Sql("CREATE FUNCTION " + name + "_fn() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF " +
            condition + " THEN RAISE EXCEPTION 'refused by test'; END IF; RETURN " + row +
            "; END $$;\nCREATE TRIGGER " + name + " BEFORE " + event + " ON " + table +
            " FOR EACH ROW EXECUTE FUNCTION " + name + "_fn();");
    }
}

void TSweepDb::DropTrigger(const std::string& name, const std::string& table) const {
    // On PostgreSQL the trigger belongs to its table, and the helper function Refuse made must be
    // dropped too. The other dialects drop a trigger by its name alone.
    if (Harness.Target.Name == "postgresql")
        Sql("DROP TRIGGER " + name + " ON " + table + "; DROP FUNCTION " + name + "_fn();");
    else
        Sql("DROP TRIGGER " + name + ";");
}
