/*
 * Tests the card-import text handling. SplitFileLines cuts file text into lines and SplitCsvLine
 * cuts a line into fields. StrToIntSafe, CsvTime and CsvDate convert field texts.
 * TImportRowBuilder::BuildRow turns the fields into an INSERT INTO futurecard statement through a
 * TSql of a chosen database kind, or into nothing. Unreadable dates fall back to today, so the
 * ImportFormat fixture pins the clock through SetClock and restores it afterwards.
 */
#include "service/ImportFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Builds a date-time from its parts. EXPECT_TRUE marks the test failed on an impossible date, but
// a value is still returned.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0) {
    TDateTime date = 0, time = 0;
    EXPECT_TRUE(TryEncodeDate(year, month, day, date));
    EXPECT_TRUE(TryEncodeTime(hour, minute, 0, 0, time));
    return ComposeDateTime(date, time);
}

TDateTime TimeAt(int hour, int minute) {
    TDateTime time = 0;
    EXPECT_TRUE(TryEncodeTime(hour, minute, 0, 0, time));
    return time;
}

// "Today" is 2026-12-17 for every test here; the clock stands at 10:30.
class ImportFormat : public testing::Test {
protected:
    void SetUp() override {
        // The clock's 10:30 appears in no expected value, because fallback dates keep the line's
        // own time and CsvDate gives today at midnight.
        SetClock([] { return At(2026, 12, 17, 10, 30); });
    }
    // An empty function hands the clock back so later tests are not pinned.
    void TearDown() override { SetClock({}); }
};

// Splits and builds one line as the pickup does; "skipped" when no row results.
std::string Statement(TImportRowBuilder& rows, std::string_view line,
                      TDatabaseKind kind = dkFirebird) {
    TStringListSDF fields;
    SplitCsvLine(fields, line);
    TSql sql(kind);
    // Every skipped case below has fewer than two fields after splitting.
    const std::optional<std::string> statement = rows.BuildRow(sql, fields);
    return statement ? *statement : "skipped";
}

std::string Statement(std::string_view line, TDatabaseKind kind = dkFirebird) {
    // A fresh builder per call, so no held time carries over from an earlier line.
    TImportRowBuilder rows;
    return Statement(rows, line, kind);
}

const std::string Insert = "INSERT INTO futurecard ";
const std::string Bom = "\xEF\xBB\xBF"; // UTF-8 byte-order mark

} // namespace

TEST_F(ImportFormat, WorkedExample) {
    // Fields 5 and 6, time 0815 and date 20240301, merge into start_dt, and fields 7 and 8 merge
    // into exp_iry the same way. Text values are quoted and numbers are not.
    EXPECT_EQ(Statement("A,1042,STAFF,Temporary pass,0815,20240301,1800,20240331,0,North wing"),
              "INSERT INTO futurecard (command, number, card_type, descr, start_dt, exp_iry, "
              "add_value, group_name) Values ('A', 1042, 'STAFF', 'Temporary pass', {ts "
              "'2024-03-01 08:15:00'}, {ts '2024-03-31 18:00:00'}, 0, 'North wing')");
}

