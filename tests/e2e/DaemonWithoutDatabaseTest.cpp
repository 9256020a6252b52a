// The daemon started with no database within reach: it logs the failure and
// ends on its own with exit code 0.
#include "Daemon.h"
#include "NotifySocket.h"

#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Returns the weekday of the local clock as 1 to 7, with Sunday 1 and Saturday 7; this is the
// number that appears in the log file's name.
int WeekdayToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_wday + 1; // Sunday 1
}

} // namespace

TEST(DaemonWithoutDatabase, LogsTheFailureAndStopsWithExitCodeZero) {
    TTempDir temp;
    std::filesystem::create_directory(temp / "logs");
    // The password only has to stay out of the log. The connection fails in any case, because
    // OSTREVIN_ODBC_LIBRARY points at a library that does not exist.
    WriteFile(
        temp / "registry.reg",
        RegistryStoreText({{"Database", "cards"}, {"ODBCDriver", "SQLite3"}, {"Pass", "zq#7Kp"}}));
    TNotifySocket notify;
    // The weekday is taken before and after the run, so a run that crosses midnight still matches
    // one of the two.
    const int dayBefore = WeekdayToday();
    TChildProcess daemon({DaemonPath}, {{"OSTREVIN_ODBC_LIBRARY", temp / "missing/libodbc.so.2"},
                                        {"OSTREVIN_REGISTRY", temp / "registry.reg"},
                                        {"LOGS_DIRECTORY", temp / "logs"},
                                        {"OSTREVIN_TICK_MS", "200"},
                                        {"NOTIFY_SOCKET", notify.Path()}});
    ASSERT_EQ(daemon.Wait(), 0) << daemon.Errors();
    const int dayAfter = WeekdayToday();

    const auto files = LogFiles(temp / "logs");
    ASSERT_EQ(files.size(), 1u);
    const auto name = std::filesystem::path(files[0]).filename().string();
    EXPECT_TRUE(name == "ostrevin" + std::to_string(dayBefore) + ".log" ||
                name == "ostrevin" + std::to_string(dayAfter) + ".log")
        << name;
    EXPECT_EQ(Texts(ReadLogLines(files[0])),
              (std::vector<std::string>{
                  "Start Log", "Cannot connect to ODBC source.  Terminating service abnormally!",
                  "End Log"}));
    // This checks the raw file, not only the parsed texts, for the password.
    EXPECT_EQ(ReadFile(files[0]).find("zq#7Kp"), std::string::npos);

    // Start pending, running, stopped: no stop was asked for.
    EXPECT_EQ(notify.Receive(), "STATUS=Start pending");
    EXPECT_EQ(notify.Receive(), "READY=1\nSTATUS=Running");
    EXPECT_EQ(notify.Receive(), "STATUS=Stopped");
}

TEST(DaemonWithoutDatabase, AppendsToTheWeekdayLogOfAnEarlierRun) {
    TTempDir temp;
    std::filesystem::create_directory(temp / "logs");
    // The store is empty, and each run still ends at once with exit code 0 because the ODBC
    // library does not exist.
    WriteFile(temp / "registry.reg", RegistryStoreText({}));
    const TChildProcess::TEnvironment environment{{"OSTREVIN_ODBC_LIBRARY", temp / "missing.so"},
                                                  {"OSTREVIN_REGISTRY", temp / "registry.reg"},
                                                  {"LOGS_DIRECTORY", temp / "logs"},
                                                  {"NOTIFY_SOCKET", std::nullopt}};
    for (int run = 0; run < 2; ++run) {
        TChildProcess daemon({DaemonPath}, environment);
        ASSERT_EQ(daemon.Wait(), 0) << daemon.Errors();
    }
    const auto files = LogFiles(temp / "logs");
    ASSERT_GE(files.size(), 1u);
    // Lines are summed over all files because two runs on either side of midnight write two
    // weekday files. Each run writes Start Log, the failure and End Log, so 6 means the second run
    // appended.
    std::size_t lines = 0;
    for (const auto& file : files)
        lines += ReadLogLines(file).size();
    EXPECT_EQ(lines, 6u);
}
