/*
 * Checks TEventLoop and TTimer. A loop belongs to the thread that creates it, with one loop per
 * thread. Post queues a callable from any thread, and ProcessMessages or Run executes queued
 * messages in order on the loop's thread. Quit ends Run, and an exception from a message goes to
 * the handler. A timer needs a loop on its thread, ticks there only while enabled, starts its
 * interval afresh when enabled, and is not entered again when its own tick processes messages.
 */
#include "platform/EventLoop.h"
#include "WaitFor.h"
#include "platform/Timer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

TEST(EventLoop, PostedMessagesWaitForProcessMessagesAndRunInOrderOnTheLoopThread) {
    TEventLoop loop;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::thread poster([&] {
        // Posting from another thread only queues the message; each lambda captures i by value
        // because it runs later.
        for (int i = 1; i <= 3; ++i)
            loop.Post([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
    });
    poster.join();
    // The poster has finished, yet nothing has run: messages wait for this thread to process them.
    EXPECT_TRUE(order.empty());
    ProcessMessages();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    for (auto id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(EventLoop, ProcessMessagesOnAThreadWithoutALoopDoesNothing) {
    TEventLoop loop;
    bool ran = false;
    loop.Post([&] { ran = true; });
    std::thread other([] {
        // The new thread has no loop, so Current is null there, and ProcessMessages on it leaves
        // this thread's queue untouched.
        EXPECT_EQ(TEventLoop::Current(), nullptr);
        ProcessMessages();
    });
    other.join();
    EXPECT_FALSE(ran);
    ProcessMessages();
    EXPECT_TRUE(ran);
}

TEST(EventLoop, OneLoopPerThread) {
    TEventLoop loop;
    EXPECT_EQ(TEventLoop::Current(), &loop);
    // A second loop on a thread that already has one throws std::logic_error.
    EXPECT_THROW(TEventLoop second, std::logic_error);
}

TEST(EventLoop, RunDeliversPostedMessagesUntilQuitFromAnotherThread) {
    TEventLoop loop;
    std::vector<int> seen;
    std::thread other([&] {
        for (int i = 1; i <= 3; ++i)
            loop.Post([&seen, i] { seen.push_back(i); });
        // The last message asks to quit, so Run has delivered the others.
        loop.Post([&loop] { loop.Quit(); });
    });
    // Run keeps delivering messages until the posted Quit runs, so the three pushes come first.
    loop.Run();
    other.join();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    // Run can be entered again after a quit.
    loop.Post([&loop] { loop.Quit(); });
    loop.Run();
}

TEST(EventLoop, QuitFromAnotherThreadWakesAnIdleRun) {
    TEventLoop loop;
    std::atomic<bool> running{false};
    // This first message tells the other thread that Run has started, so Quit arrives while the
    // loop is waiting with nothing queued.
    loop.Post([&] { running = true; });
    std::thread other([&] {
        while (!running)
            std::this_thread::yield();
        // Quit from another thread must wake the waiting Run, or the test would hang.
        loop.Quit();
    });
    loop.Run();
    other.join();
    EXPECT_TRUE(running);
}

TEST(EventLoop, AnExceptionFromAMessageGoesToTheHandlerAndTheLoopGoesOn) {
    TEventLoop loop;
    std::vector<std::string> caught;
    loop.SetExceptionHandler([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            caught.push_back(e.what());
        }
    });
    bool after = false;
    // The exception from the first message reaches the handler, and the second message still runs.
    loop.Post([] { throw std::runtime_error("boom"); });
    loop.Post([&] { after = true; });
    ProcessMessages();
    EXPECT_EQ(caught, (std::vector<std::string>{"boom"}));
    EXPECT_TRUE(after);
}

TEST(Timer, TicksOnTheThreadThatCreatedItWhenEnabledFromAnother) {
    std::atomic<std::thread::id> tickThread{};
    std::atomic<TTimer*> timer{nullptr};
    std::atomic<TEventLoop*> ownerLoop{nullptr};
    std::thread::id ownerId;
    std::thread owner([&] {
        TEventLoop loop;
        TTimer t(5);
        // The tick disables the timer and quits, so it fires once and Run returns.
        t.SetOnTimer([&] {
            tickThread = std::this_thread::get_id();
            t.SetEnabled(false);
            loop.Quit();
        });
        timer = &t;
        ownerLoop = &loop;
        loop.Run();
        // Cleared before the loop and timer go out of scope with the thread body.
        timer = nullptr;
    });
    ownerId = owner.get_id();
    // Spins until the owner thread has published its timer, just before it runs its loop.
    while (!timer.load())
        std::this_thread::yield();
    // Enabling from this thread wakes the owner's loop, which delivers the tick.
    timer.load()->SetEnabled(true);
    owner.join();
    // The tick ran on the owner thread, not on the thread that enabled the timer.
    EXPECT_EQ(tickThread.load(), ownerId);
}

TEST(Timer, ADisabledTimerDoesNotTickWhileAnotherKeepsTicking) {
    TEventLoop loop;
    int disabledTicks = 0, probeTicks = 0;
    TTimer disabled(2), probe(2);
    disabled.SetOnTimer([&] { ++disabledTicks; });
    probe.SetOnTimer([&] { ++probeTicks; });
    disabled.SetEnabled(true);
    // Enabled and then disabled at once, the timer must not tick even once while the probe ticks
    // ten times.
    disabled.SetEnabled(false);
    probe.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return probeTicks >= 10; }));
    EXPECT_EQ(disabledTicks, 0);
    EXPECT_FALSE(disabled.Enabled());
}

