// Bounded waits for an event, for tests that must not sleep a fixed time.
#pragma once

#include "platform/EventLoop.h"

#include <chrono>
#include <functional>
#include <thread>

// Runs the calling thread's loop until done() holds or the limit passes.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
