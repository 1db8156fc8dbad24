/*
 * Checks that a gate, once opened, stays open for both kinds of user: threads blocked in a timed
 * wait and callbacks handed over for the main thread.
 */
#include "kit/foundation/MainThread.h"
#include "kit/foundation/OneShotGate.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace std::chrono_literals;

TEST(OneShotGate, WaitTimesOutWhileClosedAndOpensFromAnotherThread)
{
    kit::OneShotGate gate;
    EXPECT_FALSE(gate.isOpen());
    EXPECT_FALSE(gate.wait(20ms));
    std::thread opener([&] {
        gate.open();
        gate.open(); // harmless
    });
    EXPECT_TRUE(gate.wait(10s));
    opener.join();
    EXPECT_TRUE(gate.isOpen());
    EXPECT_TRUE(gate.wait(0ms));
}

TEST(OneShotGate, WhenOpenRunsOnTheMainThreadOnce)
{
    kit::OneShotGate gate;
    int runs = 0;
    bool onMain = false;
    gate.whenOpen([&] {
        ++runs;
        onMain = kit::isMainThread();
    });
    EXPECT_EQ(runs, 0);
    std::thread([&] { gate.open(); }).join();
    ASSERT_TRUE(qmtest::waitUntil([&] { return runs == 1; }));
    EXPECT_TRUE(onMain);
    gate.open();
    // Once open, a new callback on the main thread runs at once.
    gate.whenOpen([&] { ++runs; });
    EXPECT_EQ(runs, 2);
    // The predicate never holds, so this only gives a wrongly repeated callback time to run and
    // push the count past 2.
    qmtest::waitUntil([] { return false; }, 20);
    EXPECT_EQ(runs, 2);
}
