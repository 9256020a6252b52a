/*
 * Runs SQLExecDirect on a worker thread while the fake holds it in execution. SQLCancel ends the
 * execution with SQL_ERROR and state HY008, while releaseExecutions lets the scripted answer
 * through. A cancel with nothing running is only counted.
 */
#include "OdbcApi.h"

#include <thread>

namespace {

using CancelTest = FakeOdbcTest;

// Waits until the worker is inside SQLExecDirect; no time limit is asserted.
void waitUntilExecuting(const fakeodbc::FakeOdbc& fake) {
    // SQLCancel has to follow the start of the execution, because a cancel made earlier does not
    // end a later one, as the last test shows.
    while (fake.executingCount() == 0) {
        std::this_thread::yield();
    }
}

TEST_F(CancelTest, CancelEndsAWaitingExecutionWithHY008) {
    fake.execDelay(-1);
    SQLRETURN code = 0;
    // The worker writes code, and the test reads it only after join, which orders that write
    // before the checks.
    std::thread worker([&] { code = exec("SELECT * FROM card"); });
    waitUntilExecuting(fake);
    EXPECT_EQ(api.SQLCancel(stmt), SQL_SUCCESS);
    worker.join();
    EXPECT_EQ(code, SQL_ERROR);
    EXPECT_EQ(fake.cancelCount(), 1);
    SQLCHAR state[6] = "";
    EXPECT_EQ(api.SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, nullptr, nullptr, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "HY008");
    EXPECT_EQ(fake.calls(), (std::vector<std::string>{"SQLExecDirect(\"SELECT * FROM card\")",
                                                      "SQLCancel()", "SQLGetDiagRec(3,1)"}));
}

TEST_F(CancelTest, ReleasedExecutionAnswersAsScripted) {
    fake.execDelay(-1).scriptExec("UPDATE card SET x=1", SQL_NO_DATA);
    SQLRETURN code = 0;
    std::thread worker([&] { code = exec("UPDATE card SET x=1"); });
    waitUntilExecuting(fake);
    fake.releaseExecutions();
    worker.join();
    EXPECT_EQ(code, SQL_NO_DATA);
    EXPECT_EQ(fake.cancelCount(), 0);
    EXPECT_EQ(fake.executingCount(), 0);
}

TEST_F(CancelTest, CancelWithoutExecutionIsCountedAndHarmless) {
    EXPECT_EQ(api.SQLCancel(stmt), SQL_SUCCESS);
    EXPECT_EQ(exec("SELECT 1"), SQL_SUCCESS);
    EXPECT_EQ(fake.cancelCount(), 1);
}

} // namespace
