// Worker threads: counted, joined, cancelled and waited for, by their owner
// and at quit.
#include "kit/foundation/Log.h"
#include "kit/foundation/Workers.h"
#include "kit/foundation/MainThread.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// Waits until the worker sees the cancel, for at most ten seconds.
void untilCancelled(const kit::Workers& workers)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!workers.isCancelled() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

// The clean-up of an object whose threads use it: the wait lets a worker that
// waits for the main thread finish, and says when time ran out.
TEST(WorkersTest, WaitKeepsTheMainThreadTurningAndReportsATimeOut)
{
    kit::Workers workers;
    std::atomic<bool> ranOnMain{false}, release{false};
    workers.start([&] { kit::performOnMainThread([&] { ranOnMain = kit::isMainThread(); }, true); });
    EXPECT_TRUE(workers.waitForAll(10000));
    EXPECT_TRUE(ranOnMain.load());
    EXPECT_EQ(workers.running(), 0);

    workers.start([&] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_FALSE(workers.waitForAll(30));
    EXPECT_EQ(workers.running(), 1);
    release = true;
    EXPECT_TRUE(workers.waitForAll(10000));
}

TEST(WorkersTest, ThreadsLogTheirExceptions)
{
    std::mutex m;
    QStringList lines;
    auto previous = kit::setLogSink([&](const QString& line) {
        std::lock_guard<std::mutex> lock(m);
        lines << line;
    });
    {
        kit::Workers workers;
        workers.start([] { throw std::runtime_error("boom"); }, "Loader");
        EXPECT_TRUE(workers.waitForAll(10000));
    }
    kit::setLogSink(previous);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains("Loader")) << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains("boom"));
}

// What the work held is gone once the wait says the work is over: its
// captures do not outlive the count into the owner's clean-up.
TEST(WorkersTest, TheWorksCapturesGoBeforeItCountsAsEnded)
{
    struct Slow {
        explicit Slow(std::atomic<bool>* gone) : gone(gone) {}
        ~Slow()
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            *gone = true;
        }
        std::atomic<bool>* gone;
    };
    std::atomic<bool> gone{false};
    kit::Workers workers;
    {
        auto held = std::make_shared<Slow>(&gone);
        workers.start([held] {});
    }
    EXPECT_TRUE(workers.waitForAll(10000));
    EXPECT_TRUE(gone.load());
}

TEST(WorkersTest, TheOwnersGoingCancelsAndWaits)
{
    std::atomic<bool> sawCancel{false}, ended{false};
    {
        kit::Workers workers;
        workers.start([&] {
            untilCancelled(workers);
            sawCancel = workers.isCancelled();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ended = true;
        });
    }
    EXPECT_TRUE(sawCancel.load());
    EXPECT_TRUE(ended.load());
}

// At quit every Workers is reached, also those of objects that are never
// destroyed (as the process's own); afterwards they take work again.
TEST(WorkersTest, QuitCancelsAndWaitsForEveryWorkers)
{
    kit::Workers first, second;
    std::atomic<int> ended{0};
    for (kit::Workers* w : {&first, &second})
        w->start([w, &ended] {
            untilCancelled(*w);
            ++ended;
        });
    EXPECT_GE(kit::Workers::runningEverywhere(), 2);
    EXPECT_TRUE(kit::Workers::cancelAndWaitForEvery(10000));
    EXPECT_EQ(ended.load(), 2);
    EXPECT_EQ(kit::Workers::runningEverywhere(), 0);
    EXPECT_FALSE(first.isCancelled());
}

// The work held the last reference to the object that owns the Workers: the
// object goes on the worker's own thread, which must not wait for itself.
TEST(WorkersTest, AnOwnerThatGoesOnItsOwnWorkerDoesNotWaitForItself)
{
    struct Owner {
        kit::Workers workers;
        std::atomic<bool>* gone;
        ~Owner() { *gone = true; }
    };
    std::atomic<bool> gone{false};
    {
        auto owner = std::make_shared<Owner>();
        owner->gone = &gone;
        std::weak_ptr<Owner> weak = owner;
        owner->workers.start([owner] {});
        owner.reset();
        ASSERT_TRUE(qmtest::waitUntil([&] { return gone.load(); }, 10000));
        EXPECT_TRUE(weak.expired());
    }
    // The thread that destroyed it is joined at quit.
    EXPECT_TRUE(kit::Workers::cancelAndWaitForEvery(10000));
}

