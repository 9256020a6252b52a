/*
 * Tests TSql, which collects named values and renders them as INSERT or UPDATE text for a database
 * kind. Add calls return the entry's index, names match without regard to case and are written in
 * lower case, and values are trimmed, escaped when quoted and written as null or '' when blank.
 * Most tests build a fresh builder and compare the whole rendered string.
 */
#include "odbc/sql.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Encode failures are recorded by EXPECT_TRUE but do not stop the helper.
TDateTime At(int year, int month, int day, int hour, int minute, int second, int ms = 0) {
    TDateTime date = 0, time = 0;
    EXPECT_TRUE(TryEncodeDate(year, month, day, date));
    EXPECT_TRUE(TryEncodeTime(hour, minute, second, ms, time));
    return ComposeDateTime(date, time);
}

// The builder of the worked example, filled call by call.
TSql WorkedExampleBuilder() {
    // Firebird, so backslashes are not doubled; only apostrophes are.
    TSql sql(dkFirebird);
    // Quoted, so it is trimmed and its apostrophe doubled to O''Hara.
    EXPECT_EQ(sql.AddField("LAST_NAME", " O'Hara ", true), 0);
    EXPECT_EQ(sql.AddInteger("number", 1234), 1);
    EXPECT_EQ(sql.AddField("MISC_1", "", false), 2);
    EXPECT_EQ(sql.AddField("MISC_2", "  ", true), 3);
    EXPECT_EQ(sql.AddDateTime("exp_iry", At(2025, 3, 1, 23, 59, 59)), 4);
    // Matches number without regard to case, so it returns index 1 and 1234 stays.
    EXPECT_EQ(sql.AddField("Number", "99", true), 1);
    return sql;
}

} // namespace

TEST(Sql, WorkedExampleInsert) {
    const TSql sql = WorkedExampleBuilder();
    EXPECT_EQ(sql.BuildInsert("INSERT INTO card", "Values", ""),
              "INSERT INTO card (last_name, number, misc_1, misc_2, exp_iry) Values ('O''Hara', "
              "1234, null, '', {ts '2025-03-01 23:59:59'})");
}

// The condition follows after one space, so a condition that begins with a space leaves two.
TEST(Sql, WorkedExampleUpdateKeepsBothSpacesBeforeCondition) {
    const TSql sql = WorkedExampleBuilder();
    EXPECT_EQ(sql.BuildUpdate("UPDATE card", " WHERE number = 1234"),
              "UPDATE card set last_name='O''Hara', number=1234, misc_1=null, misc_2='', "
              "exp_iry={ts '2025-03-01 23:59:59'}  WHERE number = 1234");
}

// Building is const and leaves the entries unchanged, so a second insert matches the first and
// Count stays 5.
TEST(Sql, BuildingTwiceGivesTheSameText) {
    const TSql sql = WorkedExampleBuilder();
    const std::string first = sql.BuildInsert("INSERT INTO card", "Values", "");
    sql.BuildUpdate("UPDATE card", "");
    EXPECT_EQ(sql.BuildInsert("INSERT INTO card", "Values", ""), first);
    EXPECT_EQ(sql.Count(), 5);
}

TEST(Sql, EmptyBuilder) {
    const TSql sql(dkUnknown);
    EXPECT_EQ(sql.BuildInsert("T", "Values", ""), "T () Values ()");
    // An empty update still keeps the space after set.
    EXPECT_EQ(sql.BuildUpdate("T", ""), "T set ");
}

TEST(Sql, ConditionAndSuffixAreJoinedAsGiven) {
    TSql sql(dkUnknown);
    sql.AddInteger("a", 1);
    EXPECT_EQ(sql.BuildUpdate("U", ""), "U set a=1");
    EXPECT_EQ(sql.BuildUpdate("U", "WHERE x"), "U set a=1 WHERE x");
    EXPECT_EQ(sql.BuildInsert("I", "VALUES", ";"), "I (a) VALUES (1);");
}

TEST(Sql, SecondNameInAnyCaseKeepsFirstValueAndFlag) {
    TSql sql(dkUnknown);
    EXPECT_EQ(sql.AddField("Pos", "5", false), 0);
    EXPECT_EQ(sql.AddField("code", "x", true), 1);
    // A repeated name is ignored whole, value and quoted flag alike, so pos stays an unquoted 5
    // and code stays 'x'.
    EXPECT_EQ(sql.AddField("POS", "it's", true), 0);
    EXPECT_EQ(sql.AddField("CoDe", "", false), 1);
    EXPECT_EQ(sql.BuildInsert("I", "V", ""), "I (pos, code) V (5, 'x')");
}

TEST(Sql, IndexOfFieldIgnoresCase) {
    TSql sql(dkUnknown);
    sql.AddField("First", "1", false);
    sql.AddField("SECOND", "2", false);
    EXPECT_EQ(sql.IndexOfField("second"), 1);
    EXPECT_EQ(sql.IndexOfField("FIRST"), 0);
    EXPECT_EQ(sql.IndexOfField("third"), -1);
    EXPECT_EQ(sql.IndexOfField(""), -1);
}

TEST(Sql, NamesLowerCaseOnlyAsciiLetters) {
    TSql sql(dkUnknown);
    // Only A to Z are lowered; the byte above 0x7F, the underscore and the digit pass through.
    sql.AddInteger("Ab_\xC4Z9", 1);
    EXPECT_EQ(sql.BuildInsert("I", "V", ""), "I (ab_\xC4z9) V (1)");
}

