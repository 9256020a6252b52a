// Every rule of the sweep, end to end through SQLite: commands, refusals,
// type and pool resolution, the day and month rules, personal fields.
#include "integration/sweep/SweepDb.h"
#include "support/TargetTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

// Each test gets a new TSweepDb on the SQLite target with the clock at 2025-03-01 09:00:00. Tests
// that need another time call SetNow themselves.
class SweepRules : public testing::Test {
protected:
    void SetUp() override {
        Target = MakeTarget("sqlite", &Reason);
        // MakeTarget explains in Reason why it made no target. A fatal failure in SetUp keeps the
        // test body from running with a null Db.
        ASSERT_TRUE(Target.has_value()) << Reason;
        Db = std::make_unique<TSweepDb>(*Target);
        Db->SetNow("2025-03-01 09:00:00");
    }
    // Destroying Db here runs its destructor, which removes its clock lambda before the fixture
    // goes away.
    void TearDown() override { Db.reset(); }

    std::string Reason;
    std::optional<TDbTarget> Target;
    std::unique_ptr<TSweepDb> Db;
};

// The expectations pin the command rule: add, Change and c are applied, while D, X, the empty
// string and NULL stay queued without any message.
TEST_F(SweepRules, CommandsAandCApplyAndAllOthersStayQueued) {
    int number = 800;
    // Pre-increment numbers the six texts 801 to 806, and the NULL command gets 807.
    for (const char* command : {"add", "Change", "c", "D", "X", ""})
        Db->Queue({.Command = command, .Number = ++number, .CardType = "Staff"});
    Db->Queue({.Command = std::nullopt, .Number = ++number, .CardType = "Staff"});

    // Sweeping twice shows that the skipped rows are neither applied nor deleted on a later run.
    for (int sweep = 0; sweep < 2; ++sweep) {
        Db->Sweep();
        EXPECT_THAT(Db->QueuedNumbers(), ElementsAre(804, 805, 806, 807));
    }
    // Staff resolves to type id 2, so each applied row wrote a new card of that type.
    for (int applied : {801, 802, 803})
        EXPECT_EQ(Db->Card(applied).at("type_id"), "2") << applied;
    for (int left : {804, 805, 806, 807})
        EXPECT_TRUE(Db->Card(left).empty()) << left;
    EXPECT_THAT(Db->Messages(), IsEmpty());
}

// A new card needs a type. An empty name and a name with no card_type row are each logged, their
// rows are deleted and no card is written.
TEST_F(SweepRules, NewCardNeedsATypeThatExists) {
    Db->Queue({.Number = 901});
    Db->Queue({.Number = 902, .CardType = " no such "});
    Db->Sweep();
    // The second message shows the name trimmed and upper-cased: " no such " is reported as NO
    // SUCH.
    EXPECT_THAT(
        Db->Messages(),
        ElementsAre("A card type must be supplied for a non-existant card with number of 901",
                    "Non-existant card type NO SUCH"));
    EXPECT_THAT(Db->QueuedNumbers(), IsEmpty());
    EXPECT_TRUE(Db->Card(901).empty());
    EXPECT_TRUE(Db->Card(902).empty());
}

// The card's own type stays unless the row names another existing one; the
// flags of whichever type is in use choose the rule.
TEST_F(SweepRules, ExistingCardKeepsOrSwitchesItsType) {
    // Type 1 cards take AddValue into debit_left and keep their expiry, as the checks below show.
    // exp_iry carries its own quotes because PutCard inserts literals verbatim.
    const std::map<std::string, std::string> debitCard = {
        {"type_id", "1"}, {"debit_left", "10"}, {"exp_iry", "'2025-03-10 23:59:59'"}};
    Db->PutCard(903, debitCard);
    Db->PutCard(904, debitCard);
    Db->PutCard(905, debitCard);
    Db->PutCard(906, {{"type_id", "99"}, {"exp_iry", "'2025-03-10 23:59:59'"}});
    Db->Queue({.Number = 903, .AddValue = 5});
    // An unknown name on an existing card is not logged, unlike on a new card, and the stored type
    // stays.
    Db->Queue({.Number = 904, .CardType = "Unknown", .AddValue = 5});
    // Type names match regardless of case, so sTaFf switches the card to Staff.
    Db->Queue({.Number = 905, .CardType = "sTaFf", .AddValue = 5});
    Db->Queue({.Number = 906, .AddValue = 5});
    Db->Sweep();

    EXPECT_THAT(Db->Messages(), IsEmpty());
    EXPECT_THAT(Db->QueuedNumbers(), IsEmpty());
    for (int topUp : {903, 904}) {
        const TCardRow card = Db->Card(topUp);
        EXPECT_EQ(card.at("type_id"), "1");
        EXPECT_EQ(card.at("debit_left"), "15");
        EXPECT_EQ(card.at("exp_iry"), "2025-03-10 23:59:59");
    }
    const TCardRow switched = Db->Card(905);
    EXPECT_EQ(switched.at("type_id"), "2");
    EXPECT_EQ(switched.at("debit_left"), "10");
    // Under Staff the stored expiry moves by AddValue days: 2025-03-10 23:59:59 plus 5 is
    // 2025-03-15 23:59:59. The balance is not touched.
    EXPECT_EQ(switched.at("exp_iry"), "2025-03-15 23:59:59");
    // A type id without a card_type row: written back, all flags off.
    EXPECT_EQ(Db->Card(906).at("type_id"), "99");
    EXPECT_EQ(Db->Card(906).at("exp_iry"), "2025-03-15 23:59:59");
}

