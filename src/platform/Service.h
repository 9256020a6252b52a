// TService: the base of a service hosted by this process. The dispatcher
// queues control codes with Controller; the service thread runs OnExecute and
// takes the queued codes in ProcessRequests. Status changes go to systemd
// through sd_notify (nothing happens without NOTIFY_SOCKET).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

enum class TCurrentStatus {
    Stopped,
    StartPending,
    StopPending,
    Running,
    ContinuePending,
    PausePending,
    Paused
};

enum class TControlCode { Stop, Pause, Continue, Interrogate, Shutdown };

// "Running", "Stop pending", ...: the text sent as STATUS=.
const char* StatusName(TCurrentStatus status);

class TService {
public:
    TService(std::string name, std::string displayName);
    virtual ~TService() = default;
    TService(const TService&) = delete;
    TService& operator=(const TService&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& DisplayName() const { return displayName_; }

    // The start-to-stop handler, run on the service thread; returns when the
    // service is to stop.
    std::function<void(TService& sender)> OnExecute;

    // Dispatcher side, any thread: queues a control code for the service thread.
    void Controller(TControlCode code);

    // Service thread side.
    // Set by a stop or shutdown request.
    bool Terminated() const { return terminated_; }
    // Handles every queued request; with waitForMessage, waits for at least
    // one. A pause blocks here until continue, stop or shutdown arrives.
    void ProcessRequests(bool waitForMessage);
    // Reports running, runs OnExecute (an escaping exception goes to the
    // system log under the service name), then handles what is still queued.
    void RunServiceThread();

    // Sends the status to systemd and remembers it for interrogate.
    void ReportStatus(TCurrentStatus status);
    TCurrentStatus Status() const { return status_; }

private:
    void HandleRequest(TControlCode code);

    std::string name_;
    std::string displayName_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<TControlCode> requests_;
    std::atomic<TCurrentStatus> status_{TCurrentStatus::Stopped};
    std::atomic<bool> terminated_{false};
    bool paused_ = false;      // service thread only
    bool executeDone_ = false; // service thread only
};
