// A timer component: while enabled, its OnTimer handler runs every Interval
// milliseconds on the thread that created it, delivered by that thread's event
// loop. Enabling starts a fresh interval, so a handler that disables the timer
// on entry and enables it on exit gets ticks that never overlap.
#pragma once

#include "platform/EventLoop.h"

#include <atomic>
#include <functional>
#include <memory>

class TTimer {
public:
    // Needs an event loop on the calling thread (std::logic_error otherwise).
    // Starts disabled.
    explicit TTimer(unsigned intervalMs = 1000);
    // On the owner thread, and not from inside its own tick.
    ~TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    unsigned Interval() const { return interval_; }
    // Applies from the next enabling.
    void SetInterval(unsigned intervalMs);
    bool Enabled() const { return enabled_; }
    // Thread-safe. On the owner thread no tick starts once SetEnabled(false)
    // has returned. From another thread a tick that was already due may still
    // start, and a running tick goes on to its end: a handler that must not run
    // after a stop guards itself.
    void SetEnabled(bool enabled);
    // Set before enabling; runs on the owner thread.
    void SetOnTimer(std::function<void()> handler);

private:
    std::shared_ptr<TEventLoop::TImpl> loop_;
    EventLoopTimers::TTimerId id_;
    std::atomic<unsigned> interval_;
    std::atomic<bool> enabled_{false};
};
