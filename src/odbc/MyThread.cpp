#include "odbc/MyThread.h"

#include "odbc/ODBCBinding.h"

namespace {

// How long either side polls before it sleeps. A hand-off through the
// condition variable costs two wake-ups, which on a virtual machine take tens
// of microseconds each, more than many statements take on the server; a
// statement's round trip to a server is usually well below this.
constexpr auto SpinTime = std::chrono::microseconds(1000);
// The first part of it without giving the processor away: a yield is a system
// call, and noticing the other side late costs as much as the call itself.
constexpr auto BusyTime = std::chrono::microseconds(20);

// Polls `done` until it is true or SpinTime has passed.
template <typename TPredicate> bool SpinUntil(TPredicate done) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        const auto spent = std::chrono::steady_clock::now() - start;
        if (spent >= SpinTime)
            return false;
        if (spent >= BusyTime)
            std::this_thread::yield();
#if defined(__x86_64__) || defined(__i386__)
        else
            __builtin_ia32_pause();
#endif
    }
    return true;
}

} // namespace

TMyThread::TMyThread() : Thread([this] { Body(); }) {}

TMyThread::~TMyThread() {
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Stopping = true;
    }
    JobReady.notify_one();
    Thread.join();
}

bool TMyThread::Busy() const {
    return HasJob.load();
}

void TMyThread::Start(std::atomic<std::int32_t>* cell, SQLHSTMT handle, std::string sql) {
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Cell = cell;
        Handle = handle;
        Sql = std::move(sql);
        HasJob = true;
    }
    JobReady.notify_one();
}

bool TMyThread::WaitForResult(std::chrono::microseconds timeout) {
    if (SpinUntil([this] { return !HasJob.load(); }))
        return true;
    std::unique_lock<std::mutex> lock(Mutex);
    return JobDone.wait_for(lock, timeout, [this] { return !HasJob.load(); });
}

void TMyThread::Body() {
    while (true) {
        SpinUntil([this] { return HasJob.load() || Stopping.load(); });
        {
            std::unique_lock<std::mutex> lock(Mutex);
            JobReady.wait(lock, [this] { return HasJob.load() || Stopping.load(); });
            if (!HasJob)
                return;
        }
        RunJob();
        {
            std::lock_guard<std::mutex> lock(Mutex);
            HasJob = false;
        }
        JobDone.notify_all();
    }
}

void TMyThread::RunJob() {
    std::int32_t code = SQL_ERROR;
    try {
        code = OdbcApi::SQLExecDirect(Handle, reinterpret_cast<SQLCHAR*>(Sql.data()), SQL_NTS);
    } catch (...) {
        code = SQL_ERROR; // a fault inside the driver counts as a failed execution
    }
    Cell->store(code);
}
