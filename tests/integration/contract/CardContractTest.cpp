// Every statement form the service sends, run through the ODBC layer against
// the card schema of each database.
#include "odbc/ODBC.h"
#include "odbc/sql.h"
#include "platform/Text.h"
#include "service/ImportFormat.h"
#include "support/TargetTest.h"

#include <gtest/gtest.h>

namespace {

// Adds an encoded calendar date to an encoded time of day to give one TDateTime, so At(2024, 3, 1,
// 8, 15) is 1 March 2024 at 08:15. Each part starts at 0, and an encoding that fails is a
// non-fatal test failure rather than an abort.
TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
    TDateTime date = 0, time = 0;
    EXPECT_TRUE(TryEncodeDate(y, m, d, date));
    EXPECT_TRUE(TryEncodeTime(h, n, s, 0, time));
    return date + time;
}

// Runs once for each database kind name that TargetKinds() gives, and holds one connection of each
// commit mode, as the service uses them.
class CardContract : public testing::TestWithParam<std::string> {
protected:
    // The connections are made only once the target has set up the private
    // ODBC configuration that the driver manager reads when it starts.
    void Open(const TDbTarget& target) {
        // The schema goes in before either connection opens, so both connections see the card
        // tables from their first statement.
        LoadSchema(target);
        Main = std::make_unique<TODBC>();
        Import = std::make_unique<TODBC>();
        // The fifth argument is the manual-commit flag, so Main commits each statement at once.
        ASSERT_TRUE(Main->Connect(target.Dsn, target.User, target.Password, "", false, "", ""));
        // Import is in manual-commit mode, so nothing it writes is visible to Main until
        // EndTransaction(true) is called.
        ASSERT_TRUE(Import->Connect(target.Dsn, target.User, target.Password, "", true, "", ""));
        // MariaDB is registered under a MySQL driver name and must escape backslashes.
        EXPECT_EQ(Main->DatabaseKind(), target.Name == "mariadb" ? dkMySQL : dkUnknown);
    }

    // The lookup ignores case because both sides are upper-cased: "sEaSoN" becomes a comparison of
    // Upper(name) with 'SEASON'. The value is escaped for the connection's database kind, so an
    // apostrophe as in "o'brien's pass" cannot end the literal.
    std::string TypeByName(const std::string& name) {
        TSql sql(Main->DatabaseKind());
        return "SELECT * FROM card_type WHERE Upper(name) = '" + sql.EscapeValue(UpperCase(name)) +
               "'";
    }

    // Unlike TypeByName, this match is exact in case, but the value is escaped the same way.
    std::string PoolByName(const std::string& name) {
        TSql sql(Main->DatabaseKind());
        return "SELECT id FROM cardpool WHERE name = '" + sql.EscapeValue(name) + "'";
    }

    std::unique_ptr<TODBC> Main;
    std::unique_ptr<TODBC> Import;
};

