// Shared set-up of the tests that run the ODBC layer against the scripted fake
// driver manager: a reset fake that the layer binds, connect helpers and call
// log filters.
#pragma once

#include "fakeodbc/FakeOdbc.h"
#include "odbc/ODBC.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakeodbctest {

// ODBC codes and types that the scripts use, spelled out once.
constexpr int kSuccess = 0;
constexpr int kSuccessWithInfo = 1;
constexpr int kError = -1;
constexpr int kInvalidHandle = -2;
constexpr int kNoData = 100;

constexpr int kChar = 1;
constexpr int kDecimal = 3;
constexpr int kInteger = 4;
constexpr int kVarchar = 12;
constexpr int kLongVarchar = -1;
constexpr int kDate = 91;
constexpr int kTime = 92;
constexpr int kTimestamp = 93;

// The lines of `calls` that start with `prefix`.
inline std::vector<std::string> Matching(const std::vector<std::string>& calls,
                                         const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : calls)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

// Waits for `condition` at most ten seconds; false when it never came.
template <typename TCondition> bool WaitFor(TCondition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Runs `rescue` when it is still alive after ten seconds, so that a broken wait
// ends in failed assertions instead of hanging the test run.
class TWatchdog {
public:
    explicit TWatchdog(std::function<void()> rescue)
        : Thread([this, rescue = std::move(rescue)] {
              std::unique_lock<std::mutex> lock(Mutex);
              if (!Stopped.wait_for(lock, std::chrono::seconds(10), [this] { return Stop; }))
                  rescue();
          }) {}
    ~TWatchdog() {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Stop = true;
        }
        Stopped.notify_all();
        Thread.join();
    }
    TWatchdog(const TWatchdog&) = delete;
    TWatchdog& operator=(const TWatchdog&) = delete;

private:
    std::mutex Mutex;
    std::condition_variable Stopped;
    bool Stop = false;
    std::thread Thread;
};

class FakeOdbcTest : public testing::Test {
protected:
    void SetUp() override {
        fake.reset();
        fake.useAsDriverManager();
    }
    void TearDown() override { fake.reset(); }

    // A connection opened by connection string with only a driver name, whose
    // completed string (the echo) also decides the database kind.
    std::unique_ptr<TODBC> Connected(const std::string& driverName = "Fake driver",
                                     bool manualCommit = false) {
        auto connection = std::make_unique<TODBC>();
        EXPECT_TRUE(connection->Connect("", "", "", "", manualCommit, driverName, ""));
        return connection;
    }

    fakeodbc::FakeOdbc fake;
};

} // namespace fakeodbctest
