// The pure text rules of the ODBC layer: connection strings, statement words,
// format filling, date texts and column type mapping.
#include "odbc/ODBC.h"

#include <gtest/gtest.h>

namespace {

// One row per case: the six inputs to BuildConnectionString and the exact text expected.
struct TConnectionStringCase {
    const char* Dsn;
    const char* Driver;
    const char* Database;
    const char* User;
    const char* Password;
    const char* Options;
    const char* Expected;
};

class ConnectionString : public testing::TestWithParam<TConnectionStringCase> {};

TEST_P(ConnectionString, IsAssembledInPairOrder) {
    const auto& c = GetParam();
    // The argument order (Dsn, User, Password, Database, Driver) differs from the field order of
    // the case struct.
    EXPECT_EQ(
        TODBC::BuildConnectionString(c.Dsn, c.User, c.Password, c.Database, c.Driver, c.Options),
        c.Expected);
}

// Across these cases pairs run DSN, DRIVER, database, UID, PWD, then Options verbatim; empty
// values are dropped except DRIVER, written as "DRIVER={}" even when empty; the database key is
// DBQ for the Oracle driver, SourceDB for the FoxPro driver and Database otherwise.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionString,
    testing::Values(
        TConnectionStringCase{"cards", "Firebird driver", "cards.fdb", "clerk", "", "",
                              "DSN=cards;DRIVER={Firebird driver};Database=cards.fdb;UID=clerk"},
        TConnectionStringCase{"", "SQLite3", "/tmp/x.db", "", "", "",
                              "DRIVER={SQLite3};Database=/tmp/x.db"},
        TConnectionStringCase{"cards", "", "", "", "", "", "DSN=cards;DRIVER={}"},
        TConnectionStringCase{"", "Oracle in OraHome", "orcl", "u", "p", "",
                              "DRIVER={Oracle in OraHome};DBQ=orcl;UID=u;PWD=p"},
        TConnectionStringCase{"", "Microsoft Visual FoxPro Driver", "c:\\data", "", "", "",
                              "DRIVER={Microsoft Visual FoxPro Driver};SourceDB=c:\\data"},
        TConnectionStringCase{"", "", "", "", "", "SERVER=127.0.0.1;database=torvane",
                              "DRIVER={};SERVER=127.0.0.1;database=torvane"},
        TConnectionStringCase{"d", "MySQL ODBC 3.51 Driver", "torvane", "drovask", "s3",
                              "SERVER=127.0.0.1",
                              "DSN=d;DRIVER={MySQL ODBC 3.51 Driver};Database=torvane;UID=drovask;"
                              "PWD=s3;SERVER=127.0.0.1"}));

// An empty value adds nothing, and the semicolon goes only between pairs, never first.
TEST(AppendConnectionPair, SkipsEmptyValuesAndSeparatesWithSemicolons) {
    std::string text;
    AppendConnectionPair(text, "DSN", "");
    EXPECT_EQ(text, "");
    AppendConnectionPair(text, "DSN", "a");
    AppendConnectionPair(text, "UID", "b");
    EXPECT_EQ(text, "DSN=a;UID=b");
}

// The word comes back upper-cased; with fewer than three words the last one is returned ("SELECT
// *" gives "*"), and empty text gives empty text.
TEST(ThirdWord, TakesTheWordAfterTheSecondBlank) {
    EXPECT_EQ(ThirdWord("SELECT * INTO archive FROM card"), "INTO");
    EXPECT_EQ(ThirdWord("select * into archive"), "INTO");
    EXPECT_EQ(ThirdWord("SELECT *"), "*");
    EXPECT_EQ(ThirdWord("SELECT"), "SELECT");
    EXPECT_EQ(ThirdWord("SELECT * FROM card"), "FROM");
    EXPECT_EQ(ThirdWord(""), "");
}

// %d takes a long long, %s a string inserted as is (the doubled quote in O''Hara stays), %% yields
// one percent; too few arguments or a string for %d throws invalid_argument.
TEST(FormatSql, FillsDecimalsAndTextsInOrder) {
    EXPECT_EQ(FormatSql("DELETE FROM futurecard WHERE id = %d", {-42LL}),
              "DELETE FROM futurecard WHERE id = -42");
    EXPECT_EQ(FormatSql("SELECT '%s', %d, 100%%", {std::string("O''Hara"), 7LL}),
              "SELECT 'O''Hara', 7, 100%");
    EXPECT_THROW(FormatSql("%d %d", {1LL}), std::invalid_argument);
    EXPECT_THROW(FormatSql("%d", {std::string("x")}), std::invalid_argument);
}

// Both helpers fail the test if the encoder refuses the values.
TDateTime Date(int y, int m, int d) {
    TDateTime value = 0;
    EXPECT_TRUE(TryEncodeDate(y, m, d, value));
    return value;
}

TDateTime Time(int h, int n, int s) {
    TDateTime value = 0;
    EXPECT_TRUE(TryEncodeTime(h, n, s, 0, value));
    return value;
}

