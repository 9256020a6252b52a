// One transaction per import file, on every database: a file's rows are
// committed together or not at all, and nothing of a failed file rides along
// with the next one.
#include "integration/pickup/PickupBed.h"

#include "odbc/ODBC.h"
#include "support/TargetTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <stdexcept>

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;
using TNumbers = std::vector<int>;

namespace {

const bool SigioIgnored = std::signal(SIGIO, SIG_IGN) != SIG_ERR;

class PickupTransaction : public testing::TestWithParam<std::string> {
protected:
    // Makes the database refuse every queued row of that card number.
    static void Refuse(TPickupBed& bed, int number) {
        const std::string n = std::to_string(number);
        if (bed.Harness.Target.Name == "sqlite")
            bed.Harness.Sql("CREATE TRIGGER refuse_" + n +
                            " BEFORE INSERT ON futurecard WHEN NEW.number = " + n +
                            " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
        else
            bed.Harness.Sql("ALTER TABLE futurecard ADD CONSTRAINT refuse_" + n +
                            " CHECK (number <> " + n + ")");
    }
};

} // namespace

TEST_P(PickupTransaction, AFileIsQueuedInOneTransactionAndCommitted) {
    ASSERT_TRUE(SigioIgnored);
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    TPickupBed bed(target);
    const std::string path = bed.Drop(
        "cards.csv", "A,1042,STAFF,Temporary pass,0815,20240301,1800,20240331,0,North wing\r\n" +
                         Rows({9002, 9003}));
    std::vector<TNumbers> seenMeanwhile;
    bed.Service->AfterInsert = [&](std::size_t) { seenMeanwhile.push_back(bed.QueuedNumbers()); };
    bed.Scan();
    EXPECT_THAT(seenMeanwhile, ElementsAre(IsEmpty(), IsEmpty(), IsEmpty()));
    EXPECT_EQ(bed.QueuedNumbers(), (TNumbers{1042, 9002, 9003}));
    EXPECT_EQ(bed.Harness.Sql("SELECT command, card_type, descr, add_value, group_name FROM "
                              "futurecard WHERE number = 1042"),
              "A|STAFF|Temporary pass|0|North wing\n");
    EXPECT_THAT(bed.Messages(), ElementsAre("Picked up " + path));
    EXPECT_THAT(TPickupBed::Names(bed.DoneDir), ElementsAre("cards.csv"));
}

TEST_P(PickupTransaction, AFailedLineRollsTheWholeFileBack) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    TPickupBed bed(target);
    Refuse(bed, 666);
    bed.Drop("bad.csv", Rows({9301, 666, 9303}));
    bed.Scan();
    const std::vector<std::string>& tried = bed.Service->Inserts;
    ASSERT_EQ(tried.size(), 3u);
    EXPECT_THAT(bed.Messages(), ElementsAre("Error in SQL: " + tried[1]));
    EXPECT_THAT(bed.QueuedNumbers(), IsEmpty());
    EXPECT_THAT(TPickupBed::Names(bed.DropDir), IsEmpty());
    EXPECT_THAT(TPickupBed::Names(bed.ErrorsDir), ElementsAre("bad.csv"));

    const std::string good = bed.Drop("good.csv", Rows({9304}));
    bed.Scan();
    EXPECT_EQ(bed.QueuedNumbers(), (TNumbers{9304}));
    EXPECT_EQ(bed.Messages().back(), "Picked up " + good);
}

