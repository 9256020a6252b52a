// A per-thread event loop: messages posted from any thread and timers owned by
// the thread that created them are run on the loop's own thread. At most one
// loop exists per thread; it belongs to the thread that constructed it.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class TEventLoop {
public:
    using TMessage = std::function<void()>;
    // Receives every exception that escapes a message or a timer tick.
    using TExceptionHandler = std::function<void(std::exception_ptr)>;

    // Binds a new loop to the calling thread; throws std::logic_error when
    // the thread has one already.
    TEventLoop();
    ~TEventLoop();
    TEventLoop(const TEventLoop&) = delete;
    TEventLoop& operator=(const TEventLoop&) = delete;

    // The calling thread's loop, or nullptr.
    static TEventLoop* Current();

    // Thread-safe. The message runs on the loop's thread at its next pass;
    // messages posted after the loop is destroyed are dropped.
    void Post(TMessage message);
    // Runs what is pending now (posted messages, then due timers) and returns
    // without waiting. Only on the loop's own thread.
    void ProcessMessages();
    // Runs messages and timers until Quit; only on the loop's own thread.
    void Run();
    // Thread-safe: makes Run return after its current pass.
    void Quit();

    // Replaces the default handler, which records the exception's message in
    // the system log with the executable's file name as the source.
    void SetExceptionHandler(TExceptionHandler handler);

    struct TImpl;
    // For TTimer: the shared state outlives the loop object.
    std::shared_ptr<TImpl> Shared() const { return impl_; }

private:
    std::shared_ptr<TImpl> impl_;
};

// Runs everything pending for the calling thread's loop without blocking; a
// no-op on a thread without a loop. Long waits on such a thread call this so
// that its timers and posted messages keep going.
void ProcessMessages();

// Timer slots of a loop, used by TTimer. Every call is thread-safe.
namespace EventLoopTimers {
using TTimerId = std::uint64_t;
TTimerId Add(const std::shared_ptr<TEventLoop::TImpl>& loop);
void Remove(const std::shared_ptr<TEventLoop::TImpl>& loop, TTimerId id);
void SetHandler(const std::shared_ptr<TEventLoop::TImpl>& loop, TTimerId id,
                std::function<void()> onTick);
// Arming starts a fresh interval from now; disarming stops further ticks.
void Arm(const std::shared_ptr<TEventLoop::TImpl>& loop, TTimerId id,
         std::chrono::milliseconds interval);
void Disarm(const std::shared_ptr<TEventLoop::TImpl>& loop, TTimerId id);
} // namespace EventLoopTimers