TEST(Timer, NeverTicksBeforeItIsEnabled) {
    TEventLoop loop;
    int ticks = 0, probeTicks = 0;
    TTimer idle(1), probe(2);
    idle.SetOnTimer([&] { ++ticks; });
    probe.SetOnTimer([&] { ++probeTicks; });
    probe.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return probeTicks >= 5; }));
    // Five probe ticks pass with no tick from the timer that was never enabled, though its
    // interval is the shorter one.
    EXPECT_EQ(ticks, 0);
}

TEST(Timer, ATickIsNotEnteredAgainFromMessagesProcessedInsideIt) {
    TEventLoop loop;
    int depth = 0, maxDepth = 0, ticks = 0, probeTicks = 0;
    TTimer timer(1), probe(1);
    probe.SetOnTimer([&] { ++probeTicks; });
    timer.SetOnTimer([&] {
        ++ticks;
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        // A long wait that keeps the loop going, as a statement wait does.
        const int start = probeTicks;
        // The inner wait processes messages, including the timer's own due ticks, inside the tick.
        PumpUntil([&] { return probeTicks >= start + 5; });
        --depth;
    });
    probe.SetEnabled(true);
    timer.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
    // Three ticks each process messages, yet the depth never passes one, so no tick starts while
    // another is running.
    EXPECT_EQ(maxDepth, 1);
}

TEST(Timer, AnExceptionFromATickGoesToTheHandlerAndTheTimerKeepsTicking) {
    TEventLoop loop;
    int caught = 0, ticks = 0;
    loop.SetExceptionHandler([&](std::exception_ptr) { ++caught; });
    TTimer timer(1);
    timer.SetOnTimer([&] {
        ++ticks;
        throw std::runtime_error("tick failed");
    });
    timer.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 2; }));
    // Every tick threw, each exception reached the handler, and the timer went on ticking.
    EXPECT_EQ(caught, ticks);
}

TEST(Timer, NeedsALoopOnItsThread) {
    // A timer made on a thread with no loop throws std::logic_error.
    std::thread bare([] { EXPECT_THROW(TTimer timer(10), std::logic_error); });
    bare.join();
}

TEST(Timer, EnablingStartsAFreshIntervalInsteadOfTickingAtOnce) {
    TEventLoop loop;
    int ticks = 0, probeTicks = 0;
    TTimer timer(200), probe(1);
    timer.SetOnTimer([&] { ++ticks; });
    // Enabled again at every probe tick, the timer never reaches its interval,
    // although the probe ticks span more than that interval.
    probe.SetOnTimer([&] {
        ++probeTicks;
        // Enabling a timer that is already enabled still restarts its interval rather than being
        // ignored.
        timer.SetEnabled(true);
    });
    timer.SetEnabled(true);
    probe.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return probeTicks >= 300; }));
    EXPECT_EQ(ticks, 0);
}
