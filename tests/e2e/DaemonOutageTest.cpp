// The daemon as a process while its MariaDB or PostgreSQL server is stopped and
// started again: files that arrive meanwhile wait in the drop directory, a
// file cut off in the middle of its import leaves nothing behind, and once the
// server is back every file is imported and every queued row applied exactly
// once, with one pair of lines in the log per outage.
//
// SQLite has no outage to test: an open connection to its file carries on
// whatever happens to the file or its directory meanwhile.
#include "DaemonSite.h"
#include "support/HeldFile.h"
#include "support/PrivateMariaDb.h"
#include "support/ServerOutage.h"
#include "support/TargetTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using testing::IsEmpty;
using testing::UnorderedElementsAreArray;

namespace {

using namespace std::chrono_literals;

const std::string LostLine = "Lost connection to ODBC source, will retry later.";
const std::string BackLine = "Reconnected to ODBC source.";

std::string CutOffLine(const std::string& path) {
    return "Lost connection to ODBC source while importing " + path + ", will retry later.";
}

constexpr unsigned TickMs = 100;
const auto Tick = std::chrono::milliseconds(TickMs);

std::vector<std::string> ServerKinds() {
    return {"mariadb", "postgresql"};
}

class DaemonOutage : public testing::TestWithParam<std::string> {};

long Occurrences(const std::vector<std::string>& texts, const std::string& text) {
    return std::count(texts.begin(), texts.end(), text);
}

// The outage lines of the log in their order.
std::vector<std::string> OutageLines(const std::vector<std::string>& texts) {
    std::vector<std::string> lines;
    std::copy_if(texts.begin(), texts.end(), std::back_inserter(lines),
                 [](const std::string& text) { return text == LostLine || text == BackLine; });
    return lines;
}

// The import files in a directory; the hidden ones that Drop writes first are
// not yet dropped.
std::vector<std::string> CsvNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename();
        if (name.ends_with(".csv") && !name.starts_with("."))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Log lines other than those expected while files arrive through outages: the
// start and end, the pickups, the outage lines and files cut off by one.
std::vector<std::string> UnexpectedLines(const std::vector<std::string>& texts,
                                         const std::string& dropDir) {
    const std::string pickedUp = "Picked up " + dropDir + "/";
    const std::string cutOff = CutOffLine(dropDir + "/");
    const std::string cutOffHead = cutOff.substr(0, cutOff.find(", will retry later."));
    std::vector<std::string> unexpected;
    for (const std::string& text : texts) {
        const bool known = text == "Start Log" || text == "End Log" || text == LostLine ||
                           text == BackLine || text.starts_with(pickedUp) ||
                           (text.starts_with(cutOffHead) && text.ends_with(", will retry later."));
        if (!known)
            unexpected.push_back(text);
    }
    return unexpected;
}

// Files that each top up the stored-value card SharedCard by an amount of
// their own and open a card of their own with a top-up of 5: a file queued
// twice, or a row applied twice, shows in the balances.
class TTopUpFiles {
public:
    static constexpr int SharedCard = 500;
    static constexpr int FirstOwnCard = 601;
    static constexpr int StartBalance = 1000;

    explicit TTopUpFiles(const TDaemonSite& site) : Site(site) {
        Site.Sql("INSERT INTO card (number, type_id, debit_left) VALUES (" +
                 std::to_string(SharedCard) + ", 1, " + std::to_string(StartBalance) + ");");
    }

    // Drops the next file; its name.
    std::string DropNext() {
        const int amount = static_cast<int>(Names.size()) + 1;
        const int ownCard = FirstOwnCard + static_cast<int>(Names.size());
        char name[32];
        std::snprintf(name, sizeof name, "topup-%02d.csv", amount);
        Site.Drop(name, "A," + std::to_string(SharedCard) + ",Debit,Top-up,0000,20250101,0000,," +
                            std::to_string(amount) + "\r\nA," + std::to_string(ownCard) +
                            ",Debit,Own card,0000,20250101,0000,,5\r\n");
        Names.push_back(name);
        Balance += amount;
        return name;
    }

    // Every file dropped so far is gone from the drop directory and every row
    // it queued is applied.
    bool AllApplied() const {
        return CsvNames(Site.DropDir()).empty() && RowCount(Site, "futurecard") == "0" &&
               SharedBalance() == std::to_string(Balance);
    }

    std::string SharedBalance() const {
        std::string rows = Site.Sql(
            "SELECT debit_left FROM card WHERE number = " + std::to_string(SharedCard) + ";");
        rows.erase(std::remove(rows.begin(), rows.end(), '\n'), rows.end());
        return rows;
    }

    // Count, smallest and largest balance of the cards the files opened.
    std::string OwnCards() const {
        return Site.Sql("SELECT count(*), min(debit_left), max(debit_left) FROM card WHERE "
                        "number >= " +
                        std::to_string(FirstOwnCard) + ";");
    }

