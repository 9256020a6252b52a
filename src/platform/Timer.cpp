/*
 * Each timer registers with the calling thread's event loop and holds a shared pointer to its
 * state, so that state lives as long as any timer using it.
 */
#include "platform/Timer.h"

#include <stdexcept>

namespace {
std::shared_ptr<TEventLoop::TImpl> OwnerLoop() {
    auto* loop = TEventLoop::Current();
    if (!loop)
        throw std::logic_error("A timer needs an event loop on its thread");
    return loop->Shared();
}
} // namespace

TTimer::TTimer(unsigned intervalMs)
    : loop_(OwnerLoop()), id_(EventLoopTimers::Add(loop_)), interval_(intervalMs) {}

TTimer::~TTimer() {
    EventLoopTimers::Remove(loop_, id_);
}

void TTimer::SetInterval(unsigned intervalMs) {
    interval_ = intervalMs;
}

void TTimer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    if (enabled)
        EventLoopTimers::Arm(loop_, id_, std::chrono::milliseconds(interval_.load()));
    else
        EventLoopTimers::Disarm(loop_, id_);
}

void TTimer::SetOnTimer(std::function<void()> handler) {
    EventLoopTimers::SetHandler(loop_, id_, std::move(handler));
}