// A pool name that matches no cardpool row gives a warning, but the row is still applied. The new
// card gets a NULL group and the existing card keeps group 2.
TEST_F(SweepRules, UnknownPoolWarnsAndLeavesTheStoredGroup) {
    Db->PutCard(1002, {{"type_id", "2"}, {"group_id", "2"}});
    Db->Queue({.Number = 1001, .CardType = "Staff", .GroupName = "Nowhere"});
    Db->Queue({.Number = 1002, .GroupName = "Nowhere"});
    Db->Queue({.Number = 1003, .CardType = "Staff", .GroupName = "South wing"});
    Db->Sweep();

    EXPECT_THAT(Db->Messages(), ElementsAre("Warning! Invalid group name for card 1001",
                                            "Warning! Invalid group name for card 1002"));
    EXPECT_THAT(Db->QueuedNumbers(), IsEmpty());
    EXPECT_EQ(Db->Card(1001).at("group_id"), "NULL");
    EXPECT_EQ(Db->Card(1001).at("type_id"), "2");
    EXPECT_EQ(Db->Card(1002).at("group_id"), "2");
    // South wing resolves to pool id 2.
    EXPECT_EQ(Db->Card(1003).at("group_id"), "2");
}

// Queue doubles the apostrophes through Literal. Both lookups must still find the names, and the
// type lookup ignores case, so o'brien's pass finds O'Brien's Pass.
TEST_F(SweepRules, NamesWithApostrophesAreFound) {
    Db->Sql("INSERT INTO card_type (id, name, monthly_flg, debit_flg, global_expiry)"
            " VALUES (9, 'O''Brien''s Pass', 0, 0, 0);"
            "INSERT INTO cardpool (id, name) VALUES (9, 'Bob''s wing');");
    Db->Queue({.Number = 1401, .CardType = "o'brien's pass", .GroupName = "Bob's wing"});
    Db->Sweep();
    EXPECT_THAT(Db->Messages(), IsEmpty());
    EXPECT_EQ(Db->Card(1401).at("type_id"), "9");
    EXPECT_EQ(Db->Card(1401).at("group_id"), "9");
}

// Without a positive amount a debit type follows the day rule of a type that
// is not monthly; the balance stays.
TEST_F(SweepRules, DebitWithoutAPositiveAmountFollowsTheDayRule) {
    // Cards 1101 and 1102 both start from balance 40 and expiry 2025-03-10 23:59:59.
    Db->PutCard(1101,
                {{"type_id", "1"}, {"debit_left", "40"}, {"exp_iry", "'2025-03-10 23:59:59'"}});
    Db->PutCard(1102,
                {{"type_id", "1"}, {"debit_left", "40"}, {"exp_iry", "'2025-03-10 23:59:59'"}});
    // An amount of 0 leaves the expiry where it was but still writes the queued start_dt.
    Db->Queue({.Number = 1101, .StartDt = "2025-02-01 07:00:00", .AddValue = 0});
    // A negative amount moves the expiry back: 2025-03-10 minus 5 days is 2025-03-05. The balance
    // stays 40.
    Db->Queue({.Number = 1102, .StartDt = "2025-02-01 07:00:00", .AddValue = -5});
    // A new debit card with amount 0 expires at the end of the current day, 2025-03-01 23:59:59.
    Db->Queue({.Number = 1103, .CardType = "debit", .AddValue = 0});
    Db->Sweep();

    const TCardRow kept = Db->Card(1101);
    EXPECT_EQ(kept.at("debit_left"), "40");
    EXPECT_EQ(kept.at("start_dt"), "2025-02-01 07:00:00");
    EXPECT_EQ(kept.at("exp_iry"), "2025-03-10 23:59:59");
    EXPECT_EQ(Db->Card(1102).at("debit_left"), "40");
    EXPECT_EQ(Db->Card(1102).at("exp_iry"), "2025-03-05 23:59:59");
    const TCardRow fresh = Db->Card(1103);
    EXPECT_EQ(fresh.at("debit_left"), "0"); // the database's default
    EXPECT_EQ(fresh.at("exp_iry"), "2025-03-01 23:59:59");
}

