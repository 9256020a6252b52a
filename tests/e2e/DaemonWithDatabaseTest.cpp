// The daemon running against a SQLite database through the real unixODBC
// driver manager, with a private driver registration (ODBCSYSINI): status
// reports on a notification socket of the test, control by signals, and the
// log at the end.
#include "Daemon.h"
#include "NotifySocket.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Fixed multiarch path of the SQLite ODBC driver. SetUp skips every test of the fixture when it is
// absent, and odbcinst.ini registers it under the name SQLite3.
const std::string SqliteDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// Each test gets its own temporary tree: the daemon's log directory, a private ODBC configuration,
// the drop, done and errors directories, a SQLite database holding the schema and one settings
// row, and a registry store that names the driver rather than a data source.
class DaemonWithDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(SqliteDriver))
            GTEST_SKIP() << "the SQLite ODBC driver is not installed (scripts/deps)";
        for (const char* dir : {"logs", "odbc", "drop", "done", "errors"})
            fs::create_directory(temp_ / dir);
        WriteFile(temp_ / "odbc/odbcinst.ini", "[SQLite3]\nDriver=" + SqliteDriver + "\n");
        // ODBCINI in Start points at this empty file, so the connection goes by the driver name in
        // the registry store and not by a data source.
        WriteFile(temp_ / "odbc/odbc.ini", "");
        CreateDatabase();
        WriteFile(temp_ / "registry.reg", RegistryStoreText({{"ODBCDriver", "SQLite3"},
                                                             {"Database", temp_ / "cards.db"},
                                                             {"ODBCOptions", "JournalMode=WAL"},
                                                             {"Pass", ""}}));
    }

    void CreateDatabase() {
        // The settings row names drop as audits_dir, done as dtlfiles_dir and errors as
        // dtlerrors_dir. FilesDroppedWhilePausedAreStillPickedUp expects files to be taken from
        // the first and to end up in the second.
        const std::string settings = "INSERT INTO settings (audits_dir, dtlfiles_dir, "
                                     "dtlerrors_dir) VALUES ('" +
                                     (temp_ / "drop") + "', '" + (temp_ / "done") + "', '" +
                                     (temp_ / "errors") + "');\n";
        WriteFile(temp_ / "settings.sql", settings);
        // The paths go in as the shell's $0, $1 and $2 rather than into the script text, and &&
        // loads the settings only when the schema loaded.
        TChildProcess sqlite({"/bin/sh", "-c", "sqlite3 \"$0\" < \"$1\" && sqlite3 \"$0\" < \"$2\"",
                              temp_ / "cards.db",
                              std::string(OSTREVIN_SOURCE_DIR) + "/db/sqlite/schema.sql",
                              temp_ / "settings.sql"},
                             {});
        ASSERT_EQ(sqlite.Wait(), 0) << sqlite.Errors();
    }

    // Starts the daemon and waits until it reports running.
    std::unique_ptr<TChildProcess> Start() {
        // A 200 ms tick keeps the timer short, and ODBCSYSINI makes unixODBC read the odbcinst.ini
        // written in SetUp.
        auto daemon = std::make_unique<TChildProcess>(
            std::vector<std::string>{DaemonPath},
            TChildProcess::TEnvironment{{"OSTREVIN_REGISTRY", temp_ / "registry.reg"},
                                        {"OSTREVIN_ODBC_LIBRARY", std::nullopt},
                                        {"ODBCSYSINI", temp_ / "odbc"},
                                        {"ODBCINI", temp_ / "odbc/odbc.ini"},
                                        {"LOGS_DIRECTORY", temp_ / "logs"},
                                        {"OSTREVIN_TICK_MS", "200"},
                                        {"NOTIFY_SOCKET", notify_.Path()}});
        std::string seen;
        // This is EXPECT rather than ASSERT because a fatal assertion cannot be used in a function
        // that returns a value. On failure, seen lists every datagram read, each followed by |.
        EXPECT_TRUE(notify_.WaitFor("READY=1\nSTATUS=Running", &seen)) << seen;
        return daemon;
    }

    std::vector<std::string> LogTexts() {
        const auto files = LogFiles(temp_ / "logs");
        // One run is expected to write one log file; with none, the list is empty.
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? std::vector<std::string>{} : Texts(ReadLogLines(files[0]));
    }

    TTempDir temp_;
    TNotifySocket notify_;
};