TEST(ParseDbDate, ReadsDatesAndFallsBackToZero) {
    EXPECT_EQ(ParseDbDate("2024-05-01"), Date(2024, 5, 1));
    // February 30 is rejected, giving 0; "2024" keeps the default month 12 and day 30 and replaces
    // only the year.
    EXPECT_EQ(ParseDbDate("2024-02-30"), 0);
    EXPECT_EQ(ParseDbDate(""), 0); // 1899-12-30 from the defaults
    EXPECT_EQ(ParseDbDate("2024"), Date(2024, 12, 30));
}

TEST(ParseDbDateTime, ReadsTimestampsAndIgnoresFractions) {
    EXPECT_EQ(ParseDbDateTime("2024-05-01"), Date(2024, 5, 1));
    // The ".123456" fraction is dropped; hour 25 or month 13 makes the whole value 0.
    EXPECT_EQ(ParseDbDateTime("2024-05-01 10:20:30.123456"), Date(2024, 5, 1) + Time(10, 20, 30));
    EXPECT_EQ(ParseDbDateTime("2024-05-01 25:00:00"), 0);
    EXPECT_EQ(ParseDbDateTime("2024-13-01 10:00:00"), 0);
    EXPECT_EQ(ParseDbDateTime(""), 0);
}

TEST(ParseDbTime, ReadsTimesAndFallsBackToTheCurrentTime) {
    TDateTime day = Date(2025, 3, 4);
    // The injected clock supplies "now"; the fallback keeps only its time part, 14:02:11, not the
    // date.
    SetClock([&] { return day + Time(14, 2, 11); });
    EXPECT_EQ(ParseDbTime("08:15:00"), Time(8, 15, 0));
    EXPECT_EQ(ParseDbTime(""), Time(14, 2, 11));
    EXPECT_EQ(ParseDbTime("24:00:00"), Time(14, 2, 11));
    // Resetting the clock keeps the injected time from leaking into other tests.
    SetClock(nullptr);
}

TEST(ColumnTypes, MapSqlTypesToCodes) {
    struct {
        SQLSMALLINT SqlType;
        TColumnType Expected;
        bool SizeKept;
    } cases[] = {
        {SQL_UNKNOWN_TYPE, ctOther, true},
        {SQL_CHAR, ctText, true},
        {SQL_VARCHAR, ctText, true},
        {SQL_WVARCHAR, ctText, true},
        {SQL_VARBINARY, ctText, true},
        {SQL_INTEGER, ctInteger, true},
        {SQL_BIGINT, ctInteger, true},
        {SQL_DECIMAL, ctDecimal, true},
        {SQL_DOUBLE, ctDecimal, true},
        {SQL_BIT, ctBit, true},
        {SQL_TYPE_DATE, ctDate, true},
        {SQL_TYPE_TIME, ctTime, true},
        {SQL_TIME, ctTime, true},
        {SQL_TYPE_TIMESTAMP, ctTimestamp, true},
        {SQL_DATETIME, ctTimestamp, true},
        {SQL_TIMESTAMP, ctTimestamp, true},
        {SQL_LONGVARCHAR, ctLongText, true},
        {SQL_WLONGVARCHAR, ctOther, false},
        {SQL_LONGVARBINARY, ctOther, false},
        {SQL_GUID, ctOther, false},
    };
    // Size starts at 40; types marked SizeKept leave it unchanged, the others set it to 0, e.g.
    // SQL_WLONGVARCHAR gives ctOther and 0 while SQL_LONGVARCHAR gives ctLongText and keeps 40.
    for (const auto& c : cases) {
        std::int32_t size = 40;
        EXPECT_EQ(ColumnTypeOfSqlType(c.SqlType, size), c.Expected) << c.SqlType;
        EXPECT_EQ(size, c.SizeKept ? 40 : 0) << c.SqlType;
    }
}

TEST(ColInfoList, StoresNamesUpperCasedAndCut) {
    TColInfoList list;
    // AddColumn returns the new column's index; names are upper-cased and cut to 128 characters,
    // so 200 'a's become 128 'A's, and the indicator starts at 0.
    EXPECT_EQ(list.AddColumn("exp_iry", ctTimestamp, 19), 0);
    EXPECT_EQ(list.AddColumn(std::string(200, 'a'), ctText, 1), 1);
    EXPECT_STREQ(list[0].ColumnName, "EXP_IRY");
    EXPECT_EQ(std::string(list[1].ColumnName), std::string(128, 'A'));
    EXPECT_EQ(list[0].Indicator, 0);
}

TEST(PCharToTrimmedString, TrimsBlanksAndControlCharacters) {
    // Blanks, tabs, CR and LF go from both ends; the inner blank in "ab c" stays.
    EXPECT_EQ(PCharToTrimmedString(" \t\r\n"), "");
    EXPECT_EQ(PCharToTrimmedString(""), "");
    EXPECT_EQ(PCharToTrimmedString("  ab c \n"), "ab c");
}

} // namespace