// A new card gets '' in every personal column not given and trimmed values in those given. An
// existing card takes only non-blank values, so three spaces in misc_4 leave the old text.
TEST_F(SweepRules, NewCardGetsEveryPersonalFieldAndAnExistingOneLosesNone) {
    std::map<std::string, std::string> stored = {{"type_id", "2"}};
    for (const std::string& column : PersonalColumns)
        stored[column] = "'old " + column + "'";
    Db->PutCard(1202, stored);
    Db->Queue({.Number = 1201,
               .CardType = "Staff",
               .Personal = {{"descr", "Visitor"}, {"misc_2", "  padded  "}}});
    Db->Queue({.Number = 1202, .Personal = {{"first_name", "Ann"}, {"misc_4", "   "}}});
    Db->Sweep();

    const TCardRow fresh = Db->Card(1201);
    for (const std::string& column : PersonalColumns) {
        const std::string expected = column == "descr"    ? "Visitor"
                                     : column == "misc_2" ? "padded"
                                                          : "";
        EXPECT_EQ(fresh.at(column), expected) << column; // '' and never NULL
    }
    const TCardRow kept = Db->Card(1202);
    for (const std::string& column : PersonalColumns) {
        const std::string expected = column == "first_name" ? "Ann" : "old " + column;
        EXPECT_EQ(kept.at(column), expected) << column;
    }
}

TEST_F(SweepRules, TwoRowsForOneNewCardInsertThenUpdate) {
    // AFTER triggers log each write with its balance into audit, and the AUTOINCREMENT seq keeps
    // them in order.
    Db->Sql("CREATE TABLE audit (seq INTEGER PRIMARY KEY AUTOINCREMENT, event TEXT);"
            "CREATE TRIGGER card_inserted AFTER INSERT ON card"
            " BEGIN INSERT INTO audit (event) VALUES ('insert ' || NEW.debit_left); END;"
            "CREATE TRIGGER card_updated AFTER UPDATE ON card"
            " BEGIN INSERT INTO audit (event) VALUES ('update ' || NEW.debit_left); END;");
    // Both rows apply in one sweep. The first inserts card 1301 with 10, and the second finds that
    // card and updates it, adding 20 to give 30.
    Db->Queue({.Number = 1301, .CardType = "Debit", .AddValue = 10});
    Db->Queue({.Number = 1301, .CardType = "Debit", .AddValue = 20});
    Db->Sweep();
    EXPECT_EQ(Db->Sql("SELECT event FROM audit ORDER BY seq;"), "insert 10\nupdate 30\n");
    EXPECT_THAT(Db->QueuedNumbers(), IsEmpty());
}

// Each refused monthly amount is logged, its row is deleted and no card is written. The sweep then
// goes on to the next row.
TEST_F(SweepRules, MonthZeroIsRefusedAndTheSweepGoesOn) {
    Db->SetNow("2025-01-15 10:00:00");
    Db->Queue({.Number = 1501, .CardType = "Monthly", .AddValue = 23});
    Db->Queue({.Number = 1502, .CardType = "Monthly", .AddValue = -1});
    Db->Queue({.Number = 1503, .CardType = "Monthly", .AddValue = 35});
    Db->Queue({.Number = 1504, .CardType = "Monthly", .AddValue = 3});
    Db->Sweep();

    EXPECT_THAT(Db->Messages(), ElementsAre("Invalid month number for card 1501",
                                            "Invalid month number for card 1502",
                                            "Invalid month number for card 1503"));
    EXPECT_THAT(Db->QueuedNumbers(), IsEmpty());
    for (int refused : {1501, 1502, 1503})
        EXPECT_TRUE(Db->Card(refused).empty()) << refused;
    // From 2025-01-15, an amount of 3 gives March 2025, expiring on its last second.
    EXPECT_EQ(Db->Card(1504).at("exp_iry"), "2025-03-31 23:59:59");
}

// One month-rule case: the clock, the stored expiry of a card that exists, the queued amount, and
// the start_dt and exp_iry expected afterwards.
struct TMonthCase {
    const char* Now;
    const char* CardExpiry; // empty: a new card
    int AddValue;
    const char* Start; // what start_dt holds afterwards
    const char* Expiry;
};

