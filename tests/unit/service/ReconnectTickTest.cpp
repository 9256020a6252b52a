// The tick with connections on the scripted fake driver manager: a lost
// connection is reconnected at the start of a tick, the log says so once per
// outage, and what needs a connection that is still down waits.
#include "TestEnvironment.h"
#include "TestOstrevin.h"
#include "fakeodbc/FakeOdbc.h"
#include "log/MessLog.h"
#include "odbc/ODBC.h"
#include "platform/EventLoop.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string LostLine = "Lost connection to ODBC source, will retry later.";
const std::string BackLine = "Reconnected to ODBC source.";

constexpr int kError = -1;
constexpr int kSuccess = 0;

class ReconnectTick : public ::testing::Test {
protected:
    ReconnectTick() : dir_(MakeDir()), library_("OSTREVIN_ODBC_LIBRARY", fake_.path()) {
        fake_.reset();
        clock_.Set(At(12, 30, 0));
        service_.Log = std::make_unique<TMessLog>(dir_ + "/ostrevin.log", false, false, false);
    }
    ~ReconnectTick() override {
        service_.ImportConnection.reset();
        service_.Log.reset();
        delete MainConnection;
        MainConnection = nullptr;
        fake_.reset();
        fs::remove_all(dir_);
    }

    static std::string MakeDir() {
        char pattern[] = "/tmp/ostrevin-reconnect-XXXXXX";
        return mkdtemp(pattern) ? pattern : "";
    }

    // Connects both connections as the service's start does; ImportConnection
    // fails when importConnects is false.
    void Start(bool importConnects = true) {
        MainConnection = new TODBC();
        ASSERT_TRUE(
            MainConnection->Connect("", "clerk", "not-a-secret", "cards", false, "Drv", ""));
        if (!importConnects)
            ServerDown();
        service_.ImportConnection = std::make_unique<TODBC>();
        EXPECT_EQ(service_.ImportConnection->Connect("", "clerk", "not-a-secret", "cards", true,
                                                     "Drv", ""),
                  importConnects);
        ServerUp();
    }

    void ServerDown() { fake_.setDefaultReturn("SQLDriverConnect", kError); }
    void ServerUp() { fake_.setDefaultReturn("SQLDriverConnect", kSuccess); }

    // A statement on the connection fails because the server went away.
    void Lose(TODBC& connection) {
        TODBCStatement statement(connection);
        fake_.scriptExec("SELECT * FROM settings", kError, false, 1);
        fake_.diag("08S01", 2013, "Lost connection to server during query", SQL_HANDLE_STMT);
        ASSERT_FALSE(statement.Execute("SELECT * FROM settings"));
        ASSERT_TRUE(connection.Lost());
    }

    // The log's message texts, without time stamps and without Start/End Log.
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        std::ifstream in(dir_ + "/ostrevin.log", std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const auto dash = line.find(" - ");
            const std::string text = dash == std::string::npos ? line : line.substr(dash + 3);
            if (text != "Start Log" && text != "End Log")
                texts.push_back(text);
        }
        return texts;
    }

    fakeodbc::FakeOdbc fake_;
    std::string dir_;
    TEnvironment library_;
    TEventLoop loop_;
    TManualClock clock_;
    TTestOstrevin service_;
};

TEST_F(ReconnectTick, HealthyConnectionsAreLeftAloneAndNothingIsLogged) {
    Start();
    fake_.clearLog();
    for (int tick = 0; tick < 3; ++tick)
        service_.tmrMainTimer();
    EXPECT_EQ(service_.Scans, 3);
    EXPECT_TRUE(Messages().empty());
    // Not one ODBC call: no probe, no reconnect.
    EXPECT_EQ(fake_.log(), "");
}

struct TOutageCase {
    std::string Name;
    bool LoseMain;
    bool LoseImport;
    friend void PrintTo(const TOutageCase& c, std::ostream* out) { *out << c.Name; }
};

class ReconnectOutage : public ReconnectTick, public ::testing::WithParamInterface<TOutageCase> {};