TEST_P(PickupTransaction, AFailedCommitIsNotPickedUp) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    TPickupBed bed(target);
    bool connectionSurvives = true;
    if (target.Name == "sqlite") {
        // A deferred foreign key is checked only by COMMIT. The driver turns
        // foreign keys off on connecting unless told otherwise.
        bed.Harness.Sql("CREATE TABLE commit_parent (n INTEGER PRIMARY KEY);"
                        "CREATE TABLE commit_child (n INTEGER REFERENCES commit_parent (n) "
                        "DEFERRABLE INITIALLY DEFERRED);"
                        "CREATE TRIGGER check_at_commit AFTER INSERT ON futurecard "
                        "WHEN NEW.number = 9402 "
                        "BEGIN INSERT INTO commit_child VALUES (NEW.number); END;");
        auto import = std::make_unique<TODBC>();
        ASSERT_TRUE(import->Connect("", "", "", target.Database, true, target.Driver,
                                    "JournalMode=WAL;Timeout=10000;FKSupport=1"));
        bed.Service->ImportConnection = std::move(import);
    } else if (target.Name == "postgresql") {
        bed.Harness.Sql("ALTER TABLE futurecard ADD CONSTRAINT one_row_per_number UNIQUE (number) "
                        "DEFERRABLE INITIALLY DEFERRED");
    } else {
        // InnoDB checks every constraint at once: the session ends between
        // the last insert and the commit instead.
        TODBC& import = *bed.Service->ImportConnection;
        TODBCStatement session(import);
        ASSERT_TRUE(session.Execute("SELECT CONNECTION_ID() AS id"));
        const std::string id = std::to_string(session.FieldAsInteger("id"));
        ASSERT_TRUE(import.EndTransaction(false));
        // The session id by value: this block ends before the scan runs.
        bed.Service->AfterInsert = [&bed, id](std::size_t n) {
            if (n == 2)
                bed.Harness.Sql("KILL " + id);
        };
        connectionSurvives = false;
    }
    // Every insert succeeds; the second 9402 breaks the unique constraint.
    const std::string path = bed.Drop("late.csv", Rows({9401, 9402, 9402}));
    bed.Scan();
    EXPECT_THAT(bed.QueuedNumbers(), IsEmpty());
    if (!connectionSurvives) {
        // A session that ended is a lost connection: the file waits for the
        // reconnect instead of going to the error directory.
        EXPECT_THAT(bed.Messages(), ElementsAre("Lost connection to ODBC source while importing " +
                                                path + ", will retry later."));
        EXPECT_THAT(TPickupBed::Names(bed.DropDir), ElementsAre("late.csv"));
        EXPECT_THAT(TPickupBed::Names(bed.ErrorsDir), IsEmpty());
        return;
    }
    EXPECT_THAT(bed.Messages(), ElementsAre("Failed to commit " + path));
    EXPECT_THAT(TPickupBed::Names(bed.DropDir), IsEmpty());
    EXPECT_THAT(TPickupBed::Names(bed.ErrorsDir), ElementsAre("late.csv"));
    const std::string good = bed.Drop("good.csv", Rows({9403}));
    bed.Scan();
    EXPECT_EQ(bed.QueuedNumbers(), (TNumbers{9403}));
    EXPECT_EQ(bed.Messages().back(), "Picked up " + good);
}

TEST_P(PickupTransaction, AnExceptionInTheMiddleOfAFileLeavesNothingPending) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    TPickupBed bed(target);
    bool armed = true;
    bed.Service->BeforeInsert = [&](std::size_t n) {
        if (n == 1 && armed) {
            armed = false;
            throw std::runtime_error("failure in the middle of a file");
        }
    };
    const std::string first = bed.Drop("first.csv", Rows({9501, 9502, 9503}));
    bed.Scan();
    EXPECT_THAT(bed.Messages(), ElementsAre("Failed to load " + first + ", will retry later"));
    EXPECT_THAT(bed.QueuedNumbers(), IsEmpty());
    EXPECT_THAT(TPickupBed::Names(bed.DropDir), ElementsAre("first.csv"));
    EXPECT_EQ(bed.Service->Sweeps, 1);

    // The next scan takes the file again with another one; the row inserted
    // before the failure must not come in twice.
    const std::string second = bed.Drop("second.csv", Rows({9601}));
    bed.Scan();
    EXPECT_EQ(bed.QueuedNumbers(), (TNumbers{9501, 9502, 9503, 9601}));
    EXPECT_THAT(bed.MessagesOf("Picked up "),
                UnorderedElementsAre("Picked up " + first, "Picked up " + second));
    EXPECT_THAT(TPickupBed::Names(bed.DoneDir), ElementsAre("first.csv", "second.csv"));
}

INSTANTIATE_TEST_SUITE_P(Db, PickupTransaction, testing::ValuesIn(TargetKinds()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });
