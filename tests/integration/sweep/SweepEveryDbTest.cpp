// The sweep against every database: the statement texts it sends, the due
// rule, and the transaction that ties a card write to the deletion of its row.
#include "integration/sweep/SweepDb.h"
#include "odbc/ODBC.h"
#include "support/TargetTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class SweepEveryDb : public testing::TestWithParam<std::string> {
protected:
    std::unique_ptr<TSweepDb> Open(const TDbTarget& target) {
        return std::make_unique<TSweepDb>(target);
    }
};

struct TStatementCase {
    const char* Now;
    std::string Setup; // SQL run before the row is queued
    TQueued Row;
    const char* Event; // the write the card trigger refuses
    std::string Statement;
    TCardRow Written; // columns checked once the write is allowed
};

std::vector<TStatementCase> StatementCases() {
    const std::string emptyFields = ", '', '', '', '', '', '', '', '', '', '', '', '', '')";
    return {
        {"2025-01-15 10:00:00",
         "INSERT INTO card_type (id, name, monthly_flg, debit_flg, global_expiry)"
         " VALUES (7, 'Lobby', 1, 0, 0);"
         "INSERT INTO cardpool (id, name) VALUES (3, 'Lobby pool');",
         {.Number = 1234,
          .CardType = "lobby",
          .StartDt = "2025-01-01 00:00:00",
          .AddValue = 3,
          .GroupName = "Lobby pool",
          .Personal = {{"descr", "Lobby pass"}}},
         "INSERT",
         "INSERT INTO card (type_id, number, group_id, start_dt, exp_iry, descr, last_name, "
         "first_name, str_eet, ci_ty, post_code, phone_res, phone_bus, license_1, license_2, "
         "misc_1, misc_2, misc_3, misc_4) Values (7, 1234, 3, {ts '2025-03-01 00:00:00'}, "
         "{ts '2025-03-31 23:59:59'}, 'Lobby pass'" +
             emptyFields,
         {{"type_id", "7"},
          {"group_id", "3"},
          {"start_dt", "2025-03-01 00:00:00"},
          {"exp_iry", "2025-03-31 23:59:59"},
          {"descr", "Lobby pass"},
          {"misc_4", ""}}},
        {"2025-03-01 09:00:00",
         "INSERT INTO card_type (id, name, monthly_flg, debit_flg, global_expiry)"
         " VALUES (5, 'Plain', 0, 0, 0);"
         "INSERT INTO card (number, type_id, exp_iry, descr)"
         " VALUES (1234, 5, '2025-03-10 23:59:59', 'Old');",
         {.Number = 1234,
          .StartDt = "2025-03-01 00:00:00",
          .AddValue = 30,
          .Personal = {{"descr", "Renewal"}}},
         "UPDATE",
         "UPDATE card set type_id=5, start_dt={ts '2025-03-01 00:00:00'}, number=1234, "
         "exp_iry={ts '2025-04-09 23:59:59'}, descr='Renewal'  WHERE number = 1234",
         {{"type_id", "5"},
          {"start_dt", "2025-03-01 00:00:00"},
          {"exp_iry", "2025-04-09 23:59:59"},
          {"descr", "Renewal"}}},
        {"2025-03-01 09:00:00",
         "INSERT INTO card_type (id, name, monthly_flg, debit_flg, global_expiry)"
         " VALUES (9, 'Purse', 0, 1, 0);"
         "INSERT INTO card (number, type_id, debit_left) VALUES (77, 9, 150);",
         {.Number = 77, .StartDt = "2025-03-01 00:00:00", .AddValue = 50},
         "UPDATE",
         "UPDATE card set type_id=9, start_dt={ts '2025-03-01 00:00:00'}, number=77, "
         "debit_left=200  WHERE number = 77",
         {{"type_id", "9"}, {"start_dt", "2025-03-01 00:00:00"}, {"debit_left", "200"}}},
    };
}

// The refused write logs its whole text; once allowed, the same row writes
// the card.
TEST_P(SweepEveryDb, SendsTheCardStatementsExactly) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    const auto db = Open(target);
    for (const TStatementCase& c : StatementCases()) {
        SCOPED_TRACE(c.Statement);
        db->Sql("DELETE FROM card;");
        db->Sql(c.Setup);
        db->SetNow(c.Now);
        db->Refuse("refuse_card", c.Event, "card", "1=1");
        db->Queue(c.Row);
        const size_t before = db->Messages().size();
        db->Sweep();
        const std::vector<std::string> messages = db->Messages();
        ASSERT_EQ(messages.size(), before + 1);
        EXPECT_EQ(messages.back(), "SQL err: " + c.Statement);
        EXPECT_THAT(db->QueuedNumbers(), IsEmpty());

        db->DropTrigger("refuse_card", "card");
        db->Queue(c.Row);
        db->Sweep();
        EXPECT_EQ(db->Messages().size(), before + 1);
        EXPECT_THAT(db->QueuedNumbers(), IsEmpty());
        const TCardRow card = db->Card(c.Row.Number);
        for (const auto& [column, value] : c.Written)
            EXPECT_EQ(card.at(column), value) << column;
    }
}