    const TDaemonSite& Site;
    std::vector<std::string> Names;
    int Balance = StartBalance;
};

// Open transactions on the site's database that have written rows, and those
// that wait for a lock, as the server shows them.
struct TOpenTransactions {
    int Writing = 0;
    int Waiting = 0;
};

TOpenTransactions OpenTransactions(const TDaemonSite& site) {
    std::string rows;
    if (site.Target.Name == "postgresql") {
        rows = site.Sql("SELECT count(backend_xid), count(*) FILTER (WHERE wait_event_type = "
                        "'Lock') FROM pg_stat_activity WHERE datname = current_database() AND "
                        "pid <> pg_backend_pid();");
    } else {
        // InnoDB's transactions; reading them takes the PROCESS privilege,
        // which the test user lacks. InnoDB renews this view only when it
        // has not been read for 100 ms: polled faster, it never changes.
        std::this_thread::sleep_for(150ms);
        rows = TPrivateMariaDb::Shared()->RunAsRoot(
            "SELECT count(*), coalesce(sum(t.trx_state = 'LOCK WAIT'), 0) FROM "
            "information_schema.innodb_trx t JOIN information_schema.processlist p ON p.id = "
            "t.trx_mysql_thread_id WHERE p.db = '" +
            site.Target.Database + "' AND t.trx_rows_modified > 0;");
    }
    TOpenTransactions open;
    if (std::sscanf(rows.c_str(), "%d%*[|\t]%d", &open.Writing, &open.Waiting) != 2)
        throw std::runtime_error("unexpected answer: " + rows);
    return open;
}

// Another writer that queues a row for one card number and keeps its
// transaction open: with a unique index on the number, an import that reaches
// the number waits for it. Its session ends when the server goes away, or
// after a bound.
class TNumberHolder {
public:
    TNumberHolder(const TDaemonSite& site, int number) : Site(site) {
        Site.Sql("CREATE UNIQUE INDEX futurecard_number ON futurecard (number);");
        const std::string sleep = Site.Target.Name == "postgresql" ? "pg_sleep" : "SLEEP";
        const std::string sql = "BEGIN;\nINSERT INTO futurecard (command, number) VALUES ('A', " +
                                std::to_string(number) + ");\nSELECT " + sleep + "(" +
                                std::to_string(SessionSeconds) + ");\n";
        Session = std::async(std::launch::async, [this, sql] {
            try {
                Site.Sql(sql);
            } catch (const std::runtime_error&) {
                // The server went away: the end this session waits for.
            }
        });
    }
    ~TNumberHolder() { Wait(); }
    TNumberHolder(const TNumberHolder&) = delete;
    TNumberHolder& operator=(const TNumberHolder&) = delete;

    void Wait() {
        if (Session.valid())
            Session.get();
    }

private:
    static constexpr int SessionSeconds = 45;
    const TDaemonSite& Site;
    std::future<void> Session;
};

} // namespace

// Two outages in one run: an orderly shutdown, then a crash.
TEST_P(DaemonOutage, FilesArrivingWhileTheServerIsDownAreImportedAndAppliedOnceAfterEachRestart) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    TDaemonSite site(target);
    TTopUpFiles files(site);
    site.Start({.TickMs = TickMs, .FakeTime = {}});
    TServerOutage outage(target);

    const std::vector<bool> abruptStops = {false, true};
    for (std::size_t n = 0; n < abruptStops.size(); ++n) {
        SCOPED_TRACE("outage " + std::to_string(n + 1));
        files.DropNext();
        ASSERT_TRUE(WaitUntil([&] { return files.AllApplied(); }, 30s))
            << "a file before the outage was not applied; balance " << files.SharedBalance();

        outage.Stop(abruptStops[n]);
        std::vector<std::string> waiting = {files.DropNext()};
        ASSERT_TRUE(WaitUntil(
            [&] { return Occurrences(site.LogTexts(), LostLine) > static_cast<long>(n); }, 30s))
            << "the outage was never noticed";
        // Files keep arriving for many ticks of the outage.
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(5 * Tick);
            waiting.push_back(files.DropNext());
        }
        std::this_thread::sleep_for(5 * Tick);
        EXPECT_EQ(CsvNames(site.DropDir()), waiting) << "a file left the drop directory";
        EXPECT_THAT(CsvNames(site.ErrorsDir()), IsEmpty());

        outage.Start();
        ASSERT_TRUE(WaitUntil(
            [&] { return Occurrences(site.LogTexts(), BackLine) > static_cast<long>(n); }, 30s))
            << "the daemon never reconnected";
        ASSERT_TRUE(WaitUntil([&] { return files.AllApplied(); }, 60s))
            << "the files of the outage were not applied; balance " << files.SharedBalance()
            << ", log: " << testing::PrintToString(site.LogTexts());
    }
    ASSERT_EQ(site.Stop(), 0);

    EXPECT_THAT(CsvNames(site.DoneDir()), UnorderedElementsAreArray(files.Names));
    EXPECT_THAT(CsvNames(site.DropDir()), IsEmpty());
    EXPECT_TRUE(fs::is_empty(site.ErrorsDir()));
    EXPECT_EQ(RowCount(site, "futurecard"), "0");
    EXPECT_EQ(files.SharedBalance(), std::to_string(files.Balance));
    EXPECT_EQ(files.OwnCards(), std::to_string(files.Names.size()) + "|5|5\n");

    const auto texts = site.LogTexts();
    EXPECT_EQ(OutageLines(texts),
              (std::vector<std::string>{LostLine, BackLine, LostLine, BackLine}));
    for (const std::string& name : files.Names)
        EXPECT_EQ(Occurrences(texts, "Picked up " + site.DropDir() + "/" + name), 1) << name;
    EXPECT_THAT(UnexpectedLines(texts, site.DropDir()), IsEmpty());
}

