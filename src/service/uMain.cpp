#include "service/uMain.h"

#include "config/uConnParams.h"
#include "log/MessLog.h"
#include "odbc/ODBC.h"
#include "platform/DateTime.h"
#include "platform/ExecutablePath.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

constexpr unsigned DefaultTickMs = 25000;
constexpr auto WaitLoopPause = std::chrono::milliseconds(50);

} // namespace

// Frees what ServiceExecute created, in the stop order (ImportConnection,
// the configuration, Log, MainConnection), on every way out of it, an escaping
// exception included; the ticks are stopped first.
class TOstrevin::TTeardown {
public:
    explicit TTeardown(TOstrevin& service) : service_(service) {}
    ~TTeardown() {
        service_.StopTicks();
        service_.ImportConnection.reset();
        Params.reset();
        service_.Log.reset();
        delete MainConnection;
        MainConnection = nullptr;
    }
    std::unique_ptr<TConnParams> Params;

private:
    TOstrevin& service_;
};

TOstrevin::TOstrevin() : TService("Ostrevin", "VELMORA Ostrevin"), tmrMain(TickInterval()) {
    tmrMain.SetOnTimer([this] { tmrMainTimer(); });
    OnExecute = [this](TService& sender) { ServiceExecute(sender); };
}

TOstrevin::~TOstrevin() {
    StopTicks();
}

unsigned TOstrevin::TickInterval() {
    const char* text = std::getenv("OSTREVIN_TICK_MS");
    if (!text || !*text)
        return DefaultTickMs;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*end != '\0' || value == 0 || value > 0x7fffffffUL || text[0] == '-')
        return DefaultTickMs;
    return static_cast<unsigned>(value);
}

std::string TOstrevin::LogFilePath() {
    const char* logs = std::getenv("LOGS_DIRECTORY");
    if (logs && *logs) {
        std::string dir = logs;
        dir = dir.substr(0, dir.find(':'));
        if (!dir.empty())
            return dir + (dir.back() == '/' ? "" : "/") + "ostrevin.log";
    }
    return ExecutableDirectory() + "ostrevin.log";
}

void TOstrevin::ServiceExecute(TService& sender) {
    HourlySweepDone = false;
    const std::string logPath = LogFilePath();
    TTeardown teardown(*this);
    Log = std::make_unique<TMessLog>(logPath, false, true, false);
    MainConnection = new TODBC();
    teardown.Params = std::make_unique<TConnParams>();
    const TConnParams& params = *teardown.Params;
    MainConnection->Connect(params.DSNName, params.User, params.Pass, params.Database, false,
                            params.ODBCDriver, params.ConnectOptions());
    if (MainConnection->Connected()) {
        ImportConnection = std::make_unique<TODBC>();
        ImportConnection->Connect(params.DSNName, params.User, params.Pass, params.Database, true,
                                  params.ODBCDriver, params.ConnectOptions());
        tmrMain.SetEnabled(true);
        while (!sender.Terminated()) {
            sender.ProcessRequests(false);
            std::this_thread::sleep_for(WaitLoopPause);
        }
    } else {
        Log->WriteMessage("Cannot connect to ODBC source.  Terminating service abnormally!");
    }
}

void TOstrevin::tmrMainTimer() {
    std::lock_guard tick(tickLock_);
    tmrMain.SetEnabled(false);
    if (ticksStopped_)
        return;
    // Runs however the tick ends, an exception included.
    struct TReEnable {
        TTimer& Timer;
        ~TReEnable() { Timer.SetEnabled(true); }
    } reEnable{tmrMain};

    ReconnectLostConnections();
    if (MainConnectionDown()) {
        // Neither the scan nor the sweep can run; this tick has not swept.
        HourlySweepDone = false;
        return;
    }
    // Without ImportConnection every insert would fail and send its file to
    // the error directory: the files wait in the drop directory instead.
    if (!ImportConnectionDown())
        ScanDropDirectory();
    // Read after the scan: a long scan can carry this reading past minute 0.
    if (DecodeDateTime(Now()).Minute != 0 || HourlySweepDone) {
        HourlySweepDone = false;
    } else {
        ApplyFutureCards();
        HourlySweepDone = true;
    }
}

bool TOstrevin::ConnectionDown(const TODBC* Connection) {
    return Connection && (Connection->Lost() || !Connection->Connected());
}

bool TOstrevin::MainConnectionDown() const {
    return ConnectionDown(MainConnection);
}

bool TOstrevin::ImportConnectionDown() const {
    return ConnectionDown(ImportConnection.get());
}

void TOstrevin::ReconnectLostConnections() {
    const bool mainDown = MainConnectionDown();
    const bool importDown = ImportConnectionDown();
    if (!mainDown && !importDown)
        return;
    const bool firstSight = !sourceLost_;
    if (firstSight && Log)
        Log->WriteMessage("Lost connection to ODBC source, will retry later.");
    sourceLost_ = true;
    // Both connections reach the same server: when one is first found gone,
    // the other (often idle, and not yet known to be gone) is renewed with it,
    // so that one outage gives one pair of lines.
    if (MainConnection && (mainDown || firstSight))
        MainConnection->Reconnect();
    if (ImportConnection && (importDown || firstSight))
        ImportConnection->Reconnect();
    if (MainConnectionDown() || ImportConnectionDown())
        return;
    if (Log)
        Log->WriteMessage("Reconnected to ODBC source.");
    sourceLost_ = false;
}

void TOstrevin::StopTicks() {
    std::lock_guard tick(tickLock_);
    ticksStopped_ = true;
    tmrMain.SetEnabled(false);
}
