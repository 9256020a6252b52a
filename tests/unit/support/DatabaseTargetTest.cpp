// Each database kind: the private server starts, the schema and sample load
// through the native client, and unixODBC's isql reaches the same rows through
// the private data source and through a connection string.
#include "support/Process.h"
#include "support/RandomSecret.h"
#include "support/TargetTest.h"

#include <gtest/gtest.h>

namespace {

// isql in batch mode, fields separated by "|"; no password in the messages.
std::string Isql(const TDbTarget& target, std::vector<std::string> connect,
                 const std::string& sql) {
    // The connect arguments come right after the program name, followed by "-b" for batch mode and
    // "-d|" so fields are separated by "|" like the native client output.
    std::vector<std::string> argv = {"isql"};
    argv.insert(argv.end(), connect.begin(), connect.end());
    argv.insert(argv.end(), {"-b", "-d|"});
    // The statement goes in on stdin and ends with a newline, because isql runs each input line as
    // one statement.
    const TRunResult result = RunProcess(argv, TRunOptions().WithInput(sql + "\n"));
    // The password can appear in isql's output when it echoes connect errors, so both the failure
    // message and the returned text pass through Redacted.
    EXPECT_TRUE(result.Ok()) << Redacted(result.Output, {target.Password});
    return Redacted(result.Output, {target.Password});
}

std::string IsqlByDsn(const TDbTarget& target, const std::string& sql) {
    // A target with no user, such as SQLite, is reached by data source name alone; otherwise user
    // and password follow as isql's positional arguments.
    if (target.User.empty())
        return Isql(target, {target.Dsn}, sql);
    return Isql(target, {target.Dsn, target.User, target.Password}, sql);
}

std::string IsqlByConnectionString(const TDbTarget& target, const std::string& sql) {
    // With "-k", isql treats the argument as a full connection string passed to the driver manager
    // instead of a data source name.
    return Isql(target, {"-k", target.ConnectionString()}, sql);
}

class DatabaseTarget : public ::testing::TestWithParam<std::string> {};

} // namespace

TEST_P(DatabaseTarget, SampleLoadsThroughTheNativeClient) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    LoadSchema(target);
    // The native client returns each row as "|"-separated fields ending in a newline, and the four
    // card types carry their flags as 0 or 1.
    EXPECT_EQ(RunSql(target, "SELECT id, name, monthly_flg, debit_flg, global_expiry "
                             "FROM card_type ORDER BY id;"),
              "1|Debit|0|1|0\n2|Staff|0|0|0\n3|Monthly|1|0|0\n4|Season|1|0|1\n");
    EXPECT_EQ(RunSql(target, "SELECT id, name FROM cardpool ORDER BY id;"),
              "1|North wing\n2|South wing\n");
    // The sample holds exactly one settings row and no cards.
    EXPECT_EQ(RunSql(target, "SELECT COUNT(*) FROM settings;"), "1\n");
    EXPECT_EQ(RunSql(target, "SELECT COUNT(*) FROM card;"), "0\n");
}

TEST_P(DatabaseTarget, QueueIdsComeFromTheDatabaseAndCardNumbersAreUnique) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    // Passing false leaves the sample rows out, as the fresh-database test relies on.
    LoadSchema(target, false);
    // Neither insert gives an id, so the two distinct non-null ids show the database generates
    // them.
    RunSql(target, "INSERT INTO futurecard (command, number) VALUES ('A', 7);\n"
                   "INSERT INTO futurecard (command, number) VALUES ('C', 7);\n");
    EXPECT_EQ(RunSql(target, "SELECT COUNT(DISTINCT id) FROM futurecard WHERE id IS NOT NULL;"),
              "2\n");
    RunSql(target, "INSERT INTO card (number, type_id) VALUES (7, 1);");
    // This insert differs from the one above only in type_id, so the throw must come from the
    // repeated card number 7.
    EXPECT_THROW(RunSql(target, "INSERT INTO card (number, type_id) VALUES (7, 2);"),
                 std::runtime_error);
}

TEST_P(DatabaseTarget, IsqlReadsTheSampleThroughTheDataSource) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    LoadSchema(target);
    const std::string rows = IsqlByDsn(target, "SELECT id, name FROM cardpool ORDER BY id");
    // isql output is checked only for containment, since it may carry extra lines around the rows.
    EXPECT_NE(rows.find("1|North wing"), std::string::npos) << rows;
    EXPECT_NE(rows.find("2|South wing"), std::string::npos) << rows;
    const std::string type =
        IsqlByDsn(target, "SELECT id FROM card_type WHERE Upper(name) = 'SEASON'");
    EXPECT_NE(type.find("4"), std::string::npos) << type;
}

TEST_P(DatabaseTarget, IsqlWritesTimestampEscapesThroughAConnectionString) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    LoadSchema(target);
    // The {ts '...'} forms are ODBC escapes that the driver must turn into its own timestamp
    // literals; reading back through the native client shows they were stored as the intended
    // times.
    IsqlByConnectionString(target, "INSERT INTO futurecard (command, number, card_type, start_dt, "
                                   "exp_iry, add_value, group_name) VALUES ('A', 1042, 'STAFF', "
                                   "{ts '2024-03-01 08:15:00'}, {ts '2024-03-31 18:00:00'}, 0, "
                                   "'North wing')");
    EXPECT_EQ(RunSql(target, "SELECT command, number, card_type, start_dt, exp_iry, add_value, "
                             "group_name FROM futurecard;"),
              "A|1042|STAFF|2024-03-01 08:15:00|2024-03-31 18:00:00|0|North wing\n");
}

TEST_P(DatabaseTarget, EveryTargetIsAFreshDatabase) {
    OSTREVIN_TARGET_OR_SKIP(first, GetParam());
    OSTREVIN_TARGET_OR_SKIP(second, GetParam());
    // Two targets of the same kind must not share a database or a data source name.
    EXPECT_NE(first.Database, second.Database);
    EXPECT_NE(first.Dsn, second.Dsn);
    LoadSchema(first);
    // Loading the schema without the sample into the second target must leave the first target's
    // two cardpool rows untouched, and the second must stay empty.
    LoadSchema(second, false);
    EXPECT_EQ(RunSql(second, "SELECT COUNT(*) FROM cardpool;"), "0\n");
    EXPECT_EQ(RunSql(first, "SELECT COUNT(*) FROM cardpool;"), "2\n");
}

TEST_P(DatabaseTarget, WrongPasswordIsRefused) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    if (target.User.empty())
        GTEST_SKIP() << "SQLite has no users";
    // The copy keeps every connection detail except the password, so a failure can only come from
    // the wrong password.
    TDbTarget wrong = target;
    wrong.Password = RandomPassword();
    EXPECT_THROW(RunSql(wrong, "SELECT 1;"), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DatabaseTarget, ::testing::ValuesIn(TargetKinds()),
                         [](const auto& info) { return info.param; });