// A card that exists starts on 2000-01-01; a start that is not written
// leaves that, or NULL for a new card.
const TMonthCase MonthCases[] = {
    {"2025-01-15 10:00:00", "", 3, "2025-03-01 00:00:00", "2025-03-31 23:59:59"},
    {"2025-01-15 10:00:00", "", 1, "2025-01-01 00:00:00", "2025-01-31 23:59:59"},
    {"2025-01-15 10:00:00", "", 2, "NULL", "2025-02-28 23:59:59"},
    {"2025-02-20 09:00:00", "2025-02-28 23:59:59", 3, "2000-01-01 00:00:00", "2025-03-31 23:59:59"},
    {"2025-02-20 09:00:00", "2025-02-28 23:59:59", 4, "2025-04-01 00:00:00", "2025-04-30 23:59:59"},
    {"2025-11-10 08:00:00", "", 2, "2026-02-01 00:00:00", "2026-02-28 23:59:59"},
    {"2025-11-10 08:00:00", "2025-11-30 23:59:59", 12, "2000-01-01 00:00:00",
     "2025-12-31 23:59:59"},
    {"2025-12-05 08:00:00", "2025-12-31 23:59:59", 1, "2000-01-01 00:00:00", "2026-01-31 23:59:59"},
    {"2025-04-10 08:00:00", "2022-03-31 23:59:59", 4, "2000-01-01 00:00:00", "2025-04-30 23:59:59"},
    {"2025-04-10 08:00:00", "", 0, "2025-12-01 00:00:00", "2025-12-31 23:59:59"},
    {"2025-04-10 08:00:00", "", 13, "2026-01-01 00:00:00", "2026-01-31 23:59:59"},
};

TEST_F(SweepRules, MonthRuleTableThroughTheDatabase) {
    // Each case gets its own card number from 1601 up, so no case sees another's card.
    int number = 1600;
    for (const TMonthCase& c : MonthCases) {
        SCOPED_TRACE(std::string(c.Now) + " add " + std::to_string(c.AddValue));
        ++number;
        // A non-empty CardExpiry means the card exists before its row is queued. It is stored as
        // type 3 starting 2000-01-01, which shows whether start_dt was written.
        if (*c.CardExpiry)
            Db->PutCard(number, {{"type_id", "3"},
                                 {"start_dt", "'2000-01-01 00:00:00'"},
                                 {"exp_iry", Literal(c.CardExpiry)}});
        // Every row keeps the default StartDt of 2025-01-01 00:00:00, which is earlier than each
        // case's clock, so every row is due.
        Db->SetNow(c.Now);
        Db->Queue({.Number = number, .CardType = "Monthly", .AddValue = c.AddValue});
        Db->Sweep();
        const TCardRow card = Db->Card(number);
        // Stops at the first missing card, since at() on an empty row would throw.
        ASSERT_FALSE(card.empty());
        EXPECT_EQ(card.at("start_dt"), c.Start);
        EXPECT_EQ(card.at("exp_iry"), c.Expiry);
    }
    EXPECT_THAT(Db->Messages(), IsEmpty());
}

// One day-rule case for a Staff card: the stored expiry, the queued exp_iry, the amount and the
// exp_iry expected afterwards.
struct TDayCase {
    const char* CardExpiry; // empty: a new card
    const char* QueuedExpiry;
    int AddValue;
    const char* Expiry;
};

TEST_F(SweepRules, DayRuleTableThroughTheDatabase) {
    // 2025-03-10 plus 30 days is 2025-04-09. A queued 2025-06-30, later than the stored expiry,
    // gives 2025-07-30. A queued 2025-02-01, before the clock, gives 2025-03-01 plus 7, which is
    // 2025-03-08.
    const TDayCase cases[] = {
        {"2025-03-10 23:59:59", "", 30, "2025-04-09 23:59:59"},
        {"2025-03-10 23:59:59", "2025-06-30 00:00:00", 30, "2025-07-30 23:59:59"},
        {"", "2025-06-30 00:00:00", 0, "2025-06-30 23:59:59"},
        {"", "2025-02-01 00:00:00", 7, "2025-03-08 23:59:59"},
        {"", "2025-03-01 09:00:00", 365, "2026-03-01 23:59:59"},
    };
    // All five rows are queued before a single sweep, so one run handles five cards.
    int number = 1700;
    for (const TDayCase& c : cases) {
        ++number;
        if (*c.CardExpiry)
            Db->PutCard(number, {{"type_id", "2"}, {"exp_iry", Literal(c.CardExpiry)}});
        Db->Queue({.Number = number,
                   .CardType = "Staff",
                   .ExpIry = c.QueuedExpiry,
                   .AddValue = c.AddValue});
    }
    Db->Sweep();
    // The numbers are rebuilt from 1700 in the same order to read the cards back.
    number = 1700;
    for (const TDayCase& c : cases)
        EXPECT_EQ(Db->Card(++number).at("exp_iry"), c.Expiry) << number;
}

} // namespace
