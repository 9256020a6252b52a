/*
 * Tests the service control layer: Controller only queues a control code, and its effect on status
 * and Terminated appears when the service thread calls ProcessRequests. Each status change goes
 * out as an sd_notify message, which TNotifyTarget routes to a socket the test reads in order. The
 * remaining tests cover the signal to control code table, command line switch matching and the
 * system log source name.
 */
#include "platform/Service.h"
#include "e2e/NotifySocket.h"
#include "platform/ControlDispatcher.h"
#include "platform/EventLog.h"
#include "platform/ServiceApplication.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace {

// Points sd_notify at a socket of the test for the lifetime of the object.
class TNotifyTarget {
public:
    // Members are built before the constructor body, so the socket already has its path when
    // NOTIFY_SOCKET is set; the destructor unsets the variable rather than restoring an earlier
    // value.
    TNotifyTarget() { setenv("NOTIFY_SOCKET", socket.Path().c_str(), 1); }
    ~TNotifyTarget() { unsetenv("NOTIFY_SOCKET"); }
    TNotifySocket socket;
};

} // namespace

TEST(Service, StopReportsStopPendingAndMarksTerminated) {
    TNotifyTarget notify;
    TService service("Test", "Test Service");
    // Queued only: Terminated stays false until ProcessRequests drains the queue.
    service.Controller(TControlCode::Stop);
    EXPECT_FALSE(service.Terminated());
    service.ProcessRequests(false);
    EXPECT_TRUE(service.Terminated());
    EXPECT_EQ(service.Status(), TCurrentStatus::StopPending);
    // A stop sends STOPPING=1 together with the status line in one message.
    EXPECT_EQ(notify.socket.Receive(), "STOPPING=1\nSTATUS=Stop pending");
}

TEST(Service, ShutdownIsHandledLikeStop) {
    TService service("Test", "Test Service");
    service.Controller(TControlCode::Shutdown);
    service.ProcessRequests(false);
    EXPECT_TRUE(service.Terminated());
}

TEST(Service, ProcessRequestsWithoutWaitingReturnsWhenNothingIsQueued) {
    TService service("Test", "Test Service");
    service.ProcessRequests(false);
    EXPECT_FALSE(service.Terminated());
}

TEST(Service, PauseHoldsTheServiceThreadUntilContinue) {
    TNotifyTarget notify;
    TService service("Test", "Test Service");
    service.ReportStatus(TCurrentStatus::Running);
    ASSERT_EQ(notify.socket.Receive(), "READY=1\nSTATUS=Running");

    std::atomic<bool> returned{false};
    service.Controller(TControlCode::Pause);
    // ProcessRequests(false) blocks on this thread while paused, so returned, written here and
    // read by the test thread, is atomic.
    std::thread serviceThread([&] {
        service.ProcessRequests(false);
        returned = true;
    });
    EXPECT_EQ(notify.socket.Receive(), "STATUS=Pause pending");
    EXPECT_EQ(notify.socket.Receive(), "STATUS=Paused");
    // Interrogate while paused repeats the status; the thread stays held.
    service.Controller(TControlCode::Interrogate);
    EXPECT_EQ(notify.socket.Receive(), "STATUS=Paused");
    // Checked after the Paused reply to Interrogate has arrived, so the thread has had that long
    // to return if it were not held.
    EXPECT_FALSE(returned);

    service.Controller(TControlCode::Continue);
    EXPECT_EQ(notify.socket.Receive(), "STATUS=Continue pending");
    // Continue ends with READY=1 again, the same message as the first report of Running.
    EXPECT_EQ(notify.socket.Receive(), "READY=1\nSTATUS=Running");
    serviceThread.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(service.Terminated());
}

