// The daemon as a process on SQLite, MariaDB and PostgreSQL, set up as an
// operator sets it up: files dropped into the drop directory end in the done
// or the error directory, their rows reach the card table with the values the
// card rules give, and the log holds the exact messages. Dates come from a
// fixed day through libfaketime where the rules depend on today.
#include "DaemonSite.h"
#include "support/PrivateMariaDb.h"
#include "support/TargetTest.h"
#include "support/TempDir.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

class DaemonOnDatabase : public ::testing::TestWithParam<std::string> {
protected:
    static void SkipWithoutFakeTime() {
        if (FakeTimeLibrary().empty()) {
            if (ServersRequired())
                FAIL() << "libfaketime is missing (package faketime)";
            GTEST_SKIP() << "libfaketime is missing (package faketime)";
        }
    }
};

// The log texts between "Start Log" and "End Log" of one run, sorted: the
// sweep visits the queue in the database's order, which nothing fixes.
std::vector<std::string> SortedMessages(std::vector<std::string> texts) {
    texts.erase(std::remove_if(texts.begin(), texts.end(),
                               [](const std::string& text) {
                                   return text == "Start Log" || text == "End Log";
                               }),
                texts.end());
    std::sort(texts.begin(), texts.end());
    return texts;
}

// One line of an import file and the card row it should leave: number,
// type_id, start_dt, exp_iry, debit_left, group_id, descr, last_name; empty
// when the line leaves no card.
struct TCardCase {
    std::string Line;
    std::string Card;
};

// Applied on 2025-01-15 10:20, a Wednesday. The sample types are 1 Debit,
// 2 Staff (by days), 3 Monthly, 4 Season (monthly, extended in days); the
// pools 1 North wing and 2 South wing.
const std::vector<TCardCase> CardCases = {
    // Stored value: the balance, the queued start, no expiry.
    {"A,5001,Debit,Canteen card,0000,20250101,0000,,50,North wing,Okafor,Ben,3 Mill "
     "Lane,Leeds,LS1 4AA,0113000001,,,,,,,,",
     "5001|1|2025-01-01 00:00:00|NULL|50|1|Canteen card|Okafor"},
    // By days from a queued expiry still ahead.
    {"A,5002,Staff,Temporary pass,0815,20250110,1800,20250331,30,South "
     "wing,Moreau,Claire,12 Rue Haute,Lille,59000,0320000001,0320000002,AB-123,,,Desk 4,,,",
     "5002|2|2025-01-10 08:15:00|2025-04-30 23:59:59|0|2|Temporary pass|Moreau"},
    // By days from today when the queued expiry has passed; a short line.
    {"c,5003,staff,Renewal,0000,20250102,0000,20250105,7,,Nilsson,Eva",
     "5003|2|2025-01-02 00:00:00|2025-01-22 23:59:59|0|NULL|Renewal|Nilsson"},
    // Calendar month: March, starting on its first day.
    {"A,5004,Monthly,Parking,0000,20250101,0000,,3,North wing,Rossi,Luca",
     "5004|3|2025-03-01 00:00:00|2025-03-31 23:59:59|0|1|Parking|Rossi"},
    // The month after the current one: no start written.
    {"A,5005,MONTHLY,Parking,0000,20250101,0000,,2,,Berg,Ola",
     "5005|3|NULL|2025-02-28 23:59:59|0|NULL|Parking|Berg"},
    // Monthly with global expiry: by days, no start written.
    {"A,5006,Season,Season ticket,0000,20250101,0000,,10,South wing,Diaz,Ana",
     "5006|4|NULL|2025-01-25 23:59:59|0|2|Season ticket|Diaz"},
    // Refused: unknown type, no type for a new card.
    {"A,5007,Gold,Unknown type,0000,20250101", ""},
    {"A,5008,,No type,0000,20250101", ""},
    // A pool that does not exist: the card without one.
    {"A,5009,Staff,Visitor,0000,20250101,0000,20250201,0,Nowhere,Lund,Per",
     "5009|2|2025-01-01 00:00:00|2025-02-01 23:59:59|0|NULL|Visitor|Lund"},
    // Left in the queue: a command other than A or C; a start still ahead.
    {"D,5010,Staff,Delete me,0000,20250101", ""},
    {"A,5011,Staff,Not yet,0000,20250201,0000,20250301,5", ""},
    // Quotes, a comma, a backslash and an apostrophe reach the card unchanged.
    {"A,5012,Debit,\"Desk 4, C:\\in\",0000,20250101,0000,,20,,O'Brien,Sean",
     "5012|1|2025-01-01 00:00:00|NULL|20|NULL|Desk 4, C:\\in|O'Brien"},
};