TEST_P(DaemonOutage, AServerCrashInTheMiddleOfALargeImportKeepsNothingAndTheFileIsImportedOnce) {
    OSTREVIN_TARGET_OR_SKIP(target, GetParam());
    constexpr int Lines = 3000;
    constexpr int FirstNumber = 100000;
    constexpr int HeldNumber = FirstNumber + Lines / 2;
    TDaemonSite site(target);
    site.Start({.TickMs = TickMs, .FakeTime = {}});
    TServerOutage outage(target);
    const std::string path = site.DropDir() + "/large.csv";

    // The import stops half-way, at the number another writer holds, until
    // the crash ends both.
    TNumberHolder holder(site, HeldNumber);
    ASSERT_TRUE(WaitUntil([&] { return OpenTransactions(site).Writing == 1; }, 30s))
        << "the other writer never held its number";
    // Rows that start in years stay queued, where each can be counted.
    site.Drop("large.csv", LargeFile(Lines, FirstNumber, "20990101"));
    ASSERT_TRUE(WaitUntil([&] { return OpenTransactions(site).Waiting == 1; }, 60s))
        << "the import never reached the held number";
    outage.Stop(true);
    holder.Wait();
    ASSERT_TRUE(WaitUntil([&] { return Occurrences(site.LogTexts(), CutOffLine(path)) > 0; }, 30s))
        << "the import was not cut off; log: " << testing::PrintToString(site.LogTexts());
    ASSERT_TRUE(WaitUntil([&] { return Occurrences(site.LogTexts(), LostLine) > 0; }, 30s));
    EXPECT_EQ(CsvNames(site.DropDir()), std::vector<std::string>{"large.csv"});
    EXPECT_THAT(CsvNames(site.DoneDir()), IsEmpty());
    EXPECT_THAT(CsvNames(site.ErrorsDir()), IsEmpty());

    {
        // Held open, the file cannot be taken again until the server's view
        // after the restart is checked.
        THeldFile held(path, THeldFile::hmRead);
        outage.Start();
        ASSERT_TRUE(WaitUntil([&] { return Occurrences(site.LogTexts(), BackLine) > 0; }, 30s))
            << "the daemon never reconnected";
        EXPECT_EQ(RowCount(site, "futurecard"), "0") << "rows of the cut-off import were kept";
    }
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(site.DoneDir() + "/large.csv"); }, 120s))
        << "the file was not imported after the restart";
    // The tick that imported it may still sweep the queue.
    ASSERT_EQ(site.Stop(SIGTERM, 120s), 0);

    EXPECT_THAT(CsvNames(site.DropDir()), IsEmpty());
    EXPECT_TRUE(fs::is_empty(site.ErrorsDir()));
    // Every number of the file queued once (the index refuses a second row
    // for a number); no card written.
    EXPECT_EQ(site.Sql("SELECT count(*), min(number), max(number) FROM futurecard;"),
              std::to_string(Lines) + "|" + std::to_string(FirstNumber) + "|" +
                  std::to_string(FirstNumber + Lines - 1) + "\n");
    EXPECT_EQ(RowCount(site, "card"), "0");
    const auto texts = site.LogTexts();
    EXPECT_EQ(Occurrences(texts, "Picked up " + path), 1);
    EXPECT_EQ(Occurrences(texts, CutOffLine(path)), 1);
    EXPECT_EQ(OutageLines(texts), (std::vector<std::string>{LostLine, BackLine}));
    // While held the file is refused with a retry; nothing else is said.
    std::vector<std::string> others = UnexpectedLines(texts, site.DropDir());
    std::erase(others, "Failed to exclusively open " + path + ", will retry later.");
    EXPECT_THAT(others, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Db, DaemonOutage, testing::ValuesIn(ServerKinds()),
                         [](const auto& info) { return info.param; });
