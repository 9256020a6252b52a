/*
 * Maps POSIX signals to service control codes and runs the dispatch loop. The control signals and
 * a real-time signal are blocked, the service runs on its own thread, and this thread takes
 * signals synchronously with sigwait. Each known signal is handed to the service's Controller.
 * When the service thread returns, it sets a flag and signals the dispatcher, so the wait ends and
 * the loop exits.
 */
#include "platform/ControlDispatcher.h"

#include <atomic>
#include <cerrno>
#include <pthread.h>
#include <thread>

namespace {

struct TSignalCode {
    int Signal;
    TControlCode Code;
};

const TSignalCode SignalCodes[] = {
    {SIGTERM, TControlCode::Stop},     {SIGINT, TControlCode::Stop},
    {SIGPWR, TControlCode::Shutdown},  {SIGUSR1, TControlCode::Pause},
    {SIGUSR2, TControlCode::Continue}, {SIGHUP, TControlCode::Interrogate},
};

// Sent by the service thread to its dispatcher when it has ended, so that
// sigwait returns without an outside signal.
int EndedSignal() {
    return SIGRTMIN;
}

sigset_t ControlSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const auto& entry : SignalCodes)
        sigaddset(&set, entry.Signal);
    sigaddset(&set, EndedSignal());
    return set;
}

} // namespace

void TControlDispatcher::BlockControlSignals() {
    const sigset_t set = ControlSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::optional<TControlCode> TControlDispatcher::CodeForSignal(int signal) {
    for (const auto& entry : SignalCodes)
        if (entry.Signal == signal)
            return entry.Code;
    return std::nullopt;
}

void TControlDispatcher::Run() {
    const sigset_t set = ControlSet();
    // Also right when the caller forgot: this thread must not take them otherwise.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    service_.ReportStatus(TCurrentStatus::StartPending);

    std::atomic<bool> ended{false};
    // The service thread needs this thread's id to wake its sigwait.
    const pthread_t dispatcher = pthread_self();
    std::thread serviceThread([&] {
        service_.RunServiceThread();
        // ended is set before the signal is sent, so the loop sees it true once sigwait returns.
        ended = true;
        pthread_kill(dispatcher, EndedSignal());
    });
    while (!ended) {
        int signal = 0;
        // A failed wait is simply retried.
        if (sigwait(&set, &signal) != 0)
            continue;
        // EndedSignal has no code and is dropped; the loop condition then stops the loop.
        if (auto code = CodeForSignal(signal))
            service_.Controller(*code);
    }
    serviceThread.join();
    service_.ReportStatus(TCurrentStatus::Stopped);
}