const char* const CardColumns = "SELECT number, type_id, start_dt, exp_iry, debit_left, group_id, "
                                "descr, last_name FROM card ORDER BY number;";

} // namespace

TEST_P(DaemonOnDatabase, ImportsADroppedFileAndAppliesItsCards) {
    SkipWithoutFakeTime();
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    TDaemonSite site(target);
    site.Start({.FakeTime = "2025-01-15 10:20:00"});

    std::string file, cards;
    for (const TCardCase& c : CardCases) {
        file += c.Line + "\r\n";
        if (!c.Card.empty())
            cards += c.Card + "\n";
    }
    site.Drop("cards.csv", file);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(site.DoneDir() + "/cards.csv"); }))
        << "the file never reached the done directory";
    // The sweep follows the scan: wait until only the two waiting rows are left.
    ASSERT_TRUE(WaitUntil([&] { return RowCount(site, "futurecard") == "2"; }));
    ASSERT_EQ(site.Stop(), 0);

    // The store holds the password: it stays private when the daemon writes
    // back the keys it opened.
    EXPECT_EQ(fs::status(site.Dir / "registry.reg").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(site.DropDir() + "/cards.csv"));
    EXPECT_TRUE(fs::is_empty(site.ErrorsDir()));
    EXPECT_EQ(WithoutFractions(site.Sql(CardColumns)), cards);
    EXPECT_EQ(site.Sql("SELECT number, command FROM futurecard ORDER BY number;"),
              "5010|D\n5011|A\n");
    const auto texts = site.LogTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Start Log");
    EXPECT_EQ(texts.back(), "End Log");
    std::vector<std::string> expected = {
        "Picked up " + site.DropDir() + "/cards.csv",
        "Non-existant card type GOLD",
        "A card type must be supplied for a non-existant card with number of 5008",
        "Warning! Invalid group name for card 5009",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedMessages(texts), expected);
}

TEST_P(DaemonOnDatabase, AFileWithARefusedLineGoesToTheErrorDirectoryWithNothingKept) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    TDaemonSite site(target);
    // The database refuses a second queued row for a number.
    site.Sql("CREATE UNIQUE INDEX futurecard_number ON futurecard (number);");
    site.Drop("refused.csv", "A,6001,Debit,First\r\nA,6002,Debit,Second\r\nA,6001,Debit,Again\r\n");
    site.Drop("good.csv", "A,6100,Debit,Good,0000,20250101,0000,,5\r\n");
    site.Start();

    ASSERT_TRUE(WaitUntil([&] {
        return fs::exists(site.ErrorsDir() + "/refused.csv") &&
               fs::exists(site.DoneDir() + "/good.csv");
    })) << "the files never reached their directories";
    ASSERT_TRUE(WaitUntil([&] { return RowCount(site, "card") == "1"; }));
    ASSERT_EQ(site.Stop(), 0);

    EXPECT_TRUE(fs::is_empty(site.DropDir()));
    EXPECT_EQ(RowCount(site, "futurecard"), "0");
    EXPECT_EQ(site.Sql("SELECT number, debit_left FROM card;"), "6100|5\n");
    std::vector<std::string> expected = {
        "Error in SQL: INSERT INTO futurecard (command, number, card_type, descr) Values ('A', "
        "6001, 'Debit', 'Again')",
        "Picked up " + site.DropDir() + "/good.csv",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedMessages(site.LogTexts()), expected);
}

