/*
 * Sets up a scratch site for running the daemon as a child process against one database target.
 * The site creates drop, done, errors, logs and state directories, loads the schema, points the
 * settings at those directories and writes a registry store with the connection values. Start
 * launches the daemon with an environment built from the options and waits for its readiness
 * message on a notify socket; Stop signals it and collects the exit code. Import files are written
 * under a hidden name before they appear, log texts are read across log files in name order, and
 * SQL runs through the target.
 */
#include "DaemonSite.h"

#include "Daemon.h"
#include "config/genkey.h"
#include "support/Files.h"
#include "support/NativeClient.h"
#include "support/OdbcConfig.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <glob.h>
#include <regex>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Encodes the clear password with EncodePassword into the form the registry value Pass holds; a
// failed encoding throws rather than storing an empty value.
std::string StoredPassword(const std::string& clear) {
    std::string stored;
    if (!EncodePassword(clear, stored))
        throw std::runtime_error("the test password cannot be stored");
    return stored;
}

// Builds an SQL string literal by doubling each single quote, e.g. O'Neil becomes 'O''Neil'.
std::string SqlText(const std::string& text) {
    std::string quoted;
    for (char c : text) {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    return "'" + quoted + "'";
}

} // namespace

std::vector<std::pair<std::string, std::string>> RegistryValuesFor(const TDbTarget& target) {
    std::vector<std::pair<std::string, std::string>> values = {
        {"DSNName", ""},
        {"ODBCDriver", target.Driver},
        {"Database", target.Database},
        {"User", target.User},
        {"Pass", StoredPassword(target.Password)},
    };
    // SQLite gets WAL journalling and a 10000 timeout and no host; the servers get Host plus
    // driver options naming the port, with %h and %d kept as written.
    if (target.Name == "sqlite") {
        values.emplace_back("ODBCOptions", "JournalMode=WAL;Timeout=10000");
    } else {
        values.emplace_back("Host", target.Host);
        const std::string port = std::to_string(target.Port);
        values.emplace_back("ODBCOptions", target.Name == "postgresql"
                                               ? "Servername=%h;Port=" + port
                                               : "SERVER=%h;database=%d;PORT=" + port);
    }
    return values;
}

// Returns the first multithreaded libfaketime found under any /usr/lib subdirectory, or an empty
// string when none matches; globfree runs either way.
std::string FakeTimeLibrary() {
    glob_t found{};
    std::string path;
    if (glob("/usr/lib/*/faketime/libfaketimeMT.so.1", 0, nullptr, &found) == 0 &&
        found.gl_pathc > 0)
        path = found.gl_pathv[0];
    globfree(&found);
    return path;
}

// Polls every 20 ms; past the deadline the condition is checked once more, so one that turned true
// during the last sleep still counts.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string RowCount(const TDaemonSite& site, const std::string& table) {
    std::string rows = site.Sql("SELECT count(*) FROM " + table + ";");
    // Newlines are stripped so a single count compares as a plain string such as "0".
    rows.erase(std::remove(rows.begin(), rows.end(), '\n'), rows.end());
    return rows;
}

std::string LargeFile(int lines, int firstNumber, const std::string& startDate) {
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "A," + std::to_string(firstNumber + i) + ",Debit,Bulk top-up,0000," + startDate +
                ",0000,,5,North wing,Holder,Number " + std::to_string(i) +
                ",1 High Street,Leeds,LS1 1AA,0113000000,,,,,,,,\r\n";
    return text;
}

// Cuts fractional seconds after hh:mm:ss, e.g. 12:30:05.123456 becomes 12:30:05.
std::string WithoutFractions(const std::string& rows) {
    static const std::regex fraction("(\\d\\d:\\d\\d:\\d\\d)\\.\\d+");
    return std::regex_replace(rows, fraction, "$1");
}

TDaemonSite::TDaemonSite(const TDbTarget& target) : Target(target) {
    // The directories exist before the settings name them as drop, done and errors paths.
    for (const char* dir : {"drop", "done", "errors", "logs", "state"})
        fs::create_directory(Dir / dir);
    LoadSchema(Target, true);
    Sql("UPDATE settings SET audits_dir = " + SqlText(DropDir()) + ", dtlfiles_dir = " +
        SqlText(DoneDir()) + ", dtlerrors_dir = " + SqlText(ErrorsDir()) + ";");
    WriteRegistryStore();
}

