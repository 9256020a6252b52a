/*
 * Calls tmrMainTimer directly under a TManualClock to check when the hourly sweep follows the
 * scan, then covers the timer's state around a tick and exceptions from ticks the event loop
 * delivers. Each TSweepCase lists ticks by start time and by how far the scan moves the clock,
 * with the expected sweep outcome per tick.
 */
#include "TestOstrevin.h"
#include "WaitFor.h"
#include "platform/EventLoop.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct TTick {
    TDateTime Start;
    int ScanSeconds; // the clock moves on by this much during the scan
};

struct TSweepCase {
    std::string Name;
    std::vector<TTick> Ticks;
    // Each entry is also the expected HourlySweepDone after that tick.
    std::vector<bool> Swept; // per tick
    // Lets gtest print a case by its name.
    friend void PrintTo(const TSweepCase& c, std::ostream* os) { *os << c.Name; }
};

class TopOfHour : public ::testing::TestWithParam<TSweepCase> {};

// Supplies the case name as the test name suffix, so names must stay letters, digits and
// underscores.
std::string CaseName(const ::testing::TestParamInfo<TSweepCase>& info) {
    return info.param.Name;
}

} // namespace

TEST_P(TopOfHour, SweepsOnlyWhereTheMinuteReadAfterTheScanAllowsIt) {
    TEventLoop loop;
    TManualClock clock;
    TTestOstrevin service;
    const auto& ticks = GetParam().Ticks;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        SCOPED_TRACE("tick " + std::to_string(i));
        clock.Set(ticks[i].Start);
        // seconds is captured by value per tick, so each lambda moves the clock by its own tick's
        // amount.
        service.OnScan = [&, seconds = ticks[i].ScanSeconds] { clock.Advance(seconds); };
        const auto sweepsBefore = service.SweepTimes.size();
        service.tmrMainTimer();
        EXPECT_EQ(service.SweepTimes.size() > sweepsBefore, GetParam().Swept[i]);
        EXPECT_EQ(service.HourlySweepDone, GetParam().Swept[i]);
    }
    EXPECT_EQ(service.Scans, static_cast<int>(ticks.size()));
}

// In minute zero the table has a sweep only when the previous tick had none: readings at 10:00:02,
// :27 and :52 sweep, skip, sweep. A scan from 10:00:15 plus 50 s is read at 10:01:05 and does not
// sweep, while 9:59:55 plus 10 s is read at 10:00:05 and does.
INSTANTIATE_TEST_SUITE_P(
    Readings, TopOfHour,
    ::testing::Values(
        TSweepCase{"ThreeReadingsInMinuteZero",
                   {{At(10, 0, 2), 0}, {At(10, 0, 27), 0}, {At(10, 0, 52), 0}, {At(10, 1, 17), 0}},
                   {true, false, true, false}},
        TSweepCase{
            "TwoReadingsInMinuteZero", {{At(10, 0, 20), 0}, {At(10, 0, 45), 0}}, {true, false}},
        TSweepCase{"LongScanCarriesTheReadingPastMinuteZero",
                   {{At(9, 59, 50), 0}, {At(10, 0, 15), 50}},
                   {false, false}},
        TSweepCase{"ScanEndingInMinuteZeroSweeps",
                   {{At(9, 59, 50), 0}, {At(9, 59, 55), 10}},
                   {false, true}},
        TSweepCase{"NextHourSweepsAgain",
                   {{At(10, 0, 2), 0}, {At(10, 0, 27), 0}, {At(11, 0, 5), 0}},
                   {true, false, true}}),
    CaseName);

TEST(Tick, TheSweepTimeIsTheReadingAfterTheScan) {
    TEventLoop loop;
    TManualClock clock;
    TTestOstrevin service;
    clock.Set(At(9, 59, 40));
    service.OnScan = [&] { clock.Advance(30); };
    service.tmrMainTimer();
    ASSERT_EQ(service.SweepTimes.size(), 1u);
    // TDateTime counts days, so times are compared with a tolerance; 1e-9 days is well under a
    // millisecond.
    EXPECT_NEAR(service.SweepTimes[0], At(10, 0, 10), 1e-9);
}

TEST(Tick, TheTimerIsOffDuringTheTickAndOnAgainAfterIt) {
    TEventLoop loop;
    TManualClock clock;
    clock.Set(At(12, 30, 0));
    TTestOstrevin service;
    service.tmrMain.SetEnabled(true);
    bool enabledDuringScan = true;
    service.OnScan = [&] { enabledDuringScan = service.tmrMain.Enabled(); };
    service.tmrMainTimer();
    EXPECT_FALSE(enabledDuringScan);
    EXPECT_TRUE(service.tmrMain.Enabled());
}

TEST(Tick, TheTimerIsOnAgainAfterAScanOrASweepThatThrows) {
    TEventLoop loop;
    TManualClock clock;
    TTestOstrevin service;

    clock.Set(At(12, 30, 0));
    service.OnScan = [] { throw std::runtime_error("scan failed"); };
    EXPECT_THROW(service.tmrMainTimer(), std::runtime_error);
    EXPECT_TRUE(service.tmrMain.Enabled());

    // Turned off first so that only the re-enable after the throwing sweep can make it true;
    // 13:00:01 is in minute zero, so the sweep runs.
    service.tmrMain.SetEnabled(false);
    clock.Set(At(13, 0, 1));
    service.OnScan = nullptr;
    service.OnSweep = [] { throw std::runtime_error("sweep failed"); };
    EXPECT_THROW(service.tmrMainTimer(), std::runtime_error);
    EXPECT_TRUE(service.tmrMain.Enabled());
}

TEST(Tick, ThrowingTickDeliveredByTheLoopIsCaughtAndTicksGoOn) {
    TEventLoop loop;
    int caught = 0;
    loop.SetExceptionHandler([&](std::exception_ptr) { ++caught; });
    TTestOstrevin service;
    service.tmrMain.SetInterval(1);
    service.OnScan = [] { throw std::runtime_error("scan failed"); };
    service.tmrMain.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return service.Scans >= 3; }));
    // Each throwing scan reached the handler once, and the timer went on firing after each.
    EXPECT_EQ(caught, service.Scans);
}
