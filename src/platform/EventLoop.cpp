/*
 * Runs posted messages and timer ticks on the thread that owns the loop. All state sits in TImpl
 * behind one mutex. Post and the EventLoopTimers calls change that state from any thread and wake
 * Run through the condition variable. Each pass copies what is due under the lock and runs it with
 * the lock released, so a handler may post, arm a timer or quit without deadlock. TImpl is held by
 * shared_ptr, so timers can still reach it after the TEventLoop object is destroyed.
 */
#include "platform/EventLoop.h"

#include "platform/EventLog.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

struct TTimerSlot {
    bool Armed = false;
    bool InTick = false; // a tick of this timer is running (guards nested passes)
    std::chrono::milliseconds Interval{0};
    Clock::time_point Due{};
    // The handler is held by shared_ptr so that FireTimer can keep it alive and call it without
    // the lock, even if SetHandler replaces it or Remove erases the slot during the tick.
    std::shared_ptr<std::function<void()>> OnTick;
};

// Logs the exception's what() text under the executable's file name, or "Unknown exception" when
// the thrown value does not derive from std::exception.
void DefaultExceptionHandler(std::exception_ptr error) {
    std::string text = "Unknown exception";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    TEventLog(TEventLog::ExecutableSource()).LogError(text);
}

} // namespace

struct TEventLoop::TImpl {
    std::mutex Lock;
    std::condition_variable Wake;
    std::deque<TMessage> Posted;
    std::map<EventLoopTimers::TTimerId, TTimerSlot> Timers;
    EventLoopTimers::TTimerId NextId = 1;
    bool QuitAsked = false;
    bool Closed = false;
    bool Changed = false; // timers changed since Run last looked
    TExceptionHandler OnException = DefaultExceptionHandler;

    // The handler is copied under the lock, so a concurrent SetExceptionHandler cannot change it
    // mid-call, and it then runs with the lock released.
    void Guarded(const std::function<void()>& work) {
        try {
            work();
        } catch (...) {
            TExceptionHandler handler;
            {
                std::lock_guard guard(Lock);
                handler = OnException;
            }
            handler(std::current_exception());
        }
    }

    void RunPosted() {
        std::deque<TMessage> batch;
        {
            std::lock_guard guard(Lock);
            // The whole queue is swapped out, so messages posted while this batch runs wait for
            // the next pass and a message that reposts itself cannot starve the timers.
            batch.swap(Posted);
        }
        for (auto& message : batch)
            Guarded(message);
    }

    // Fires each timer that is due now, once; a tick re-arms its timer for a
    // full interval before the handler runs, so the handler may change that.
    void RunDueTimers() {
        // Ids are collected first and fired afterwards, because each tick runs without the lock
        // and may add or erase timers while the pass is running.
        std::vector<EventLoopTimers::TTimerId> due;
        const auto now = Clock::now();
        {
            std::lock_guard guard(Lock);
            for (auto& [id, slot] : Timers)
                if (slot.Armed && !slot.InTick && slot.Due <= now)
                    due.push_back(id);
        }
        for (auto id : due)
            FireTimer(id);
    }

    void FireTimer(EventLoopTimers::TTimerId id) {
        std::shared_ptr<std::function<void()>> onTick;
        {
            std::lock_guard guard(Lock);
            auto it = Timers.find(id);
            // Checked again: an earlier tick of this pass may have changed it.
            if (it == Timers.end() || !it->second.Armed || it->second.InTick ||
                it->second.Due > Clock::now())
                return;
            // Due is counted from now, not from the old due time, so a late tick brings no burst
            // of catch-up ticks; a 100 ms timer that fires 30 ms late next falls due 100 ms after
            // this tick starts.
            it->second.Due = Clock::now() + it->second.Interval;
            // InTick keeps a nested ProcessMessages, called from inside the handler, from firing
            // this timer again before the handler returns.
            it->second.InTick = true;
            onTick = it->second.OnTick;
        }
        if (onTick && *onTick)
            Guarded(*onTick);
        std::lock_guard guard(Lock);
        // The handler may have removed its own timer, so the slot is looked up again before InTick
        // is cleared.
        if (auto it = Timers.find(id); it != Timers.end())
            it->second.InTick = false;
    }

    // Earliest due time of an armed timer that is not ticking; with the lock held.
    std::optional<Clock::time_point> NextDue() const {
        std::optional<Clock::time_point> next;
        for (const auto& [id, slot] : Timers)
            if (slot.Armed && !slot.InTick && (!next || slot.Due < *next))
                next = slot.Due;
        return next;
    }

    // Called with Lock held. Changed makes the wait predicate in Run true, so Run recomputes the
    // next due time.
    void Signal() {
        Changed = true;
        Wake.notify_all();
    }
};

