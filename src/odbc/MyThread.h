// The worker that runs SQLExecDirect while the calling thread keeps its event
// loop alive. One worker serves one connection for its whole life and runs one
// execution at a time: handing a statement to a waiting thread costs far less
// than creating and joining a thread for every statement. Both sides poll for
// up to a millisecond before they sleep, since a statement (an SQLite insert
// takes about 16 us, a round trip to a local server about 80 us) is otherwise
// dominated by two thread wake-ups.
#pragma once

#include "odbc/ODBCDef.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// The value a result cell holds while its execution is still running; no ODBC
// return code has it.
constexpr std::int32_t ExecutionPending = -99;

class TMyThread {
public:
    TMyThread();
    ~TMyThread();
    TMyThread(const TMyThread&) = delete;
    TMyThread& operator=(const TMyThread&) = delete;

    bool Busy() const;
    // Hands one execution to the worker. The cell must hold ExecutionPending;
    // the worker stores the return code, widened with its sign, in it.
    void Start(std::atomic<std::int32_t>* cell, SQLHSTMT handle, std::string sql);
    // Waits until the cell has been stored or the timeout has passed; true when stored.
    bool WaitForResult(std::chrono::microseconds timeout);

private:
    void Body();
    void RunJob();

    mutable std::mutex Mutex;
    std::condition_variable JobReady;
    std::condition_variable JobDone;
    std::atomic<bool> Stopping{false};
    std::atomic<bool> HasJob{false};
    std::atomic<std::int32_t>* Cell = nullptr;
    SQLHSTMT Handle = nullptr;
    std::string Sql;
    std::thread Thread;
};