TEST_P(CardContract, EveryStatementFormRunsAgainstTheSchema) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    Open(target);

    TODBCStatement settings(*Main, true);
    ASSERT_TRUE(settings.Execute("SELECT * FROM settings"));
    // The column names are written here in both lower and upper case, and both must resolve, so
    // field lookup ignores case.
    EXPECT_EQ(settings.FieldAsString("audits_dir"), "/var/lib/ostrevin/drop");
    EXPECT_EQ(settings.FieldAsString("DTLERRORS_DIR"), "/var/lib/ostrevin/errors");

    // A queued line, inserted in the import transaction.
    TStringListSDF fields;
    // Date and time come as separate fields: 20240301 with 0815 is expected back as start_dt
    // 2024-03-01 08:15, and 20240331 with 1800 as exp_iry at 18:00.
    SplitCsvLine(fields, "A,1042,STAFF,Temporary pass,0815,20240301,1800,20240331,0,North wing");
    TSql row(Import->DatabaseKind());
    TImportRowBuilder builder;
    // An empty optional would mean that no insert text was built; this line must give one.
    const std::optional<std::string> insert = builder.BuildRow(row, fields);
    ASSERT_TRUE(insert.has_value());
    TODBCStatement importInsert(*Import);
    ASSERT_TRUE(importInsert.Execute(*insert));
    // Without this commit, the SELECT on Main below would find an empty queue and the test would
    // stop at that assertion.
    ASSERT_TRUE(Import->EndTransaction(true));

    TODBCStatement queue(*Main);
    // Execute returns true only when a first row was fetched, so the queued line's columns can be
    // read straight away.
    ASSERT_TRUE(queue.Execute("SELECT * FROM futurecard"));
    const int id = queue.FieldAsInteger("id");
    EXPECT_GT(id, 0);
    EXPECT_EQ(queue.FieldAsString("command"), "A");
    EXPECT_EQ(queue.FieldAsInteger("number"), 1042);
    EXPECT_EQ(queue.FieldAsString("group_name"), "North wing");
    EXPECT_EQ(queue.FieldAsDateTime("start_dt"), At(2024, 3, 1, 8, 15));
    EXPECT_EQ(queue.FieldAsDateTime("exp_iry"), At(2024, 3, 31, 18, 0));

    TODBCStatement lookup(*Main);
    // A false result means no row came back: card 1042 must not exist before it is written.
    EXPECT_FALSE(lookup.ExecuteFmt("SELECT number FROM card WHERE number = %d", {1042LL}));
    // The queued type is "STAFF" in capitals, and TypeByName still finds the row stored as
    // "Staff".
    ASSERT_TRUE(lookup.Execute(TypeByName(queue.FieldAsString("card_type"))));
    const int typeId = lookup.FieldAsInteger("id");
    EXPECT_EQ(typeId, 2);
    EXPECT_FALSE(lookup.FieldAsBoolean("monthly_flg"));
    ASSERT_TRUE(lookup.Execute(PoolByName(queue.FieldAsString("group_name"))));
    EXPECT_EQ(lookup.FieldAsInteger("id"), 1);

    TSql card(Main->DatabaseKind());
    card.AddInteger("number", 1042);
    card.AddInteger("type_id", typeId);
    card.AddDateTime("start_dt", queue.FieldAsDateTime("start_dt"));
    // The expiry written here differs from the queued 18:00, so the read-back below checks the
    // stored value and not the queued one.
    card.AddDateTime("exp_iry", At(2024, 3, 31, 23, 59, 59));
    card.AddInteger("group_id", 1);
    card.AddField("descr", queue.FieldAsString("descr"), true);
    card.AddField("last_name", queue.FieldAsString("last_name"), true);
    TODBCStatement write(*Main);
    ASSERT_TRUE(write.Execute(card.BuildInsert("INSERT INTO card", "Values", "")));

    // Rereading the card by number through the formatted form checks that the insert above stored
    // each column.
    ASSERT_TRUE(lookup.ExecuteFmt("SELECT * FROM card WHERE number = %d", {1042LL}));
    EXPECT_EQ(lookup.FieldAsDateTime("exp_iry"), At(2024, 3, 31, 23, 59, 59));
    EXPECT_EQ(lookup.FieldAsString("descr"), "Temporary pass");
    EXPECT_EQ(lookup.FieldAsInteger("group_id"), 1);
    // The type_id argument is read from the card row before Execute replaces that row with the
    // type row.
    ASSERT_TRUE(lookup.ExecuteFmt("SELECT * FROM card_type WHERE id = %d",
                                  {static_cast<long long>(lookup.FieldAsInteger("type_id"))}));
    EXPECT_EQ(lookup.FieldAsString("name"), "Staff");

    TSql update(Main->DatabaseKind());
    update.AddInteger("debit_left", 25);
    update.AddDateTime("exp_iry", At(2024, 4, 30, 23, 59, 59));
    // Only the two columns added to this TSql are set, and the WHERE text is appended as given.
    ASSERT_TRUE(write.Execute(update.BuildUpdate("UPDATE card", " WHERE number = 1042")));
    ASSERT_TRUE(lookup.ExecuteFmt("SELECT * FROM card WHERE number = %d", {1042LL}));
    EXPECT_EQ(lookup.FieldAsInteger("debit_left"), 25);
    EXPECT_EQ(lookup.FieldAsDateTime("exp_iry"), At(2024, 4, 30, 23, 59, 59));

    EXPECT_TRUE(
        write.ExecuteFmt("DELETE FROM futurecard WHERE id = %d", {static_cast<long long>(id)}));
    // The queue must be empty after the delete, which Execute reports as false.
    EXPECT_FALSE(queue.Execute("SELECT * FROM futurecard"));
}