// A site destroyed while its daemon runs sends SIGTERM and waits up to 30 seconds.
TDaemonSite::~TDaemonSite() {
    if (Daemon)
        Stop(SIGTERM, std::chrono::seconds(30));
}

void TDaemonSite::WriteRegistryStore() const {
    WriteTextFile(Dir / "registry.reg", RegistryStoreText(RegistryValuesFor(Target)), 0600);
}

TChildProcess::TEnvironment TDaemonSite::Environment(const TDaemonOptions& options) const {
    TChildProcess::TEnvironment environment = {
        {"OSTREVIN_REGISTRY", Dir / "registry.reg"},
        {"OSTREVIN_ODBC_LIBRARY", std::nullopt},
        {"ODBCSYSINI", TOdbcConfig::Instance().Directory()},
        {"ODBCINI", TOdbcConfig::Instance().Directory() + "/user-odbc.ini"},
        {"LOGS_DIRECTORY", LogsDir()},
        {"STATE_DIRECTORY", Dir / "state"},
        {"OSTREVIN_TICK_MS", std::to_string(options.TickMs)},
        {"NOTIFY_SOCKET", Socket->Path()},
        {"LD_PRELOAD", std::nullopt},
        {"FAKETIME", std::nullopt},
    };
    // A non-empty FakeTime preloads libfaketime; when the library is missing this throws instead
    // of running on the real clock.
    if (!options.FakeTime.empty()) {
        const std::string library = FakeTimeLibrary();
        if (library.empty())
            throw std::runtime_error("libfaketime is not installed (package faketime)");
        environment["LD_PRELOAD"] = library;
        // "@" starts the clock there and lets it run.
        environment["FAKETIME"] = "@" + options.FakeTime;
        // Timers and waits keep the real steady clock.
        environment["FAKETIME_DONT_FAKE_MONOTONIC"] = "1";
    }
    return environment;
}

void TDaemonSite::Start(const TDaemonOptions& options) {
    if (Daemon)
        throw std::logic_error("the daemon is already running");
    // A fresh socket is made before Environment, which reads its path into NOTIFY_SOCKET.
    Socket = std::make_unique<TNotifySocket>();
    Daemon =
        std::make_unique<TChildProcess>(std::vector<std::string>{DaemonPath}, Environment(options));
    std::string seen;
    // Without READY=1 and the running status within 30 seconds, stderr is read before the process
    // is reset, and both go into the exception.
    if (!Socket->WaitFor("READY=1\nSTATUS=Running", &seen, std::chrono::seconds(30))) {
        const std::string errors = Daemon->Errors();
        Daemon.reset();
        throw std::runtime_error("the daemon did not report running; status: " + seen +
                                 " stderr: " + errors);
    }
}

std::optional<int> TDaemonSite::Stop(int signal, std::chrono::milliseconds limit) {
    if (!Daemon)
        return std::nullopt;
    Daemon->Signal(signal);
    const std::optional<int> code = Daemon->Wait(limit);
    // Resetting here lets a later Start run again.
    Daemon.reset(); // kills it when it is still running
    return code;
}

pid_t TDaemonSite::Pid() const {
    return Daemon ? Daemon->Pid() : -1;
}

void TDaemonSite::Signal(int signal) const {
    if (Daemon)
        Daemon->Signal(signal);
}

void TDaemonSite::Drop(const std::string& name, const std::string& text) const {
    // The hidden .incoming- name keeps the file out of the daemon's sight until the rename makes
    // it whole at once.
    const std::string hidden = DropDir() + "/.incoming-" + name;
    WriteTextFile(hidden, text);
    fs::rename(hidden, DropDir() + "/" + name);
}

std::vector<std::string> TDaemonSite::LogTexts() const {
    std::vector<std::string> files = LogFiles(LogsDir());
    std::sort(files.begin(), files.end());
    std::vector<std::string> texts;
    for (const std::string& file : files)
        for (const TLogLine& line : ReadLogLines(file))
            texts.push_back(line.Text);
    return texts;
}

std::string TDaemonSite::Sql(const std::string& sql) const {
    return RunSql(Target, sql);
}