TEST_F(ImportFormat, LinesBecomeStatementsOrAreSkipped) {
    const std::string twoColumns = Insert + "(command, number) Values ";
    const std::string typeColumn = Insert + "(command, number, card_type) Values ";
    const std::string numberCase = Insert + "(command, number) Values ('A', ";
    const std::string dated =
        Insert + "(command, number, card_type, descr, start_dt) Values ('A', 7, 'x', 'y', ";
    struct Case {
        std::string line;
        std::string expected;
    };
    const Case cases[] = {
        {"", "skipped"},
        {"A", "skipped"},
        {"\"A,7", "skipped"},
        {"A,7", twoColumns + "('A', 7)"},
        {"A,7,", twoColumns + "('A', 7)"},
        {"A,7,,X", Insert + "(command, number, card_type, descr) Values ('A', 7, '', 'X')"},
        {"A,7,\"North, East\"", typeColumn + "('A', 7, 'North, East')"},
        {"A,7,\"ab\"\"cd\"", typeColumn + "('A', 7, 'ab\"cd\"')"},
        {"A,7,\"ab\"cd,X",
         Insert + "(command, number, card_type, descr) Values ('A', 7, 'abcd', 'X')"},
        {"A,7,ab\"cd", typeColumn + "('A', 7, 'ab\"cd')"},
        {"A,7,\"ab,cd", typeColumn + "('A', 7, 'ab,cd')"},
        {"A,7,O'Hara\\", typeColumn + "('A', 7, 'O''Hara\\')"},
        {" A ,7,\t x y ", typeColumn + "('A', 7, 'x y')"},
        {"A,7,T,D,0815,20240301,1800,20240331,5,G,L,F,S,C,P,R,B,L1,L2,I,M1,M2,M3,M4,x,x,x,x,x,x",
         Insert + "(command, number, card_type, descr, start_dt, exp_iry, add_value, group_name, "
                  "last_name, first_name, str_eet, ci_ty, post_code, phone_res, phone_bus, "
                  "license_1, license_2, misc_1, misc_2, misc_3, misc_4) Values ('A', 7, 'T', "
                  "'D', {ts '2024-03-01 08:15:00'}, {ts '2024-03-31 18:00:00'}, 5, 'G', 'L', "
                  "'F', 'S', 'C', 'P', 'R', 'B', 'L1', 'L2', 'M1', 'M2', 'M3', 'M4')"},
        {"A, 12", numberCase + "12)"},
        {"A,12 ", numberCase + "0)"},
        {"A,12a", numberCase + "0)"},
        {"A,", "skipped"},
        {"A,,", numberCase + "0)"},
        {"A,,x", typeColumn + "('A', 0, 'x')"},
        {"A,$1F", numberCase + "31)"},
        {"A,7,x,y,815,20240301", dated + "{ts '2024-03-01 08:15:00'})"},
        {"A,7,x,y,12345,20240301", dated + "{ts '2024-03-01 12:34:00'})"},
        {"A,7,x,y,2400,20240301", dated + "{ts '2024-03-01 00:00:00'})"},
        {"A,7,x,y,0860,20240301", dated + "{ts '2024-03-01 00:00:00'})"},
        {"A,7,x,y,,20240301", dated + "{ts '2024-03-01 00:00:00'})"},
        {"A,7,x,y,0815,20240230", dated + "{ts '2026-12-17 08:15:00'})"},
        {"A,7,x,y,0815,2024031", dated + "{ts '2026-12-17 08:15:00'})"},
        {"A,7,x,y,,", dated.substr(0, dated.find(", start_dt")) + ") Values ('A', 7, 'x', 'y')"},
        {"A,7,x,y,1230,,1", dated + "{ts '2026-12-17 12:30:00'})"},
        // Before 1899-12-30 the time must still count forward from midnight.
        {"A,7,x,y,0815,240301", dated + "{ts '0024-03-01 08:15:00'})"},
        {"A,7,x,y,2359,18991229", dated + "{ts '1899-12-29 23:59:00'})"},
        {Bom + "A,7", twoColumns + "('" + Bom + "A', 7)"},
        {"COMMAND,NUMBER,CARD_TYPE", typeColumn + "('COMMAND', 0, 'CARD_TYPE')"},
    };
    // Worked example: A,7,x,y,0815,20240230 has an impossible date, so start_dt becomes today from
    // the clock with the line's own time, 2026-12-17 08:15. The times 2400 and 0860 are unreadable
    // and give midnight on the stated date.
    for (const Case& c : cases)
        EXPECT_EQ(Statement(c.line), c.expected) << "line: " << c.line;
}

