// The dispatcher thread's work: it takes the control signals with sigwait and
// queues them as control codes for the service, which runs on a service
// thread of its own. SIGTERM and SIGINT stop, SIGPWR shuts down, SIGUSR1
// pauses, SIGUSR2 continues and SIGHUP repeats the last status.
#pragma once

#include "platform/Service.h"

#include <optional>
#include <signal.h>

class TControlDispatcher {
public:
    // Blocks the control signals in the calling thread. Called on the main
    // thread before any other thread exists, so every thread inherits it and
    // only sigwait takes them.
    static void BlockControlSignals();
    // The control code a signal stands for, if any.
    static std::optional<TControlCode> CodeForSignal(int signal);

    explicit TControlDispatcher(TService& service) : service_(service) {}

    // Reports start pending, runs the service thread and passes signals on as
    // control codes until that thread has ended, then reports stopped.
    void Run();

private:
    TService& service_;
};