TEST_P(ReconnectOutage, LogsOneLostAndOneReconnectedLineAndScansOnlyWhenBack) {
    Start();
    service_.OnScan = [this] {
        if (service_.Scans != 1)
            return;
        if (GetParam().LoseMain)
            Lose(*MainConnection);
        if (GetParam().LoseImport)
            Lose(*service_.ImportConnection);
    };
    service_.tmrMainTimer(); // the scan loses the connection
    ServerDown();
    for (int tick = 0; tick < 3; ++tick) {
        service_.tmrMainTimer();
        EXPECT_EQ(Messages(), std::vector<std::string>{LostLine});
        EXPECT_EQ(service_.Scans, 1); // the files wait, whichever connection is down
    }
    // Whichever was found lost, both were renewed when the outage was first
    // seen, and neither could connect while the server was down.
    EXPECT_FALSE(MainConnection->Connected());
    EXPECT_FALSE(service_.ImportConnection->Connected());

    ServerUp();
    service_.tmrMainTimer();
    EXPECT_EQ(Messages(), (std::vector<std::string>{LostLine, BackLine}));
    EXPECT_EQ(service_.Scans, 2);
    for (TODBC* connection : {MainConnection, service_.ImportConnection.get()}) {
        EXPECT_TRUE(connection->Connected());
        EXPECT_FALSE(connection->Lost());
    }

    service_.tmrMainTimer();
    EXPECT_EQ(Messages().size(), 2u);
    EXPECT_EQ(service_.Scans, 3);
}

INSTANTIATE_TEST_SUITE_P(Connections, ReconnectOutage,
                         ::testing::Values(TOutageCase{"Main", true, false},
                                           TOutageCase{"Import", false, true},
                                           TOutageCase{"Both", true, true}),
                         [](const auto& info) { return info.param.Name; });

TEST_F(ReconnectTick, AnOutageOverWithinOneTickLogsBothLinesAndTheTickScans) {
    Start();
    for (int outage = 1; outage <= 2; ++outage) {
        Lose(*MainConnection);
        service_.tmrMainTimer();
        EXPECT_EQ(service_.Scans, outage);
    }
    EXPECT_EQ(Messages(), (std::vector<std::string>{LostLine, BackLine, LostLine, BackLine}));
}

TEST_F(ReconnectTick, WithoutMainConnectionTheHourlySweepWaitsUntilItIsBack) {
    Start();
    Lose(*MainConnection);
    ServerDown();
    clock_.Set(At(10, 0, 2));
    service_.tmrMainTimer();
    EXPECT_TRUE(service_.SweepTimes.empty());
    EXPECT_FALSE(service_.HourlySweepDone);

    ServerUp();
    clock_.Set(At(10, 0, 27));
    service_.tmrMainTimer();
    EXPECT_EQ(service_.SweepTimes.size(), 1u);
    EXPECT_TRUE(service_.HourlySweepDone);
}

TEST_F(ReconnectTick, WithoutImportConnectionTheHourlySweepStillRuns) {
    Start();
    Lose(*service_.ImportConnection);
    // MainConnection comes back at once; ImportConnection does not.
    fake_.scriptReturn("SQLDriverConnect", kSuccess).scriptReturn("SQLDriverConnect", kError);
    clock_.Set(At(10, 0, 2));
    service_.tmrMainTimer();
    EXPECT_TRUE(MainConnection->Connected());
    EXPECT_FALSE(service_.ImportConnection->Connected());
    EXPECT_EQ(service_.Scans, 0);
    EXPECT_EQ(service_.SweepTimes.size(), 1u);
    EXPECT_TRUE(service_.HourlySweepDone);
}

TEST_F(ReconnectTick, OnlyTheConnectionsStillDownAreRetriedOnLaterTicksOfAnOutage) {
    Start();
    Lose(*service_.ImportConnection);
    fake_.scriptReturn("SQLDriverConnect", kSuccess).scriptReturn("SQLDriverConnect", kError);
    service_.tmrMainTimer(); // both renewed; only MainConnection is back
    ServerDown();
    const int before = fake_.count("SQLDriverConnect");
    service_.tmrMainTimer();
    service_.tmrMainTimer();
    EXPECT_EQ(fake_.count("SQLDriverConnect"), before + 2);
    EXPECT_TRUE(MainConnection->Connected());
    EXPECT_EQ(Messages(), std::vector<std::string>{LostLine});
}

TEST_F(ReconnectTick, AnImportConnectionThatFailedAtStartIsRetriedEachTick) {
    Start(false);
    const auto attempts = [this] { return fake_.count("SQLDriverConnect"); };
    ServerDown();
    const int before = attempts();
    service_.tmrMainTimer();
    service_.tmrMainTimer();
    // The first tick renews MainConnection as well, which cannot connect
    // either while the server is down: both are tried at both ticks.
    EXPECT_EQ(attempts(), before + 4);
    EXPECT_EQ(service_.Scans, 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{LostLine});

    ServerUp();
    fake_.clearLog();
    service_.tmrMainTimer();
    EXPECT_TRUE(service_.ImportConnection->Connected());
    // With the arguments of the start: manual commit again.
    const auto calls = fake_.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SQLSetConnectAttr(102,0)"), calls.end());
    EXPECT_EQ(service_.Scans, 1);
    EXPECT_EQ(Messages(), (std::vector<std::string>{LostLine, BackLine}));
}

} // namespace