TEST_P(CardContract, NamesAreFoundWhateverTheirCaseOrApostrophes) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    Open(target);
    // The names are written through the database's own client with doubled apostrophes, and the
    // flags are stored as 2 and -1 rather than 0 or 1.
    RunSql(target, "INSERT INTO card_type (id, name, monthly_flg, debit_flg, global_expiry) "
                   "VALUES (9, 'O''Brien''s Pass', 2, -1, 0);"
                   "INSERT INTO cardpool (id, name) VALUES (9, 'Bob''s wing');");
    TODBCStatement lookup(*Main);

    // Id 4 comes from the schema's own card types, not from the rows inserted above.
    ASSERT_TRUE(lookup.Execute(TypeByName("sEaSoN")));
    EXPECT_EQ(lookup.FieldAsInteger("id"), 4);
    EXPECT_TRUE(lookup.FieldAsBoolean("global_expiry"));

    ASSERT_TRUE(lookup.Execute(TypeByName("o'brien's pass")));
    EXPECT_EQ(lookup.FieldAsInteger("id"), 9);
    EXPECT_TRUE(lookup.FieldAsBoolean("monthly_flg")); // 2 counts as on
    EXPECT_TRUE(lookup.FieldAsBoolean("debit_flg"));   // and so does -1

    ASSERT_TRUE(lookup.Execute(PoolByName("Bob's wing")));
    EXPECT_EQ(lookup.FieldAsInteger("id"), 9);
    // No match means no row, and Execute reports that as false.
    EXPECT_FALSE(lookup.Execute(TypeByName("Nothing like it")));
}

TEST_P(CardContract, QuotedBackslashesAndApostrophesAreStoredExactly) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    Open(target);
    // The C++ literal holds C:\data\O'Hara\, ending in a backslash that, without escaping, would
    // swallow the closing quote where backslashes escape.
    const std::string awkward = "C:\\data\\O'Hara\\";
    TSql card(Main->DatabaseKind());
    card.AddInteger("number", 7);
    card.AddField("descr", awkward, true);
    // A lone backslash followed by an apostrophe, the shortest value that mixes both escapes.
    card.AddField("misc_1", "\\'", true);
    TODBCStatement write(*Main);
    ASSERT_TRUE(write.Execute(card.BuildInsert("INSERT INTO card", "Values", "")));
    ASSERT_TRUE(write.ExecuteFmt("SELECT * FROM card WHERE number = %d", {7LL}));
    EXPECT_EQ(write.FieldAsString("descr"), awkward);
    EXPECT_EQ(write.FieldAsString("misc_1"), "\\'");
    // The database's own client prints one value per line, so a stored value that differs from the
    // original shows up here outside the ODBC layer.
    EXPECT_EQ(RunSql(target, "SELECT descr FROM card WHERE number = 7;"), awkward + "\n");
}

// Each test runs once per kind, named after it, such as
// Db/CardContract.EveryStatementFormRunsAgainstTheSchema/sqlite.
INSTANTIATE_TEST_SUITE_P(Db, CardContract, testing::ValuesIn(TargetKinds()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

} // namespace
