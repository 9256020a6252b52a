// The daemon installed on one database target, as an operator sets it up: the
// card schema with its sample types and pools, the drop, done and error
// directories named in the settings row, a registry store (0600) that reaches
// the target by driver name with the password in its stored form, and the
// daemon started on it as a process with a short timer.
//
// Create it only after MakeTarget, which writes the private ODBC configuration
// that the daemon inherits (ODBCSYSINI).
#pragma once

#include "ChildProcess.h"
#include "NotifySocket.h"
#include "support/DbTarget.h"
#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TDaemonOptions {
    unsigned TickMs = 100;
    // Where the daemon's clock starts, e.g. "2025-01-15 10:20:00" (libfaketime;
    // the clock runs on from there). Empty: the real clock.
    std::string FakeTime;
};

class TDaemonSite {
public:
    // Loads db/<kind>/schema.sql and sample.sql into the target.
    explicit TDaemonSite(const TDbTarget& target);
    ~TDaemonSite();
    TDaemonSite(const TDaemonSite&) = delete;
    TDaemonSite& operator=(const TDaemonSite&) = delete;

    std::string DropDir() const { return Dir / "drop"; }
    std::string DoneDir() const { return Dir / "done"; }
    std::string ErrorsDir() const { return Dir / "errors"; }
    std::string LogsDir() const { return Dir / "logs"; }

    // Starts the daemon and waits until it reports running; throws when it
    // does not.
    void Start(const TDaemonOptions& options = {});
    // Sends the signal and waits for the end; the exit code, or nothing when
    // it is still running after the limit.
    std::optional<int> Stop(int signal = SIGTERM,
                            std::chrono::milliseconds limit = std::chrono::seconds(60));
    bool Running() const { return Daemon != nullptr; }
    pid_t Pid() const;
    void Signal(int signal) const;
    TNotifySocket& Notify() { return *Socket; }

    // Writes the file under a hidden name and renames it into the drop
    // directory, so that the daemon never sees it half written.
    void Drop(const std::string& name, const std::string& text) const;
    // The texts of every line of the daemon's log files so far.
    std::vector<std::string> LogTexts() const;
    // SQL through the database's own client.
    std::string Sql(const std::string& sql) const;

    const TDbTarget& Target;
    TTempDir Dir{"ostrevin-site"};

private:
    void WriteRegistryStore() const;
    TChildProcess::TEnvironment Environment(const TDaemonOptions& options) const;

    std::unique_ptr<TNotifySocket> Socket;
    std::unique_ptr<TChildProcess> Daemon;
};

// The registry values that reach the target by driver name, as the README
// tells an operator to set them; "Pass" in its stored form.
std::vector<std::pair<std::string, std::string>> RegistryValuesFor(const TDbTarget& target);

// The libfaketime library for multi-threaded programs, or empty when the
// package faketime is not installed.
std::string FakeTimeLibrary();

// Polls the condition every 20 ms until it holds or the limit passes; its
// last value.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(60));

// The row count of a table, without the line end.
std::string RowCount(const TDaemonSite& site, const std::string& table);

// An import file of `lines` top-ups of 5 on new Debit cards numbered from
// firstNumber on, starting on startDate (YYYYMMDD; by default long ago).
std::string LargeFile(int lines, int firstNumber, const std::string& startDate = "20250101");

// Result rows of RunSql with every fraction of a second cut from time
// stamps: the databases print "2025-01-31 23:59:59" with or without ".000".
std::string WithoutFractions(const std::string& rows);
