// Timers and delayed performs, on the manual clock and on the real loop.
#include "kit/ui/Timer.h"
#include "support/TestEnv.h"

using namespace kit;

// Checks timers and delayed performs by counting how often their callbacks run. Most tests create
// a ManualTimerClock first and then move it with advance, so they need no real waiting; one runs
// on the real loop through waitUntil, and the last schedules before the clock exists. The
// callbacks capture locals by reference, so each timer must have fired, been cancelled or been
// invalidated by the time its test returns.
TEST(Timer, OneShotFiresOnceWhenItsTimeComes)
{
    ManualTimerClock clock;
    int fired = 0;
    auto t = Timer::scheduledTimer(0.25, false, [&](Timer&) { ++fired; });
    clock.advance(0.2);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(t->isValid());
    clock.advance(0.05);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(t->isValid());
    clock.advance(10);
    EXPECT_EQ(fired, 1);
}

TEST(Timer, RepeatingFiresOnScheduleUntilInvalidated)
{
    ManualTimerClock clock;
    std::vector<double> times;
    auto t = Timer::scheduledTimer(1.0, true, [&](Timer& self) {
        // During advance, now() reports the due time of the firing, not the end of the step:
        // advance(3.5) records 1, 2 and 3.
        times.push_back(Timer::now());
        if (times.size() == 4)
            self.invalidate();
    });
    clock.advance(3.5);
    EXPECT_EQ(times, (std::vector<double>{1.0, 2.0, 3.0}));
    clock.advance(10);
    EXPECT_EQ(times.size(), 4u);
    EXPECT_FALSE(t->isValid());
}

TEST(Timer, DroppedHandleStillFiresAndInvalidateCancels)
{
    ManualTimerClock clock;
    int fired = 0;
    Timer::scheduledTimer(0.5, false, [&](Timer&) { ++fired; });
    // Adding 100 makes a wrong firing visible, as the total would be 101 instead of 1.
    auto cancelled = Timer::scheduledTimer(0.5, false, [&](Timer&) { fired += 100; });
    const int live = Timer::scheduledCount();
    cancelled->invalidate();
    EXPECT_EQ(Timer::scheduledCount(), live - 1);
    clock.advance(1);
    EXPECT_EQ(fired, 1);
}

TEST(Timer, FireRunsNowAndEndsAOneShot)
{
    ManualTimerClock clock;
    int fired = 0;
    auto once = Timer::scheduledTimer(5, false, [&](Timer&) { ++fired; });
    auto repeating = Timer::scheduledTimer(5, true, [&](Timer&) { fired += 10; });
    once->fire();
    repeating->fire();
    EXPECT_EQ(fired, 11);
    EXPECT_FALSE(once->isValid());
    EXPECT_TRUE(repeating->isValid());
    // Only the repeating timer adds here, 11 + 10 = 21; a one-shot still scheduled would give 22.
    clock.advance(5);
    EXPECT_EQ(fired, 21);
    repeating->invalidate();
}

TEST(Timer, DelayedPerformsCancelByTarget)
{
    ManualTimerClock clock;
    int a = 0, b = 0;
    int targetA = 0, targetB = 0;
    Timer::performAfterDelay(&targetA, [&] { ++a; }, 0.1);
    Timer::performAfterDelay(&targetA, [&] { ++a; }, 0.2);
    Timer::performAfterDelay(&targetB, [&] { ++b; }, 0.1);
    Timer::cancelPreviousPerformRequests(&targetA);
    clock.advance(1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}

TEST(Timer, RealLoopFiresScheduledTimers)
{
    int fired = 0;
    auto t = Timer::scheduledTimer(0.001, false, [&](Timer&) { ++fired; });
    EXPECT_TRUE(qmtest::waitUntil([&] { return fired == 1; }));
    int repeats = 0;
    auto r = Timer::scheduledTimer(0.001, true, [&](Timer& self) {
        if (++repeats == 3)
            self.invalidate();
    });
    EXPECT_TRUE(qmtest::waitUntil([&] { return repeats == 3; }));
    EXPECT_FALSE(r->isValid());
}

TEST(Timer, TimersScheduledBeforeAManualClockMoveOntoIt)
{
    int fired = 0;
    auto t = Timer::scheduledTimer(1000, false, [&](Timer&) { ++fired; });
    {
        ManualTimerClock clock;
        clock.advance(999);
        EXPECT_EQ(fired, 0);
        // 999 + 2 = 1001 passes the due time of 1000, with about a second of slack on either side.
        clock.advance(2);
        EXPECT_EQ(fired, 1);
    }
}
