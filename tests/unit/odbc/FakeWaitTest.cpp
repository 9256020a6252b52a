// The wait of an execution by text: the calling thread keeps running its
// event loop's messages, which may cancel the execution or start another one.
// The fake's executions wait until released or cancelled, so every test ends
// on an event, never on a timer.
#include "FakeOdbcFixture.h"

#include "platform/EventLoop.h"

#include <algorithm>

namespace fakeodbctest {
namespace {

using FakeWaitTest = FakeOdbcTest;

// The two queries return different IDs, so a nested execution's row can be told apart from the
// outer one's.
constexpr const char* kCardQuery = "SELECT * FROM card";
constexpr const char* kTypeQuery = "SELECT * FROM card_type";

// Each query gets one integer column "ID" of size 11 and a single row: 7 for cards, 3 for card
// types.
void ScriptResults(fakeodbc::FakeOdbc& fake) {
    fake.result(kCardQuery).column("ID", kInteger, 11).row({"7"});
    fake.result(kTypeQuery).column("ID", kInteger, 11).row({"3"});
}

TEST_F(FakeWaitTest, PostedMessageThatRequestsCancelEndsTheExecution) {
    ScriptResults(fake);
    // With delay -1 the fake's executions block until released or cancelled.
    fake.execDelay(-1);
    auto connection = Connected();
    TODBCStatement statement(*connection);
    TEventLoop loop;
    // The posted message runs inside Execute's wait and raises the cancel request, so Execute
    // returns false.
    loop.Post([&] { statement.CancelRequested = true; });
    // The watchdog's callback releases the fake's blocked executions, a backstop if no message
    // ends the wait.
    TWatchdog watchdog([&] { fake.releaseExecutions(); });
    EXPECT_FALSE(statement.Execute(kCardQuery));
    EXPECT_GT(fake.cancelCount(), 0);
    EXPECT_FALSE(statement.Executing());
    const auto calls = fake.calls();
    // The cancel must appear after this query's SQLExecDirect, so the search for "SQLCancel()"
    // starts there.
    const auto executed =
        std::find(calls.begin(), calls.end(), "SQLExecDirect(\"" + std::string(kCardQuery) + "\")");
    EXPECT_NE(std::find(executed, calls.end(), "SQLCancel()"), calls.end());

    // The next execution starts with the request cleared.
    fake.execDelay(0);
    // Cancel count is unchanged by the next run only if Execute cleared the earlier request.
    const int cancels = fake.cancelCount();
    EXPECT_TRUE(statement.Execute(kCardQuery));
    EXPECT_EQ(fake.cancelCount(), cancels);
}

TEST_F(FakeWaitTest, StatementIsExecutingWhileAPostedMessageRuns) {
    ScriptResults(fake);
    fake.execDelay(-1);
    auto connection = Connected();
    TODBCStatement statement(*connection);
    TEventLoop loop;
    bool executingSeen = false;
    bool waiting = false;
    loop.Post([&] {
        executingSeen = statement.Executing();
        // Waiting for exactly one running execution proves the message runs while the driver call
        // is still in progress.
        waiting = WaitFor([&] { return fake.executingCount() == 1; });
        fake.releaseExecutions();
        if (!waiting)
            statement.CancelRequested = true; // do not hang when the wait never began
    });
    EXPECT_FALSE(statement.Executing());
    TWatchdog watchdog([&] { fake.releaseExecutions(); });
    EXPECT_TRUE(statement.Execute(kCardQuery));
    EXPECT_TRUE(executingSeen);
    EXPECT_TRUE(waiting);
    EXPECT_FALSE(statement.Executing());
    EXPECT_EQ(statement.FieldAsInteger("ID"), 7);
    EXPECT_EQ(fake.cancelCount(), 0);
}

TEST_F(FakeWaitTest, ExecutionWithoutDelayCompletesWithoutAnyMessage) {
    ScriptResults(fake);
    auto connection = Connected();
    TODBCStatement statement(*connection);
    // With no delay, each of the three executions completes without the loop running any message.
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(statement.Execute(kCardQuery));
        EXPECT_FALSE(statement.Executing());
    }
    EXPECT_EQ(fake.count("SQLExecDirect"), 3);
    EXPECT_EQ(fake.cancelCount(), 0);
}

TEST_F(FakeWaitTest, ExecutionStartedDuringAWaitRunsOnItsOwnWorker) {
    ScriptResults(fake);
    fake.execDelay(-1);
    auto connection = Connected();
    TODBCStatement outer(*connection);
    TODBCStatement inner(*connection);
    TEventLoop loop;
    bool outerWaiting = false;
    bool bothWaiting = false;
    bool innerResult = false;
    loop.Post([&] {
        // Nesting: this message waits for the outer execution, posts a second message, then starts
        // the inner Execute, whose own wait runs that second message; it sees two executions and
        // releases both.
        outerWaiting = WaitFor([&] { return fake.executingCount() == 1; });
        // Runs inside the inner execution's wait.
        loop.Post([&] {
            bothWaiting = WaitFor([&] { return fake.executingCount() == 2; });
            if (!bothWaiting)
                inner.CancelRequested = outer.CancelRequested = true;
            fake.releaseExecutions();
        });
        innerResult = inner.Execute(kTypeQuery);
    });
    TWatchdog watchdog([&] { fake.releaseExecutions(); });
    const bool outerResult = outer.Execute(kCardQuery);
    EXPECT_TRUE(outerWaiting);
    EXPECT_TRUE(bothWaiting);
    EXPECT_TRUE(innerResult);
    EXPECT_TRUE(outerResult);
    // Each statement keeps its own row after both complete: inner 3, outer 7.
    EXPECT_EQ(inner.FieldAsInteger("ID"), 3);
    EXPECT_EQ(outer.FieldAsInteger("ID"), 7);
}

} // namespace
} // namespace fakeodbctest
