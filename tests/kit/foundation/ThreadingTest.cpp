#include "kit/foundation/ConditionLock.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/Parallel.h"

#include "support/TestEnv.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sched.h>
#include <thread>
#include <vector>

TEST(MainThreadTest, RunsOnTheMainThreadFromAWorker)
{
    ASSERT_TRUE(kit::isMainThread());
    const QThread* mainThread = QThread::currentThread();

    // With wait: the worker is blocked until the call has run, so it sees
    // the result right after the call returns.
    std::atomic<bool> ranOnMain{false}, workerSawResult{false}, workerDone{false}, workerWasMain{true};
    std::thread worker([&] {
        workerWasMain = kit::isMainThread();
        kit::performOnMainThread([&] { ranOnMain = QThread::currentThread() == mainThread; }, true);
        workerSawResult = ranOnMain.load();
        workerDone = true;
    });
    EXPECT_TRUE(qmtest::waitUntil([&] { return workerDone.load(); }));
    worker.join();
    EXPECT_FALSE(workerWasMain);
    EXPECT_TRUE(workerSawResult);

    // Without wait: the worker goes on at once; the call runs with the event loop.
    std::atomic<bool> queuedRan{false}, queuedOnMain{false}, returned{false};
    std::thread worker2([&] {
        kit::performOnMainThread([&] {
            queuedOnMain = QThread::currentThread() == mainThread;
            queuedRan = true;
        }, false);
        returned = true;
    });
    worker2.join(); // returned without the main thread serving the queue
    EXPECT_TRUE(returned);
    EXPECT_FALSE(queuedRan);
    EXPECT_TRUE(qmtest::waitUntil([&] { return queuedRan.load(); }));
    EXPECT_TRUE(queuedOnMain);
}

// Plain (not atomic) data handed to the main thread with a call and back to
// a waiting caller: a ThreadSanitizer build sees both hand-overs as ordered
// (no report), though Qt's queue that carries them is not instrumented.
TEST(MainThreadTest, PlainDataCrossesWithTheCall)
{
    struct Box {
        int value = 0;
        std::vector<int> list;
    };
    int seenOnMain = 0;
    int seenByWorker = 0;
    bool queuedRan = false;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        auto box = std::make_shared<Box>();
        box->value = 7;
        box->list = {1, 2, 3};
        kit::performOnMainThread([box, &seenOnMain] { seenOnMain = box->value + int(box->list.size()); }, true);
        // Written on the main thread, read here after the wait.
        seenByWorker = seenOnMain;
        auto later = std::make_shared<Box>();
        later->value = 5;
        kit::performOnMainThread([later, &queuedRan] { queuedRan = later->value == 5; }, false);
        done = true;
    });
    ASSERT_TRUE(qmtest::waitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(seenOnMain, 10);
    EXPECT_EQ(seenByWorker, 10);
    EXPECT_TRUE(qmtest::waitUntil([&] { return queuedRan; }));
}

TEST(MainThreadTest, OnTheMainThread)
{
    bool ran = false;
    kit::performOnMainThread([&] { ran = true; }, true);
    EXPECT_TRUE(ran); // direct call, no deadlock

    bool queued = false;
    kit::performOnMainThread([&] { queued = true; }, false);
    EXPECT_FALSE(queued); // waits for the next pass of the event loop
    EXPECT_TRUE(qmtest::waitUntil([&] { return queued; }));
}

TEST(ConditionLockTest, SingleThreadStates)
{
    kit::ConditionLock lock(1);
    EXPECT_EQ(lock.condition(), 1);
    EXPECT_FALSE(lock.tryLockWhenCondition(2));
    EXPECT_TRUE(lock.tryLockWhenCondition(1));
    EXPECT_FALSE(lock.tryLock());
    lock.unlockWithCondition(2);
    EXPECT_EQ(lock.condition(), 2);
    EXPECT_FALSE(lock.lockWhenCondition(1, std::chrono::milliseconds(0)));
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();
    EXPECT_EQ(lock.condition(), 2);
}

TEST(ConditionLockTest, WorkerWaitsForWorkAndHandsBack)
{
    // 1 = idle, 2 = work pending: the producer posts jobs, the worker takes
    // each one only when pending and sets the lock back to idle.
    constexpr int kIdle = 1, kPending = 2, kJobs = 200;
    kit::ConditionLock lock(kIdle);
    int slot = 0;
    std::vector<int> consumed;
    std::thread worker([&] {
        for (int i = 0; i < kJobs; ++i) {
            lock.lockWhenCondition(kPending);
            consumed.push_back(slot);
            lock.unlockWithCondition(kIdle);
        }
    });
    for (int i = 1; i <= kJobs; ++i) {
        lock.lockWhenCondition(kIdle);
        slot = i;
        lock.unlockWithCondition(kPending);
    }
    worker.join();
    ASSERT_EQ(consumed.size(), size_t(kJobs));
    for (int i = 0; i < kJobs; ++i)
        EXPECT_EQ(consumed[i], i + 1);
    EXPECT_EQ(lock.condition(), kIdle);
}

TEST(ConditionLockTest, HolderExcludesOthers)
{
    kit::ConditionLock lock;
    lock.lock();
    std::atomic<bool> got{false};
    std::thread other([&] { got = lock.tryLock(); });
    other.join();
    EXPECT_FALSE(got);
    std::thread waiter([&] {
        lock.lock();
        got = true;
        lock.unlock();
    });
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(got);
}

// Every index exactly once, whatever the count, and with more items than a
// thread's share the work really is spread (the calls overlap).
TEST(ParallelTest, EveryIndexRunsOnceAndManyItemsShareTheCores)
{
    for (const std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(100), std::size_t(1000)}) {
        std::vector<std::atomic<int>> calls(count);
        kit::forEachIndexInParallel(count, [&](std::size_t i) { ++calls[i]; });
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(calls[i].load(), 1) << "index " << i << " of " << count;
    }

    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    if (CPU_COUNT(&set) < 2)
        GTEST_SKIP() << "one core: nothing runs side by side";
    // Each call waits (briefly) for a second one to be under way at once.
    std::atomic<int> running{0}, mostAtOnce{0};
    kit::forEachIndexInParallel(64, [&](std::size_t) {
        const int now = ++running;
        int seen = mostAtOnce.load();
        while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        while (mostAtOnce.load() < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        --running;
    });
    EXPECT_GE(mostAtOnce.load(), 2);
}
