// psqlODBC wraps each statement of a transaction in a savepoint by default.
// Without that (Protocol=7.4-0) a failed statement aborts the whole
// transaction, as PostgreSQL itself does: only a rollback lets the deletion of
// the row whose card write failed run at all.
#include "integration/sweep/SweepDb.h"
#include "support/TargetTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::IsEmpty;

TEST(SweepPostgres, FailedWriteInAnAbortedTransactionStillDeletesItsRow) {
    OSTREVIN_TARGET_OR_SKIP(shared, "postgresql");
    TDbTarget target = shared;
    target.Dsn = shared.Dsn + "_abort";
    TOdbcConfig::Instance().AddDataSource(target.Dsn, target.Driver,
                                          {{"Servername", target.Host},
                                           {"Port", std::to_string(target.Port)},
                                           {"Database", target.Database},
                                           {"Protocol", "7.4-0"}});
    TSweepDb db(target);
    db.SetNow("2025-03-01 09:00:00");
    db.Refuse("refuse_card", "INSERT", "card", "NEW.number = 501");
    for (int number = 500; number <= 502; ++number)
        db.Queue({.Number = number, .CardType = "Staff"});
    db.Sweep();

    EXPECT_THAT(db.QueuedNumbers(), IsEmpty());
    EXPECT_FALSE(db.Card(500).empty());
    EXPECT_TRUE(db.Card(501).empty());
    EXPECT_FALSE(db.Card(502).empty());
    EXPECT_EQ(db.Harness.MessagesStartingWith("SQL err: ").size(), 1u);
}

} // namespace
