#include "DaemonRuns.h"

#include "PlainLoops.h"
#include "support/Files.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

using TClock = std::chrono::steady_clock;

// A short timer: the time to the next tick is part of every figure.
TDaemonOptions BenchDaemon() {
    TDaemonOptions options;
    options.TickMs = 20;
    return options;
}

// Written beside the drop directory, so that the rename alone delivers it.
std::string Stage(const TDaemonSite& site, const std::string& name, const std::string& text) {
    const std::string staged = site.Dir / ("staged-" + name);
    WriteTextFile(staged, text);
    return staged;
}

// Polls every millisecond: the figure must not carry a coarse poll.
void WaitForFile(const std::string& path, std::chrono::seconds limit) {
    const auto deadline = TClock::now() + limit;
    while (!fs::exists(path)) {
        if (TClock::now() > deadline)
            throw std::runtime_error("never arrived: " + path);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::size_t HighWaterMark(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            std::size_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        status.ignore(4096, '\n');
    }
    throw std::runtime_error("no VmHWM for the daemon");
}

void StopOrFail(TDaemonSite& site, int signal) {
    const auto code = site.Stop(signal, std::chrono::minutes(10));
    if (signal == SIGTERM && code != 0)
        throw std::runtime_error("the daemon did not stop cleanly");
}

} // namespace

double DaemonImportSeconds(TDaemonSite& site, const std::string& fileText,
                           const std::string& name) {
    const std::string staged = Stage(site, name, fileText);
    site.Start(BenchDaemon());
    const auto start = TClock::now();
    fs::rename(staged, site.DropDir() + "/" + name);
    WaitForFile(site.DoneDir() + "/" + name, std::chrono::seconds(600));
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    StopOrFail(site, SIGTERM);
    return seconds;
}

double DaemonSweepSeconds(TDaemonSite& site) {
    const std::string staged = Stage(site, "sweep.csv", "");
    // The queue is empty when the sweep has ended; a connection of our own
    // asks every 5 ms (a client process each time would cost the daemon
    // more CPU than the figure can bear). The rows are usually visited in the
    // order they were queued, so the last one is watched by its key until it
    // is gone, and only then is the queue counted.
    TQueueCounter counter(site.Target);
    const long lastId = counter.LastId();
    site.Start(BenchDaemon());
    const auto start = TClock::now();
    fs::rename(staged, site.DropDir() + "/sweep.csv");
    WaitForFile(site.DoneDir() + "/sweep.csv", std::chrono::seconds(60));
    while (counter.Holds(lastId))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (counter.Count() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    StopOrFail(site, SIGTERM);
    return seconds;
}

TPeakMemory DaemonImportPeakMemory(TDaemonSite& site, const std::string& fileText) {
    const std::string staged = Stage(site, "large.csv", fileText);
    site.Start(BenchDaemon());
    TPeakMemory memory;
    memory.IdleBytes = HighWaterMark(site.Pid());
    fs::rename(staged, site.DropDir() + "/large.csv");
    WaitForFile(site.DoneDir() + "/large.csv", std::chrono::seconds(1800));
    memory.PeakBytes = HighWaterMark(site.Pid());
    StopOrFail(site, SIGKILL);
    return memory;
}