TEST_F(ImportFormat, BuilderKindDecidesBackslashes) {
    // MySQL doubles the backslash in C:\x, whereas Firebird keeps it, as the O'Hara case shows.
    EXPECT_EQ(Statement("A,7,C:\\x", dkMySQL), Insert + "(command, number, card_type) Values "
                                                        "('A', 7, 'C:\\\\x')");
}

TEST_F(ImportFormat, RowIsAddedToTheGivenBuilder) {
    TImportRowBuilder rows;
    TSql sql(dkFirebird);
    // BuildRow adds to the fields already in sql. The command set here is kept, not replaced by A,
    // and only number is added, hence Count 2.
    sql.AddField("command", "C", true); // first value wins
    TStringListSDF fields{"A", "7"};
    EXPECT_EQ(rows.BuildRow(sql, fields), Insert + "(command, number) Values ('C', 7)");
    EXPECT_EQ(sql.Count(), 2);
    sql.Clear();
    fields = {"A"};
    EXPECT_EQ(rows.BuildRow(sql, fields), std::nullopt);
    EXPECT_EQ(sql.Count(), 0);
}

TEST_F(ImportFormat, HeldTimeStartsAtZeroAndCarriesAcrossLines) {
    TImportRowBuilder rows;
    // The held time is the last time field the builder read. It becomes 08:15, stays unchanged
    // through a line without times, takes 18:00 from the expiry time, and drops to 0 after an
    // unreadable time.
    EXPECT_EQ(rows.HeldTime(), 0);
    Statement(rows, "A,7,x,y,0815");
    EXPECT_EQ(rows.HeldTime(), TimeAt(8, 15));
    Statement(rows, "A,8");
    EXPECT_EQ(rows.HeldTime(), TimeAt(8, 15));
    Statement(rows, "A,7,x,y,0900,20240301,1800");
    EXPECT_EQ(rows.HeldTime(), TimeAt(18, 0));
    Statement(rows, "A,7,x,y,bad");
    EXPECT_EQ(rows.HeldTime(), 0);
}

