// A TOstrevin whose pickup and sweep are stand-ins that tests script and count.
#pragma once

#include "platform/DateTime.h"
#include "service/uMain.h"

#include <functional>
#include <vector>

class TTestOstrevin : public TOstrevin {
public:
    using TOstrevin::StopTicks;

    void ScanDropDirectory() override {
        ++Scans;
        if (OnScan)
            OnScan();
    }
    void ApplyFutureCards() override {
        SweepTimes.push_back(Now());
        if (OnSweep)
            OnSweep();
    }

    int Scans = 0;
    std::vector<TDateTime> SweepTimes;
    std::function<void()> OnScan;
    std::function<void()> OnSweep;
};

// A clock that tests set and move by hand.
class TManualClock {
public:
    TManualClock() {
        SetClock([this] { return now_; });
    }
    ~TManualClock() { SetClock({}); }
    void Set(TDateTime value) { now_ = value; }
    void Advance(int seconds) { now_ += seconds / 86400.0; }

private:
    TDateTime now_ = 0;
};

inline TDateTime At(int hour, int minute, int second) {
    TDateTime date = 0, time = 0;
    TryEncodeDate(2026, 3, 4, date);
    TryEncodeTime(hour, minute, second, 0, time);
    return date + time;
}
