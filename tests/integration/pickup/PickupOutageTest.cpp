// The database server goes away while a file is imported or while rows wait
// to be swept: the file stays in the drop directory and the rows stay queued,
// and after the reconnect each is imported or applied exactly once.
#include "integration/pickup/PickupBed.h"

#include "odbc/ODBC.h"
#include "support/ServerOutage.h"
#include "support/TargetTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>

using testing::ElementsAre;
using testing::IsEmpty;
using TNumbers = std::vector<int>;

namespace {

// Runs when the file's statics are set up, before any test; a test checks it worked, as SIGIO's
// default action ends the process.
const bool SigioIgnored = std::signal(SIGIO, SIG_IGN) != SIG_ERR;

// The exact texts that the service logs when it loses the database and when it reconnects.
const std::string LostLine = "Lost connection to ODBC source, will retry later.";
const std::string BackLine = "Reconnected to ODBC source.";

// Only kinds with a server process to stop; SQLite is left out.
std::vector<std::string> ServerKinds() {
    return {"mariadb", "postgresql"};
}

class PickupOutage : public testing::TestWithParam<std::string> {};

} // namespace

TEST_P(PickupOutage, AFileCutOffByTheOutageStaysAndIsImportedOnceAfterTheReconnect) {
    ASSERT_TRUE(SigioIgnored);
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    TPickupBed bed(target);
    const std::string path = bed.Drop("cards.csv", Rows({9001, 9002, 9003}));
    // Held in an optional so that the hook can create the outage and it outlives the hook.
    std::optional<TServerOutage> outage;
    // The first insert reaches the server; then it goes away.
    bed.Service->AfterInsert = [&](std::size_t insert) {
        if (insert == 0) {
            outage.emplace(target);
            outage->Stop();
        }
    };
    bed.Scan();
    EXPECT_THAT(bed.Messages(), ElementsAre("Lost connection to ODBC source while importing " +
                                            path + ", will retry later."));
    EXPECT_EQ(bed.Service->Inserts.size(), 2u) << "no insert is tried after the loss";
    EXPECT_THAT(TPickupBed::Names(bed.DropDir), ElementsAre("cards.csv"));
    EXPECT_THAT(TPickupBed::Names(bed.ErrorsDir), IsEmpty());

    // Ticks while the server is down do nothing but say so once.
    bed.Service->AfterInsert = nullptr;
    // While the server is down, these ticks add only a single LostLine to the log and leave the
    // file in place.
    bed.Service->tmrMainTimer();
    bed.Service->tmrMainTimer();
    EXPECT_THAT(TPickupBed::Names(bed.DropDir), ElementsAre("cards.csv"));

    outage->Start();
    // The manual-commit transaction holding insert 0 never committed, so nothing is queued.
    EXPECT_THAT(bed.QueuedNumbers(), IsEmpty()) << "the cut-off transaction was not committed";
    // Two ticks after the restart are enough to reconnect and import the file from the beginning,
    // so each number is queued once.
    bed.Service->tmrMainTimer();
    bed.Service->tmrMainTimer();
    EXPECT_EQ(bed.QueuedNumbers(), (TNumbers{9001, 9002, 9003}));
    EXPECT_THAT(TPickupBed::Names(bed.DoneDir), ElementsAre("cards.csv"));
    EXPECT_THAT(TPickupBed::Names(bed.ErrorsDir), IsEmpty());
    EXPECT_THAT(bed.Messages(), ElementsAre("Lost connection to ODBC source while importing " +
                                                path + ", will retry later.",
                                            LostLine, BackLine, "Picked up " + path));
}

TEST_P(PickupOutage, RowsOfASweepWithoutItsConnectionStayQueuedAndAreAppliedOnce) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    TPickupBed bed(target);
    // A stored-value card with 150 and two top-ups of 50 due long ago.
    bed.Harness.Sql("INSERT INTO card (number, type_id, debit_left) VALUES (77, 1, 150);");
    for (int i = 0; i < 2; ++i)
        bed.Harness.Sql("INSERT INTO futurecard (command, number, card_type, start_dt, add_value)"
                        " VALUES ('A', 77, 'Debit', '2024-03-01 00:00:00', 50);");
    {
        TServerOutage outage(target);
        outage.Stop();
        // The qualified call skips the counting override, whose RealSweep is off, and runs the
        // service's real sweep.
        bed.Service->TOstrevin::ApplyFutureCards();
        // A sweep that finds the server gone logs nothing and leaves the rows in place.
        EXPECT_THAT(bed.Messages(), IsEmpty()) << "nothing was refused or failed for good";
        // This tick is where LostLine is logged.
        bed.Service->tmrMainTimer();
        outage.Start();
    }
    // Both rows are still queued and the balance is unchanged.
    EXPECT_EQ(bed.Harness.Sql("SELECT COUNT(*) FROM futurecard;"), "2\n");
    EXPECT_EQ(bed.Harness.Sql("SELECT debit_left FROM card WHERE number = 77;"), "150\n");

    // This tick reconnects and logs BackLine.
    bed.Service->tmrMainTimer(); // reconnects
    bed.Service->TOstrevin::ApplyFutureCards();
    // The second sweep finds nothing left, so the balance is 250, not 350.
    bed.Service->TOstrevin::ApplyFutureCards();
    EXPECT_EQ(bed.Harness.Sql("SELECT COUNT(*) FROM futurecard;"), "0\n");
    EXPECT_EQ(bed.Harness.Sql("SELECT debit_left FROM card WHERE number = 77;"), "250\n");
    EXPECT_THAT(bed.Messages(), ElementsAre(LostLine, BackLine));
}

// One run for each server kind, named after it.
INSTANTIATE_TEST_SUITE_P(Db, PickupOutage, testing::ValuesIn(ServerKinds()),
                         [](const auto& info) { return info.param; });
