/*
 * Control codes from the dispatcher thread go into a mutex-guarded queue and wake the service
 * thread through the condition variable. ProcessRequests pops them one at a time and runs
 * HandleRequest outside the lock. HandleRequest moves the paused and terminated flags and reports
 * each state change. ReportStatus passes the change to systemd as READY, STOPPING or a plain
 * STATUS line. RunServiceThread reports running, runs the handler, then drains what is still
 * queued.
 */
#include "platform/Service.h"

#include "platform/EventLog.h"

#include <exception>
#include <systemd/sd-daemon.h>

const char* StatusName(TCurrentStatus status) {
    switch (status) {
    case TCurrentStatus::Stopped:
        return "Stopped";
    case TCurrentStatus::StartPending:
        return "Start pending";
    case TCurrentStatus::StopPending:
        return "Stop pending";
    case TCurrentStatus::Running:
        return "Running";
    case TCurrentStatus::ContinuePending:
        return "Continue pending";
    case TCurrentStatus::PausePending:
        return "Pause pending";
    case TCurrentStatus::Paused:
        return "Paused";
    }
    return "Unknown";
}

TService::TService(std::string name, std::string displayName)
    : name_(std::move(name)), displayName_(std::move(displayName)) {}

// The lock covers only the push; notify_all wakes a service thread blocked in ProcessRequests.
void TService::Controller(TControlCode code) {
    std::lock_guard guard(lock_);
    requests_.push_back(code);
    arrived_.notify_all();
}

void TService::ProcessRequests(bool waitForMessage) {
    for (;;) {
        // The lock is taken again on each pass, so codes queued while one is being handled are
        // seen on the next pass.
        std::unique_lock guard(lock_);
        if (requests_.empty()) {
            // A paused service thread stays here until it may go on.
            if (!(paused_ && !terminated_) && !waitForMessage)
                return;
            // The predicate guards against spurious wakeups: only a queued code ends the wait, so
            // a paused thread sleeps until some request arrives.
            arrived_.wait(guard, [this] { return !requests_.empty(); });
        }
        const auto code = requests_.front();
        requests_.pop_front();
        // The lock is released before handling, so Controller can still queue codes while
        // ReportStatus talks to systemd.
        guard.unlock();
        HandleRequest(code);
        // Only the first pass may wait while not paused. Once a code has been handled, the loop
        // returns on an empty queue unless the service is still paused.
        waitForMessage = false;
    }
}

void TService::HandleRequest(TControlCode code) {
    switch (code) {
    case TControlCode::Stop:
    case TControlCode::Shutdown:
        // A repeated stop or shutdown is ignored, so StopPending is reported only once.
        if (terminated_)
            return;
        ReportStatus(TCurrentStatus::StopPending);
        terminated_ = true;
        // Clearing the pause lets a thread held in ProcessRequests return once the queue is empty.
        paused_ = false;
        return;
    case TControlCode::Pause:
        // Once the handler has returned there is nothing left to pause.
        if (paused_ || terminated_ || executeDone_)
            return;
        ReportStatus(TCurrentStatus::PausePending);
        paused_ = true;
        ReportStatus(TCurrentStatus::Paused);
        return;
    case TControlCode::Continue:
        if (!paused_)
            return;
        ReportStatus(TCurrentStatus::ContinuePending);
        paused_ = false;
        ReportStatus(TCurrentStatus::Running);
        return;
    case TControlCode::Interrogate:
        // This repeats the last status reported, for example Paused while paused.
        ReportStatus(status_);
        return;
    }
}

void TService::RunServiceThread() {
    ReportStatus(TCurrentStatus::Running);
    try {
        if (OnExecute)
            OnExecute(*this);
    } catch (const std::exception& e) {
        TEventLog(name_).LogError(std::string("Service failed on execute: ") + e.what());
    } catch (...) {
        TEventLog(name_).LogError("Service failed on execute: Unknown exception");
    }
    // This is set before the drain, so a pause that arrives after the handler has ended is
    // dropped.
    executeDone_ = true;
    ProcessRequests(false);
}

void TService::ReportStatus(TCurrentStatus status) {
    // The status is stored before the notify so that a later interrogate repeats it.
    status_ = status;
    const std::string state = std::string("STATUS=") + StatusName(status);
    switch (status) {
    case TCurrentStatus::Running:
        sd_notify(0, ("READY=1\n" + state).c_str());
        break;
    case TCurrentStatus::StopPending:
        sd_notify(0, ("STOPPING=1\n" + state).c_str());
        break;
    default:
        sd_notify(0, state.c_str());
        break;
    }
}