namespace {
// Holds the thread's loop. The constructor refuses a second loop on the thread, and the destructor
// clears this pointer.
thread_local TEventLoop* CurrentLoop = nullptr;
}

TEventLoop::TEventLoop() : impl_(std::make_shared<TImpl>()) {
    if (CurrentLoop)
        throw std::logic_error("This thread has an event loop already");
    CurrentLoop = this;
}

TEventLoop::~TEventLoop() {
    CurrentLoop = nullptr;
    std::lock_guard guard(impl_->Lock);
    // Once Closed is set, Post and Arm do nothing, so the shared state that timers may still hold
    // receives no new work after the pending messages are dropped and every timer is disarmed.
    impl_->Closed = true;
    impl_->Posted.clear();
    for (auto& [id, slot] : impl_->Timers)
        slot.Armed = false;
}

TEventLoop* TEventLoop::Current() {
    return CurrentLoop;
}

void TEventLoop::Post(TMessage message) {
    std::lock_guard guard(impl_->Lock);
    if (impl_->Closed)
        return;
    impl_->Posted.push_back(std::move(message));
    impl_->Wake.notify_all();
}

void TEventLoop::ProcessMessages() {
    impl_->RunPosted();
    impl_->RunDueTimers();
}

void TEventLoop::Run() {
    for (;;) {
        ProcessMessages();
        std::unique_lock guard(impl_->Lock);
        if (impl_->QuitAsked)
            break;
        // Messages posted during the pass are run at once instead of waiting.
        if (!impl_->Posted.empty())
            continue;
        // Changed is cleared before the wait, so only a timer change made after this point wakes
        // it.
        impl_->Changed = false;
        auto ready = [this] {
            return impl_->QuitAsked || impl_->Changed || !impl_->Posted.empty();
        };
        // Waits until the earliest armed timer falls due, or without limit when none is armed. A
        // quit, a post or a timer change wakes the wait early.
        if (auto next = impl_->NextDue())
            impl_->Wake.wait_until(guard, *next, ready);
        else
            impl_->Wake.wait(guard, ready);
        if (impl_->QuitAsked)
            break;
    }
    std::lock_guard guard(impl_->Lock);
    // QuitAsked is reset so that a later Run does not return at once.
    impl_->QuitAsked = false;
}

void TEventLoop::Quit() {
    std::lock_guard guard(impl_->Lock);
    impl_->QuitAsked = true;
    impl_->Wake.notify_all();
}

void TEventLoop::SetExceptionHandler(TExceptionHandler handler) {
    std::lock_guard guard(impl_->Lock);
    // An empty handler restores the default.
    impl_->OnException = handler ? std::move(handler) : DefaultExceptionHandler;
}

void ProcessMessages() {
    if (auto* loop = TEventLoop::Current())
        loop->ProcessMessages();
}

namespace EventLoopTimers {

TTimerId Add(const std::shared_ptr<TEventLoop::TImpl>& loop) {
    std::lock_guard guard(loop->Lock);
    // Ids start at 1 and are never reused, so a stale id from a removed timer finds no slot.
    const auto id = loop->NextId++;
    loop->Timers.emplace(id, TTimerSlot{});
    return id;
}

void Remove(const std::shared_ptr<TEventLoop::TImpl>& loop, TTimerId id) {
    std::lock_guard guard(loop->Lock);
    loop->Timers.erase(id);
    loop->Signal();
}

void SetHandler(const std::shared_ptr<TEventLoop::TImpl>& loop, TTimerId id,
                std::function<void()> onTick) {
    std::lock_guard guard(loop->Lock);
    if (auto it = loop->Timers.find(id); it != loop->Timers.end())
        it->second.OnTick = std::make_shared<std::function<void()>>(std::move(onTick));
}

void Arm(const std::shared_ptr<TEventLoop::TImpl>& loop, TTimerId id,
         std::chrono::milliseconds interval) {
    std::lock_guard guard(loop->Lock);
    auto it = loop->Timers.find(id);
    if (it == loop->Timers.end() || loop->Closed)
        return;
    it->second.Armed = true;
    it->second.Interval = interval;
    it->second.Due = Clock::now() + interval;
    loop->Signal();
}

void Disarm(const std::shared_ptr<TEventLoop::TImpl>& loop, TTimerId id) {
    std::lock_guard guard(loop->Lock);
    if (auto it = loop->Timers.find(id); it != loop->Timers.end())
        it->second.Armed = false;
    // Signals even for an unknown id; Run then only recomputes its wait.
    loop->Signal();
}

} // namespace EventLoopTimers