class StopSignal : public DaemonWithDatabase, public ::testing::WithParamInterface<int> {};

} // namespace

// For each stop signal the test expects exit code 0 within a second, the two stop statuses, a log
// that starts and ends with its markers, and no connection failure anywhere in it.
TEST_P(StopSignal, StopsTheRunningDaemonWithinASecond) {
    auto daemon = Start();
    daemon->Signal(GetParam());
    const auto code = daemon->Wait(std::chrono::seconds(1));
    ASSERT_TRUE(code.has_value()) << "still running a second after the signal";
    EXPECT_EQ(*code, 0) << daemon->Errors();
    // Start already consumed the running status, so the stop statuses are the next datagrams.
    EXPECT_EQ(notify_.Receive(), "STOPPING=1\nSTATUS=Stop pending");
    EXPECT_EQ(notify_.Receive(), "STATUS=Stopped");
    const auto texts = LogTexts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.front(), "Start Log");
    EXPECT_EQ(texts.back(), "End Log");
    for (const auto& text : texts)
        EXPECT_EQ(text.find("Cannot connect"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTERM, SIGINT, SIGPWR),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // sigabbrev_np gives the name without SIG, so the cases are named
                             // TERM, INT and PWR.
                             return std::string(sigabbrev_np(info.param));
                         });

TEST_F(DaemonWithDatabase, PauseAndContinueShowOnTheNotificationSocket) {
    auto daemon = Start();
    // SIGUSR1 pauses, SIGHUP interrogates and SIGUSR2 continues; each change reports a pending
    // status before the final one.
    daemon->Signal(SIGUSR1);
    EXPECT_EQ(notify_.Receive(), "STATUS=Pause pending");
    EXPECT_EQ(notify_.Receive(), "STATUS=Paused");
    // Interrogate repeats the last status.
    daemon->Signal(SIGHUP);
    EXPECT_EQ(notify_.Receive(), "STATUS=Paused");
    daemon->Signal(SIGUSR2);
    EXPECT_EQ(notify_.Receive(), "STATUS=Continue pending");
    // Continuing reports READY=1 again, together with Running.
    EXPECT_EQ(notify_.Receive(), "READY=1\nSTATUS=Running");
    daemon->Signal(SIGHUP);
    EXPECT_EQ(notify_.Receive(), "READY=1\nSTATUS=Running");
    daemon->Signal(SIGTERM);
    EXPECT_EQ(daemon->Wait(), 0);
    EXPECT_EQ(notify_.Receive(), "STOPPING=1\nSTATUS=Stop pending");
    EXPECT_EQ(notify_.Receive(), "STATUS=Stopped");
    EXPECT_EQ(LogTexts().back(), "End Log");
}

TEST_F(DaemonWithDatabase, StopWhilePausedEndsTheDaemon) {
    auto daemon = Start();
    daemon->Signal(SIGUSR1);
    ASSERT_TRUE(notify_.WaitFor("STATUS=Paused"));
    daemon->Signal(SIGTERM);
    const auto code = daemon->Wait(std::chrono::seconds(1));
    ASSERT_TRUE(code.has_value()) << "still running a second after the signal";
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(LogTexts().back(), "End Log");
}

// Pausing reports a status only: the timer goes on and so does the pickup.
TEST_F(DaemonWithDatabase, FilesDroppedWhilePausedAreStillPickedUp) {
    auto daemon = Start();
    daemon->Signal(SIGUSR1);
    ASSERT_TRUE(notify_.WaitFor("STATUS=Paused"));
    WriteFile(temp_ / "drop/cards.csv",
              "ADD,1001,Debit,Card,,,500,North wing,Doe,Jane,,,,,,,,,,,,,,\r\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fs::exists(temp_ / "drop/cards.csv") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(fs::exists(temp_ / "drop/cards.csv"));
    EXPECT_TRUE(fs::exists(temp_ / "done/cards.csv"));
    // A zero limit polls without waiting, so any datagram already queued fails the check.
    EXPECT_EQ(notify_.Receive(std::chrono::milliseconds(0)), std::nullopt)
        << "the status changed while paused";
    daemon->Signal(SIGTERM);
    EXPECT_EQ(daemon->Wait(), 0);
    const auto texts = LogTexts();
    // There must be exactly one pickup line: the file was handled once and not again on later
    // ticks.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Picked up " + (temp_ / "drop/cards.csv")), 1);
}
