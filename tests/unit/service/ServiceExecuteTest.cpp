// ServiceExecute with no database within reach, run as the service thread
// runs it: what it logs, what it frees, and what reaches the system log when
// it fails.
#include "TestEnvironment.h"
#include "TestOstrevin.h"
#include "WaitFor.h"
#include "odbc/ODBC.h"
#include "platform/EventLog.h"
#include "platform/EventLoop.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One captured system log call, holding the source and message as the sink received them.
struct TEntry {
    std::string Source, Message;
};

// Collects system log entries for the lifetime of the object.
class TCapturedEventLog {
public:
    // Installs a sink that appends under lock_, so Entries() never reads the vector while another
    // call appends; Entries() returns a copy taken under the same lock.
    TCapturedEventLog() {
        TEventLog::SetSink([this](const std::string& source, const std::string& message) {
            std::lock_guard guard(lock_);
            entries_.push_back({source, message});
        });
    }
    // Clears the sink first, since the installed lambda captures this and must not be called once
    // the object is gone.
    ~TCapturedEventLog() { TEventLog::SetSink({}); }
    std::vector<TEntry> Entries() {
        std::lock_guard guard(lock_);
        return entries_;
    }

private:
    std::mutex lock_;
    std::vector<TEntry> entries_;
};

// Members are initialized in declaration order, so dir_ exists before the three TEnvironment
// members build their paths from it, and eventLog_, declared last, is destroyed first; the ODBC
// library path points at a file in a subdirectory that is never created.
class ServiceExecute : public ::testing::Test {
protected:
    ServiceExecute()
        : dir_(MakeDir()), library_("OSTREVIN_ODBC_LIBRARY", dir_ + "/missing/libodbc.so.2"),
          registry_("OSTREVIN_REGISTRY", dir_ + "/registry.reg"),
          logs_("LOGS_DIRECTORY", dir_ + "/logs") {
        fs::create_directory(dir_ + "/logs");
        // The registry file holds only its header line.
        std::ofstream(dir_ + "/registry.reg") << "Windows Registry Editor Version 5.00\r\n";
    }
    ~ServiceExecute() override { fs::remove_all(dir_); }

    // mkdtemp fills in the XXXXXX of pattern in place and returns null on failure, which yields an
    // empty string here.
    static std::string MakeDir() {
        char pattern[] = "/tmp/ostrevin-execute-XXXXXX";
        return mkdtemp(pattern) ? pattern : "";
    }

    // Joins every file in the logs directory in iteration order; binary mode keeps the \r\n line
    // ends that the finds below look for.
    std::string LogText() const {
        std::string text;
        for (const auto& entry : fs::directory_iterator(dir_ + "/logs")) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream content;
            content << in.rdbuf();
            text += content.str();
        }
        return text;
    }

    std::string dir_;
    TEnvironment library_, registry_, logs_;
    TEventLoop loop_;
    TCapturedEventLog eventLog_;
};

} // namespace

TEST_F(ServiceExecute, WithoutADatabaseLogsTheFailureFreesEverythingAndNeverTicks) {
    TTestOstrevin service;
    service.RunServiceThread();
    const std::string log = LogText();
    // Each marker includes the leading " - " and the trailing \r\n so only a whole log line
    // matches; the three positions are then checked for order.
    const auto start = log.find(" - Start Log\r\n");
    const auto failed =
        log.find(" - Cannot connect to ODBC source.  Terminating service abnormally!\r\n");
    const auto end = log.find(" - End Log\r\n");
    ASSERT_NE(start, std::string::npos) << log;
    ASSERT_NE(failed, std::string::npos) << log;
    ASSERT_NE(end, std::string::npos) << log;
    EXPECT_LT(start, failed);
    EXPECT_LT(failed, end);
    EXPECT_EQ(MainConnection, nullptr);
    EXPECT_EQ(service.Log, nullptr);
    EXPECT_EQ(service.ImportConnection, nullptr);
    EXPECT_FALSE(service.tmrMain.Enabled());
    // An empty capture shows the failure went to the file log only.
    EXPECT_TRUE(eventLog_.Entries().empty());
}

// The local override is built after the fixture's logs_ and destroyed before it, so the fixture's
// value is back in place for teardown.
TEST_F(ServiceExecute, AnEscapingExceptionGoesToTheSystemLogUnderTheServiceName) {
    // The failure message cannot be written: the log directory is gone.
    TEnvironment logs("LOGS_DIRECTORY", dir_ + "/no-such-dir");
    TTestOstrevin service;
    service.RunServiceThread();
    const auto entries = eventLog_.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Source, "Ostrevin");
    // rfind with position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(entries[0].Message.rfind("Service failed on execute: ", 0), 0u) << entries[0].Message;
    EXPECT_NE(entries[0].Message.find("no-such-dir"), std::string::npos) << entries[0].Message;
    // Freed on that way out as well.
    EXPECT_EQ(MainConnection, nullptr);
    EXPECT_EQ(service.Log, nullptr);
}

// Waiting for two scans shows the timer keeps firing after a throwing tick; the source is the
// executable file name that the EventLog test expects.
TEST_F(ServiceExecute, AnExceptionEscapingATickGoesToTheSystemLogUnderTheExecutableName) {
    TTestOstrevin service;
    service.tmrMain.SetInterval(1);
    service.OnScan = [] { throw std::runtime_error("scan failed"); };
    service.tmrMain.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return service.Scans >= 2; }));
    const auto entries = eventLog_.Entries();
    ASSERT_GE(entries.size(), 1u);
    EXPECT_EQ(entries[0].Source, "unit_service");
    EXPECT_EQ(entries[0].Message, "scan failed");
    EXPECT_TRUE(service.tmrMain.Enabled());
}