TEST_P(DaemonOnDatabase, TheTopOfTheHourSweepAppliesARowQueuedByAnotherWriter) {
    SkipWithoutFakeTime();
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    TDaemonSite site(target);
    site.Sql("INSERT INTO futurecard (command, number, card_type, descr, start_dt, add_value, "
             "group_name) VALUES ('A', 7001, 'Debit', 'Queued by the till', "
             "'2025-01-01 00:00:00', 25, 'South wing');");
    // No file ever arrives: only the sweep at 11:00 can apply the row.
    site.Start({.FakeTime = "2025-01-15 10:59:57"});

    ASSERT_TRUE(WaitUntil([&] { return RowCount(site, "futurecard") == "0"; }, 30s))
        << "no sweep at the top of the hour";
    ASSERT_EQ(site.Stop(), 0);
    EXPECT_EQ(WithoutFractions(site.Sql(CardColumns)),
              "7001|1|2025-01-01 00:00:00|NULL|25|2|Queued by the till|\n");
    EXPECT_EQ(SortedMessages(site.LogTexts()), std::vector<std::string>{});
}

namespace {

// True while the daemon's import connection holds an open transaction that
// has written rows: each database shows that in its own way.
bool ImportTransactionOpen(const TDaemonSite& site) {
    const TDbTarget& target = site.Target;
    if (target.Name == "sqlite") {
        // The write lock of the import refuses a second writer at once.
        try {
            site.Sql(".timeout 0\nBEGIN IMMEDIATE;\nROLLBACK;\n");
            return false;
        } catch (const std::runtime_error& error) {
            return std::string(error.what()).find("locked") != std::string::npos;
        }
    }
    if (target.Name == "postgresql")
        return site.Sql("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                        "current_database() AND pid <> pg_backend_pid() AND backend_xid IS NOT "
                        "NULL;") != "0\n";
    // MariaDB: InnoDB's open transactions on this database; reading them
    // takes the PROCESS privilege, which the test user lacks. InnoDB renews
    // this view only when it has not been read for 100 ms: polled faster, it
    // never changes.
    std::this_thread::sleep_for(150ms);
    return TPrivateMariaDb::Shared()->RunAsRoot(
               "SELECT count(*) FROM information_schema.innodb_trx t JOIN "
               "information_schema.processlist p ON p.id = t.trx_mysql_thread_id WHERE p.db = '" +
               target.Database + "' AND t.trx_rows_modified > 0;") != "0\n";
}

// The process state letter from /proc/<pid>/stat ('T' when stopped).
char ProcessState(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const auto paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

// Freezes the daemon (SIGSTOP) at a moment when its import transaction is
// open, so that the probe, however slow, sees it under way. Thaws it for a
// few milliseconds at a time while the import has not begun. False when the
// import ended first.
bool FreezeDuringImport(const TDaemonSite& site, const std::string& donePath) {
    // MariaDB refreshes its view of InnoDB's transactions only when the last
    // look is more than 100 ms old.
    const auto probeGap = site.Target.Name == "mariadb" ? 120ms : 0ms;
    auto lastProbe = std::chrono::steady_clock::now() - probeGap;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        site.Signal(SIGSTOP);
        if (!WaitUntil([&] { return ProcessState(site.Pid()) == 'T'; }, 10s))
            return false;
        std::this_thread::sleep_until(lastProbe + probeGap);
        lastProbe = std::chrono::steady_clock::now();
        if (ImportTransactionOpen(site))
            return true;
        site.Signal(SIGCONT);
        if (fs::exists(donePath))
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

} // namespace

TEST_P(DaemonOnDatabase, StopDuringALargeImportKeepsNothingAndTheNextStartImportsItOnce) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    TDaemonSite site(target);
    constexpr int Lines = 4000;
    const std::string path = site.DropDir() + "/large.csv";
    site.Start();
    // Running is reported before the daemon connects, and opening a SQLite
    // database can lock it for a moment: a first file applied shows that the
    // daemon is connected and that nothing else of it writes any more.
    site.Drop("first.csv", "A,99,Debit,First,0000,20250101,0000,,5\r\n");
    ASSERT_TRUE(WaitUntil([&] { return RowCount(site, "card") == "1"; }));
    // Rows for the far future: the sweep after the import only looks their
    // cards up, and the queue shows what was imported.
    site.Drop("large.csv", LargeFile(Lines, 100000, "20990101"));
    ASSERT_TRUE(FreezeDuringImport(site, site.DoneDir() + "/large.csv"))
        << "the import was never seen under way";
    // The stop waits while the daemon is frozen in the middle of the file.
    site.Signal(SIGTERM);
    site.Signal(SIGCONT);
    ASSERT_EQ(site.Stop(SIGTERM), 0);

    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(site.DoneDir() + "/large.csv"));
    EXPECT_TRUE(fs::is_empty(site.ErrorsDir()));
    EXPECT_EQ(RowCount(site, "futurecard"), "0");
    EXPECT_EQ(
        SortedMessages(site.LogTexts()),
        (std::vector<std::string>{"Picked up " + site.DropDir() + "/first.csv",
                                  "Stopped while importing " + path + ", will retry later."}));