TEST(StrToIntSafe, ConvertsOrGivesZero) {
    struct Case {
        const char* text;
        std::int32_t expected;
    };
    // Decimal texts allow only leading spaces, one sign and any number of leading zeros, and must
    // fit 32 bits or give 0. Hex texts take a $, x, X, 0x or 0X prefix, no sign, and at most eight
    // digits read as 32 bits. So $FFFFFFFF is -1, while nine digits give 0 even for 255. Any other
    // character, including a trailing space or a leading tab, gives 0.
    const Case cases[] = {
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", 0},
        {"-2147483649", 0},
        {"99999999999999999999", 0},
        {"000000000000000012", 12},
        {"+5", 5},
        {"-0", 0},
        {"0815", 815},
        {" 12", 12},
        {"   -12", -12},
        {"12 ", 0},
        {"\t12", 0},
        {"1 2", 0},
        {"- 1", 0},
        {"1.5", 0},
        {"", 0},
        {" ", 0},
        {"+", 0},
        {"-", 0},
        {"$1F", 31},
        {"x1f", 31},
        {"X1F", 31},
        {"0x1F", 31},
        {"0X1f", 31},
        {" $1F", 31},
        {"$FFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"0x7FFFFFFF", INT32_MAX},
        {"0x000000FF", 255},
        {"0x0000000FF", 0},
        {"$100000000", 0},
        {"$", 0},
        {"0x", 0},
        {"$1G", 0},
        {"$1F ", 0},
        {"-$1F", 0},
        {"+0x1F", 0},
        {"00x1F", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrToIntSafe(c.text), c.expected) << "text: '" << c.text << "'";
}

TEST_F(ImportFormat, CsvTimeReadsHoursAndMinutes) {
    struct Case {
        const char* text;
        TDateTime expected;
    };
    // $FF is 255 and reads as 2:55, and 12345 reads as 12:34. An hour above 23, a minute above 59,
    // or an unreadable text gives 0.
    const Case cases[] = {
        {"815", TimeAt(8, 15)},
        {"0815", TimeAt(8, 15)},
        {"12345", TimeAt(12, 34)},
        {"2359", TimeAt(23, 59)},
        {"5", TimeAt(0, 5)},
        {"$FF", TimeAt(2, 55)},
        {"-15", TimeAt(0, 1)},
        {"2400", 0},
        {"0860", 0},
        {"", 0},
        {"abc", 0},
        {"-815", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CsvTime(c.text), c.expected) << "text: '" << c.text << "'";
}

TEST_F(ImportFormat, CsvDateReadsYearMonthDayOrGivesToday) {
    struct Case {
        const char* text;
        TDateTime expected;
    };
    const TDateTime today = At(2026, 12, 17);
    // Eight digits read as year, month and day. Six digits give a two-digit year taken as is, so
    // 240301 is year 24. Year 0, month 13, day 0, February 30, seven digits or separators all give
    // today at midnight.
    const Case cases[] = {
        {"20240301", At(2024, 3, 1)},
        {"240301", At(24, 3, 1)},
        {"00010101", At(1, 1, 1)},
        {"99991231", At(9999, 12, 31)},
        {"20240229", At(2024, 2, 29)},
        {"100010101", At(1000, 10, 10)},
        {"20240230", today},
        {"2024031", today},
        {"", today},
        {"00000101", today},
        {"20241301", today},
        {"20240100", today},
        {"-20240301", today},
        {"2024-03-01", today},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CsvDate(c.text), c.expected) << "text: '" << c.text << "'";
}

TEST(SplitFileLines, CutsAtEveryLineEnd) {
    struct Case {
        std::string text;
        TStringListSDF expected;
    };
    using namespace std::string_literals;
    // CR, LF and CRLF each end a line, but LF followed by CR counts as two ends. A final line end
    // adds no empty line. A NUL ends the text: what precedes it on its line is kept, as a and b
    // show, and nothing after it.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\n", {"a"}},
        {"a\r", {"a"}},
        {"a\r\n", {"a"}},
        {"\n", {""}},
        {"a\n\r", {"a", ""}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"a\0b\nc"s, {"a"}},
        {"a\nb\0\nc\nd"s, {"a", "b"}},
        {"\0a\nb"s, {}},
        {Bom + "A,7\r\nC,8", {Bom + "A,7", "C,8"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitFileLines(c.text), c.expected) << "text: '" << c.text << "'";
}

TEST(SplitCsvLine, SplitsFieldsAndEmptiesTheList) {
    struct Case {
        std::string line;
        TStringListSDF expected;
    };
    // One trailing empty field is dropped, so a single comma gives one empty field and two commas
    // give two. Spaces are kept. A quote opens a quoted field only as the field's first character,
    // so a space before it makes the line split at the inner comma. An unclosed quote runs to the
    // end of the line.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a,b,", {"a", "b"}},
        {",a", {"", "a"}},
        {"a,,b", {"a", "", "b"}},
        {",", {""}},
        {",,", {"", ""}},
        {" a , b ", {" a ", " b "}},
        {"\"", {""}},
        {"\"\"", {""}},
        {"\"a\",\"b\"", {"a", "b"}},
        {"\"a,b", {"a,b"}},
        {"\"a,b\",c", {"a,b", "c"}},
        {"\"ab\"\"cd\"", {"ab\"cd\""}},
        {"\"ab\"cd,X", {"abcd", "X"}},
        {"ab\"cd", {"ab\"cd"}},
        {"a,\"b\"\"\",c", {"a", "b\"\"", "c"}},
        {" \"a,b\"", {" \"a", "b\""}},
    };
    for (const Case& c : cases) {
        // Starting from two leftover entries shows that SplitCsvLine empties the list before
        // filling it.
        TStringListSDF fields{"left", "over"};
        SplitCsvLine(fields, c.line);
        EXPECT_EQ(fields, c.expected) << "line: " << c.line;
    }
}