TEST(Service, StopWhilePausedReleasesTheServiceThread) {
    TService service("Test", "Test Service");
    service.ReportStatus(TCurrentStatus::Running);
    service.Controller(TControlCode::Pause);
    std::thread serviceThread([&] { service.ProcessRequests(false); });
    service.Controller(TControlCode::Stop);
    serviceThread.join();
    EXPECT_TRUE(service.Terminated());
    // Stop while paused leaves StopPending, not Paused, as the last status.
    EXPECT_EQ(service.Status(), TCurrentStatus::StopPending);
}

TEST(Service, RunServiceThreadReportsRunningRunsTheHandlerAndSurvivesItsException) {
    TNotifyTarget notify;
    TService service("Test", "Test Service");
    int runs = 0;
    service.OnExecute = [&](TService& sender) {
        EXPECT_EQ(&sender, &service);
        EXPECT_EQ(sender.Status(), TCurrentStatus::Running);
        ++runs;
        throw std::runtime_error("execute failed");
    };
    // A pause still queued when the handler has returned must not hold the thread.
    service.Controller(TControlCode::Pause);
    service.RunServiceThread();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(notify.socket.Receive(), "READY=1\nSTATUS=Running");
    // Receive with a timeout gives an empty optional when nothing arrives within 50 ms, showing
    // the queued Pause produced no message after the handler threw.
    EXPECT_FALSE(notify.socket.Receive(std::chrono::milliseconds(50)).has_value());
}

TEST(Service, StatusNames) {
    const std::pair<TCurrentStatus, std::string> names[] = {
        {TCurrentStatus::Stopped, "Stopped"},
        {TCurrentStatus::StartPending, "Start pending"},
        {TCurrentStatus::StopPending, "Stop pending"},
        {TCurrentStatus::Running, "Running"},
        {TCurrentStatus::ContinuePending, "Continue pending"},
        {TCurrentStatus::PausePending, "Pause pending"},
        {TCurrentStatus::Paused, "Paused"},
    };
    for (const auto& [status, name] : names)
        EXPECT_EQ(StatusName(status), name);
}

TEST(ControlDispatcher, SignalsMapToControlCodes) {
    // SIGINT maps to Stop like SIGTERM; SIGALRM and SIGQUIT map to no control code.
    const std::pair<int, std::optional<TControlCode>> table[] = {
        {SIGTERM, TControlCode::Stop},     {SIGINT, TControlCode::Stop},
        {SIGPWR, TControlCode::Shutdown},  {SIGUSR1, TControlCode::Pause},
        {SIGUSR2, TControlCode::Continue}, {SIGHUP, TControlCode::Interrogate},
        {SIGALRM, std::nullopt},           {SIGQUIT, std::nullopt},
    };
    for (const auto& [signal, code] : table)
        EXPECT_EQ(TControlDispatcher::CodeForSignal(signal), code) << "signal " << signal;
}

TEST(CommandLine, SwitchesAreLedByDashOrSlashInAnyCase) {
    struct TCase {
        std::vector<const char*> Args;
        bool Found;
    };
    // A switch is one leading dash or slash followed by the whole name in any case; "--install"
    // fails because what follows the first dash is "-install", and argv[0] is never examined.
    const TCase cases[] = {
        {{"prog", "-INSTALL"}, true},
        {{"prog", "/install"}, true},
        {{"prog", "-InStAlL"}, true},
        {{"prog", "x", "/Install"}, true},
        {{"prog", "INSTALL"}, false},
        {{"prog", "--install"}, false},
        {{"prog", "-installx"}, false},
        {{"prog", "-"}, false},
        {{"prog"}, false},
        {{"-install"}, false}, // the program name is no switch
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindCmdLineSwitch(static_cast<int>(c.Args.size()), c.Args.data(), "INSTALL"),
                  c.Found)
            << c.Args.back();
}

TEST(EventLog, SourceIsTheExecutableFileName) {
    // The expected source is the file name of the test binary itself.
    EXPECT_EQ(TEventLog::ExecutableSource(), "unit_service");
}