    site.Start();
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(site.DoneDir() + "/large.csv"); }, 120s));
    ASSERT_EQ(site.Stop(), 0);
    // Queued once: every line one row.
    EXPECT_EQ(site.Sql("SELECT count(*), count(DISTINCT number) FROM futurecard;"),
              std::to_string(Lines) + "|" + std::to_string(Lines) + "\n");
    const auto texts = site.LogTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Picked up " + path), 1);
}

TEST_P(DaemonOnDatabase, FilesDroppedWhilePausedAreImportedAndContinueResumes) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    TDaemonSite site(target);
    site.Start();
    site.Signal(SIGUSR1);
    ASSERT_TRUE(site.Notify().WaitFor("STATUS=Paused"));
    site.Drop("paused.csv", "A,8001,Debit,While paused,0000,20250101,0000,,15\r\n");
    ASSERT_TRUE(WaitUntil([&] { return RowCount(site, "card") == "1"; }));
    EXPECT_TRUE(fs::exists(site.DoneDir() + "/paused.csv"));
    EXPECT_EQ(site.Sql("SELECT number, debit_left FROM card;"), "8001|15\n");
    EXPECT_EQ(site.Notify().Receive(0ms), std::nullopt) << "the status changed while paused";

    site.Signal(SIGUSR2);
    EXPECT_EQ(site.Notify().Receive(), "STATUS=Continue pending");
    EXPECT_EQ(site.Notify().Receive(), "READY=1\nSTATUS=Running");
    site.Drop("resumed.csv", "A,8001,Debit,After,0000,20250101,0000,,10\r\n");
    ASSERT_TRUE(WaitUntil([&] { return site.Sql("SELECT debit_left FROM card;") == "25\n"; }));
    ASSERT_EQ(site.Stop(), 0);
    EXPECT_EQ(site.Notify().Receive(), "STOPPING=1\nSTATUS=Stop pending");
    EXPECT_EQ(site.Notify().Receive(), "STATUS=Stopped");
    EXPECT_EQ(SortedMessages(site.LogTexts()),
              (std::vector<std::string>{"Picked up " + site.DropDir() + "/paused.csv",
                                        "Picked up " + site.DropDir() + "/resumed.csv"}));
    EXPECT_EQ(site.LogTexts().back(), "End Log");
}

INSTANTIATE_TEST_SUITE_P(Db, DaemonOnDatabase, ::testing::ValuesIn(TargetKinds()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });
