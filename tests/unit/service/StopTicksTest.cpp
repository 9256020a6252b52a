// Stopping the service while a tick runs on the main thread: the service
// thread must wait for that tick before it frees what the tick uses, and no
// tick may do anything afterwards.
#include "TestOstrevin.h"
#include "WaitFor.h"
#include "platform/EventLoop.h"
#include "platform/Timer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Waits without running the loop, as the tick itself would.
bool WaitWithin(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class TEvents {
public:
    void Add(const std::string& event) {
        std::lock_guard guard(lock_);
        events_.push_back(event);
    }
    std::vector<std::string> All() {
        std::lock_guard guard(lock_);
        return events_;
    }

private:
    std::mutex lock_;
    std::vector<std::string> events_;
};

} // namespace

TEST(StopTicks, WaitsForTheRunningTickToEnd) {
    TEventLoop loop;
    TTestOstrevin service;
    service.tmrMain.SetInterval(1);
    TEvents events;
    std::atomic<bool> stopCalled{false}, stopReturned{false};
    std::thread stopper;
    service.OnScan = [&] {
        if (stopper.joinable())
            return;
        stopper = std::thread([&] {
            stopCalled = true;
            service.StopTicks();
            events.Add("stop returned");
            stopReturned = true;
        });
        ASSERT_TRUE(WaitWithin([&] { return stopCalled.load(); }, std::chrono::seconds(5)));
        // Room for a stop that does not wait to come back while the tick still runs.
        EXPECT_FALSE(
            WaitWithin([&] { return stopReturned.load(); }, std::chrono::milliseconds(200)));
        events.Add("tick ended");
    };
    service.tmrMain.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return stopReturned.load(); }));
    stopper.join();
    EXPECT_EQ(events.All(), (std::vector<std::string>{"tick ended", "stop returned"}));
    EXPECT_FALSE(service.tmrMain.Enabled());
}

TEST(StopTicks, NoTickDoesAnythingAfterTheStop) {
    TEventLoop loop;
    TTestOstrevin service;
    service.tmrMain.SetInterval(1);
    service.tmrMain.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return service.Scans >= 2; }));

    std::thread stopper([&] { service.StopTicks(); });
    stopper.join();
    EXPECT_FALSE(service.tmrMain.Enabled());
    const int scans = service.Scans;

    // Even a timer enabled again must not bring the scan back.
    service.tmrMain.SetEnabled(true);
    int probeTicks = 0;
    TTimer probe(1);
    probe.SetOnTimer([&] { ++probeTicks; });
    probe.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return probeTicks >= 20; }));
    EXPECT_EQ(service.Scans, scans);
    EXPECT_FALSE(service.tmrMain.Enabled());
}