// An owner's going waits a bounded time for work that does not end, and
// runs no other event of the main thread meanwhile (a destructor must not);
// the thread is left to the quit's wait, which joins it once it ends.
TEST(WorkersTest, TheDestructorsWaitIsBoundedAndRunsNoEvents)
{
    std::atomic<bool> release{false}, ended{false};
    bool otherEventRan = false;
    QElapsedTimer clock;
    {
        kit::Workers workers;
        workers.start([&] {
            // Deaf to the cancel, as a call that does not return is.
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ended = true;
        });
        kit::performOnMainThread([&] { otherEventRan = true; }, false);
        clock.start();
    }
    const qint64 waited = clock.elapsed();
    EXPECT_GE(waited, kit::Workers::kDestructorWaitMs - 50);
    EXPECT_LT(waited, kit::Workers::kDestructorWaitMs + 3000);
    EXPECT_FALSE(otherEventRan);
    EXPECT_FALSE(ended.load());
    EXPECT_GE(kit::Workers::runningEverywhere(), 1);
    release = true;
    EXPECT_TRUE(kit::Workers::cancelAndWaitForEvery(10000));
    EXPECT_TRUE(ended.load());
    EXPECT_EQ(kit::Workers::runningEverywhere(), 0);
    // The event held back is not lost. (The quit's wait turns the event loop
    // only while the thread runs, and on a busy machine the thread may end
    // before the wait begins, so the event may run only now.)
    EXPECT_TRUE(qmtest::waitUntil([&] { return otherEventRan; }, 10000));
}

// The quit's wait takes back only its own cancel: an owner that cancelled
// its work keeps it cancelled.
TEST(WorkersTest, QuitDoesNotTakeBackAnOwnersCancel)
{
    kit::Workers cancelledByOwner, notCancelled;
    cancelledByOwner.cancel();
    notCancelled.start([&] { untilCancelled(notCancelled); });
    EXPECT_TRUE(kit::Workers::cancelAndWaitForEvery(10000));
    EXPECT_TRUE(cancelledByOwner.isCancelled());
    EXPECT_FALSE(notCancelled.isCancelled());
}

// A thread inside a call that may never return is not waited for at quit:
// the wait ends at once with the others, and the thread is counted as left.
TEST(WorkersTest, QuitDoesNotWaitForACallThatMayHang)
{
    kit::Workers hanging, ordinary;
    std::atomic<bool> release{false}, inside{false}, ordinaryEnded{false};
    hanging.start([&] {
        kit::Workers::MayHang mayHang;
        inside = true;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ordinary.start([&] {
        untilCancelled(ordinary);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ordinaryEnded = true;
    });
    ASSERT_TRUE(qmtest::waitUntil([&] { return inside.load(); }, 10000));
    EXPECT_EQ(kit::Workers::insideCallsThatMayHang(), 1);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(kit::Workers::cancelAndWaitForEvery(10000));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(ordinaryEnded.load());
    EXPECT_EQ(kit::Workers::runningEverywhere(), 1);
    // Its owner's own wait still waits for it: the work uses its objects.
    EXPECT_FALSE(hanging.waitForAll(30));
    release = true;
    EXPECT_TRUE(hanging.waitForAll(10000));
    EXPECT_EQ(kit::Workers::insideCallsThatMayHang(), 0);
    EXPECT_EQ(kit::Workers::runningEverywhere(), 0);
}

// The scope marks only threads that Workers started.
TEST(WorkersTest, TheMainThreadIsNeverCountedAsHanging)
{
    kit::Workers::MayHang mayHang;
    EXPECT_EQ(kit::Workers::insideCallsThatMayHang(), 0);
}