// A refused write is rolled back, logged and its row deleted; the rows around
// it are still read and applied after that rollback.
TEST_P(SweepEveryDb, FailedCardWriteIsLoggedAndItsRowDeleted) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    const auto db = Open(target);
    db->SetNow("2025-03-01 09:00:00");
    db->Refuse("refuse_card", "INSERT", "card", "NEW.number = 501 OR NEW.number = 503");
    for (int number = 500; number <= 504; ++number)
        db->Queue({.Number = number, .CardType = "Staff", .AddValue = 10});
    db->Sweep();

    EXPECT_THAT(db->QueuedNumbers(), IsEmpty());
    EXPECT_FALSE(db->Card(500).empty());
    EXPECT_TRUE(db->Card(501).empty());
    EXPECT_FALSE(db->Card(502).empty());
    EXPECT_TRUE(db->Card(503).empty());
    EXPECT_EQ(db->Card(504).at("exp_iry"), "2025-03-11 23:59:59");
    const std::vector<std::string> errors = db->Harness.MessagesStartingWith("SQL err: ");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("Values (2, {ts '2025-01-01 00:00:00'}, 501,"), std::string::npos)
        << errors[0];
    EXPECT_NE(errors[1].find("Values (2, {ts '2025-01-01 00:00:00'}, 503,"), std::string::npos)
        << errors[1];
}

// A deletion the database refuses takes the card write back with it: the row
// stays queued and, once it can go, is applied exactly once.
TEST_P(SweepEveryDb, FailedDeletionKeepsCardAndRowUntilBothCanCommit) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    const auto db = Open(target);
    db->SetNow("2025-03-01 09:00:00");
    db->PutCard(600, {{"type_id", "1"}, {"debit_left", "100"}});
    db->Refuse("keep_row", "DELETE", "futurecard", "OLD.number = 600");
    db->Queue({.Number = 599, .CardType = "Staff"});
    db->Queue({.Number = 600, .AddValue = 50});
    db->Queue({.Number = 601, .CardType = "Debit", .AddValue = 7});

    for (int sweep = 0; sweep < 2; ++sweep) {
        db->Sweep();
        EXPECT_EQ(db->Card(600).at("debit_left"), "100");
        EXPECT_THAT(db->QueuedNumbers(), ElementsAre(600));
    }
    EXPECT_FALSE(db->Card(599).empty());
    EXPECT_EQ(db->Card(601).at("debit_left"), "7");

    db->DropTrigger("keep_row", "futurecard");
    for (int sweep = 0; sweep < 2; ++sweep) {
        db->Sweep();
        EXPECT_EQ(db->Card(600).at("debit_left"), "150");
        EXPECT_THAT(db->QueuedNumbers(), IsEmpty());
    }
    EXPECT_EQ(db->Card(601).at("debit_left"), "7");
    EXPECT_THAT(db->Messages(), IsEmpty());

    // The connection is back in auto-commit mode: a write is seen at once
    // by another session.
    TODBCStatement write(*MainConnection);
    ASSERT_TRUE(write.Execute("INSERT INTO cardpool (id, name) VALUES (8, 'After')"));
    EXPECT_EQ(db->Sql("SELECT name FROM cardpool WHERE id = 8;"), "After\n");
}

// Now must be strictly later than start_dt, to the millisecond; a row whose
// card exists is applied at once and writes its future start.
TEST_P(SweepEveryDb, RowFallsDueOneMillisecondAfterItsStart) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    const auto db = Open(target);
    db->Queue({.Number = 700, .CardType = "Staff", .StartDt = "2025-03-01 10:00:00"});
    db->PutCard(701, {{"type_id", "2"}, {"exp_iry", "'2025-03-10 23:59:59'"}});
    db->Queue({.Number = 701, .StartDt = "2025-06-01 08:00:00", .AddValue = 5});

    db->SetNow("2025-03-01 10:00:00.000");
    db->Sweep();
    EXPECT_THAT(db->QueuedNumbers(), ElementsAre(700));
    EXPECT_TRUE(db->Card(700).empty());
    EXPECT_EQ(db->Card(701).at("start_dt"), "2025-06-01 08:00:00");
    EXPECT_EQ(db->Card(701).at("exp_iry"), "2025-03-15 23:59:59");

    db->SetNow("2025-03-01 10:00:00.001");
    db->Sweep();
    EXPECT_THAT(db->QueuedNumbers(), IsEmpty());
    EXPECT_EQ(db->Card(700).at("start_dt"), "2025-03-01 10:00:00");
}

INSTANTIATE_TEST_SUITE_P(Db, SweepEveryDb, testing::ValuesIn(TargetKinds()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

} // namespace