TEST(Sql, AllowDuplicatesWritesNameTwice) {
    TSql sql(dkUnknown);
    sql.AllowDuplicates = true;
    EXPECT_EQ(sql.AddInteger("a", 1), 0);
    EXPECT_EQ(sql.AddInteger("A", 2), 1);
    // With duplicates allowed, IndexOfField returns the first match.
    EXPECT_EQ(sql.IndexOfField("a"), 0);
    EXPECT_EQ(sql.BuildInsert("I", "V", ""), "I (a, a) V (1, 2)");
    EXPECT_EQ(sql.BuildUpdate("U", ""), "U set a=1, a=2");
}

TEST(Sql, ClearResetsEntriesAndAllowDuplicatesButNotKind) {
    TSql sql(dkMySQL);
    sql.AllowDuplicates = true;
    sql.AddInteger("a", 1);
    // Clear drops entries and turns AllowDuplicates off but keeps the MySQL kind, as the doubled
    // backslash below shows.
    sql.Clear();
    EXPECT_FALSE(sql.AllowDuplicates);
    EXPECT_EQ(sql.Count(), 0);
    EXPECT_EQ(sql.IndexOfField("a"), -1);
    EXPECT_EQ(sql.DatabaseKind(), dkMySQL);
    EXPECT_EQ(sql.BuildInsert("T", "Values", ""), "T () Values ()");
    sql.AddField("p", "a\\b", true);
    EXPECT_EQ(sql.BuildInsert("T", "Values", ""), "T (p) Values ('a\\\\b')");
}

TEST(Sql, ValuesAreTrimmedAndBlankOnesBecomeNullOrEmptyLiteral) {
    struct Case {
        const char* value;
        bool quoted;
        const char* written;
    };
    // Leading and trailing bytes up to the space, such as tab, CR, LF and 0x01, are trimmed while
    // inner spaces stay; 0x7F is kept, and a quoted NULL stays a string.
    const Case cases[] = {
        {" \t\r\n\x01 ", false, "null"},
        {" \t\r\n\x01 ", true, "''"},
        {"", false, "null"},
        {"", true, "''"},
        {"  a  b \t", true, "'a  b'"},
        {"\x1f"
         "7 ",
         false, "7"},
        {"\x7f", true, "'\x7f'"},
        {"NULL", true, "'NULL'"},
    };
    for (const Case& c : cases) {
        TSql sql(dkUnknown);
        sql.AddField("f", c.value, c.quoted);
        EXPECT_EQ(sql.BuildUpdate("U", ""), std::string("U set f=") + c.written)
            << "value '" << c.value << "' quoted " << c.quoted;
    }
}

TEST(Sql, UnquotedValueIsWrittenVerbatim) {
    TSql sql(dkMySQL);
    sql.AddField("f", "O'Hara\\x", false);
    // Unquoted values skip escaping, even apostrophes and MySQL backslashes.
    EXPECT_EQ(sql.BuildInsert("I", "V", ""), "I (f) V (O'Hara\\x)");
}

TEST(Sql, BackslashesDoubledOnlyForMySql) {
    const TDatabaseKind kinds[] = {dkUnknown, dkOracle, dkMySQL, dkFoxPro, dkFirebird, dkAccess};
    for (TDatabaseKind kind : kinds) {
        TSql sql(kind);
        const std::string expected =
            kind == dkMySQL ? "C:\\\\data\\\\O''Hara" : "C:\\data\\O''Hara";
        EXPECT_EQ(sql.EscapeValue("C:\\data\\O'Hara"), expected) << "kind " << int(kind);
        sql.AddField("p", "C:\\data\\O'Hara", true);
        EXPECT_EQ(sql.BuildUpdate("U", ""), "U set p='" + expected + "'") << "kind " << int(kind);
    }
}

TEST(Sql, EscapeValueDoublesEveryApostrophe) {
    const TSql sql(dkOracle);
    EXPECT_EQ(sql.EscapeValue("''"), "''''");
    EXPECT_EQ(sql.EscapeValue("'a'b'"), "''a''b''");
    // Double quotes and, for Oracle, backslashes pass unchanged.
    EXPECT_EQ(sql.EscapeValue("\"x\"\\"), "\"x\"\\");
    EXPECT_EQ(sql.EscapeValue(""), "");
}

TEST(Sql, IntegersInPlainDecimal) {
    TSql sql(dkUnknown);
    sql.AddInteger("a", INT32_MIN);
    sql.AddInteger("b", 0);
    sql.AddInteger("c", INT32_MAX);
    sql.AddInteger("d", -7);
    EXPECT_EQ(sql.BuildInsert("I", "V", ""), "I (a, b, c, d) V (-2147483648, 0, 2147483647, -7)");
}

TEST(Sql, TimestampEscapeHasWholeSeconds) {
    struct Case {
        TDateTime value;
        const char* written;
    };
    // Milliseconds are dropped, not rounded, so 23:59:59.999 stays on the same day; 0 is
    // 1899-12-30, and years below 1000 are padded to four digits.
    const Case cases[] = {
        {At(2025, 3, 1, 23, 59, 59, 999), "{ts '2025-03-01 23:59:59'}"},
        {At(2024, 2, 29, 0, 0, 0), "{ts '2024-02-29 00:00:00'}"},
        {0, "{ts '1899-12-30 00:00:00'}"},
        {At(24, 3, 1, 8, 15, 0), "{ts '0024-03-01 08:15:00'}"},
        {At(1, 1, 1, 0, 0, 1), "{ts '0001-01-01 00:00:01'}"},
        {At(9999, 12, 31, 23, 59, 59), "{ts '9999-12-31 23:59:59'}"},
    };
    for (const Case& c : cases) {
        TSql sql(dkUnknown);
        sql.AddDateTime("d", c.value);
        EXPECT_EQ(sql.BuildUpdate("U", ""), std::string("U set d=") + c.written);
    }
}
