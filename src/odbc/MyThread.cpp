#include "odbc/MyThread.h"

#include "odbc/ODBCBinding.h"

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
    std::lock_guard<std::mutex> lock(Mutex);
    return HasJob;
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
    std::unique_lock<std::mutex> lock(Mutex);
    return JobDone.wait_for(lock, timeout, [this] { return !HasJob; });
}

void TMyThread::Body() {
    std::unique_lock<std::mutex> lock(Mutex);
    while (true) {
        JobReady.wait(lock, [this] { return HasJob || Stopping; });
        if (HasJob) {
            lock.unlock();
            RunJob();
            lock.lock();
            HasJob = false;
            JobDone.notify_all();
        } else if (Stopping) {
            return;
        }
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
