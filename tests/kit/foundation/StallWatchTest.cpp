#include "kit/foundation/StallWatch.h"

#include "kit/foundation/Log.h"
#include "support/TestEnv.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// Log lines, from the main thread and from the watcher alike.
class CapturedLog {
public:
    CapturedLog()
    {
        previous_ = kit::setLogSink([this](const QString& line) {
            std::lock_guard guard(mutex_);
            lines_ << line;
        });
    }
    ~CapturedLog() { kit::setLogSink(previous_); }

    QStringList matching(const QString& pattern) const
    {
        std::lock_guard guard(mutex_);
        return lines_.filter(QRegularExpression(pattern));
    }

private:
    mutable std::mutex mutex_;
    QStringList lines_;
    kit::LogSink previous_;
};

// Blocks the calling thread in the C library's sleep, a frame the sample
// can name (the C library's symbols are exported).
void blockMainThread(int ms)
{
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) != 0) {
    }
}

int stalledMs(const QString& line)
{
    const auto m = QRegularExpression(QStringLiteral("for (\\d+) ms")).match(line);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

TEST(StallWatchTest, StartsOnlyWhenTheEnvironmentAsks)
{
    qunsetenv(kit::StallWatch::kVariable);
    EXPECT_EQ(kit::StallWatch::startIfAsked(), nullptr);
    qputenv(kit::StallWatch::kVariable, "300");
    CapturedLog log;
    EXPECT_NE(kit::StallWatch::startIfAsked(), nullptr);
    qunsetenv(kit::StallWatch::kVariable);
    EXPECT_EQ(log.matching(QStringLiteral("reporting gaps over 300 ms")).size(), 1);
}

TEST(StallWatchTest, AStallIsLoggedWithWhereTheMainThreadWas)
{
    CapturedLog log;
    kit::StallWatch watch(150);
    // The loop turns a while first: no report for a main thread that answers.
    qmtest::waitUntil([] { return false; }, 120);
    blockMainThread(600);
    ASSERT_TRUE(qmtest::waitUntil([&] { return !log.matching(QStringLiteral("stalled for")).isEmpty(); }, 3000));
    const QStringList stalls = log.matching(QStringLiteral("stalled for"));
    ASSERT_EQ(stalls.size(), 1) << stalls.join('\n').toStdString();
    EXPECT_GE(stalledMs(stalls.first()), 600);
    // The sample was taken while the main thread slept in the C library.
    EXPECT_TRUE(stalls.first().contains(QStringLiteral("nanosleep"))) << stalls.first().toStdString();
    EXPECT_TRUE(log.matching(QStringLiteral("has not answered")).isEmpty());
}

TEST(StallWatchTest, AMainThreadThatNeverTurnsIsReportedByTheWatcher)
{
    CapturedLog log;
    kit::StallWatch watch(150);
    // Longer than the watcher's own report, which it writes while the main
    // thread is still blocked: a hang may never end.
    blockMainThread(2400);
    const QStringList silent = log.matching(QStringLiteral("has not answered for"));
    ASSERT_EQ(silent.size(), 1);
    EXPECT_GE(stalledMs(silent.first()), 2000);
    EXPECT_TRUE(silent.first().contains(QStringLiteral("nanosleep"))) << silent.first().toStdString();
}

namespace {

// The calling thread's run-queue time (ms), -1 when the kernel does not say.
qint64 ownRunQueueMs()
{
    FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
    if (!f)
        return -1;
    unsigned long long onCpu = 0, waited = 0;
    const int n = std::fscanf(f, "%llu %llu", &onCpu, &waited);
    std::fclose(f);
    return n == 2 ? qint64(waited / 1000000ull) : -1;
}

qint64 threadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Busy loops pinned to one CPU, beside the main thread pinned there too:
// the main thread then spends most of its time waiting for that CPU.
class OneBusyCpu {
public:
    explicit OneBusyCpu(int loops)
    {
        ::pthread_getaffinity_np(::pthread_self(), sizeof saved_, &saved_);
        const int cpu = ::sched_getcpu();
        CPU_ZERO(&one_);
        CPU_SET(cpu < 0 ? 0 : cpu, &one_);
        ::pthread_setaffinity_np(::pthread_self(), sizeof one_, &one_);
        for (int i = 0; i < loops; ++i)
            loops_.emplace_back([this] {
                ::pthread_setaffinity_np(::pthread_self(), sizeof one_, &one_);
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~OneBusyCpu()
    {
        stop_ = true;
        for (std::thread& t : loops_)
            t.join();
        ::pthread_setaffinity_np(::pthread_self(), sizeof saved_, &saved_);
    }

private:
    cpu_set_t saved_{};
    cpu_set_t one_{};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> loops_;
};

} // namespace

// A loaded machine is not a stall: the main thread's short bursts of work
// take long on the clock only because it waits for a CPU behind busy loops,
// and that time is taken off. A road beside other builds passes so. With
// many loops each wait for a CPU is longer than the threshold, and the
// kernel counts it only once the thread runs again.
TEST(StallWatchTest, TimeWaitingForACpuIsNotAStall)
{
    if (ownRunQueueMs() < 0)
        GTEST_SKIP() << "the kernel gives no run-queue time";
    struct Case {
        const char* name;
        int loops;
        int bursts;
        int burstCpuMs;
    };
    const Case cases[] = {
        {"a dozen busy loops", 12, 5, 30},
        {"sixty busy loops, each wait for a CPU past the threshold", 60, 3, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog log;
        qint64 queued = 0, wall = 0;
        {
            OneBusyCpu busy(c.loops);
            kit::StallWatch watch(150);
            const qint64 queuedBefore = ownRunQueueMs();
            QElapsedTimer clock;
            clock.start();
            // Bursts of the main thread's own CPU time, the loop turning
            // between them.
            for (int i = 0; i < c.bursts; ++i) {
                const qint64 until = threadCpuMs() + c.burstCpuMs;
                while (threadCpuMs() < until) {
                }
                qmtest::waitUntil([] { return false; }, 60);
            }
            wall = clock.elapsed();
            queued = ownRunQueueMs() - queuedBefore;
        }
        // The load was real: without taking it off, the bursts were stalls.
        ASSERT_GT(queued, c.bursts * 150) << "waited " << queued << " ms of " << wall << " ms";
        const QStringList stalls = log.matching(QStringLiteral("stalled for|has been silent|has not answered"));
        EXPECT_TRUE(stalls.isEmpty()) << stalls.join('\n').toStdString();
    }
}

// A main thread that works without a pause is stalled however it stands
// with the CPU: it is said to be silent while it still works, and the
// stall is logged when the loop turns.
TEST(StallWatchTest, AMainThreadBusyWorkingIsAStallWhileItWorks)
{
    struct Case {
        const char* name;
        int blockMs;
        int cpuMs;
    };
    const Case cases[] = {
        {"working", 0, 600},
        {"asleep, then working", 200, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog log;
        bool saidWhileWorking = false;
        {
            kit::StallWatch watch(250);
            qmtest::waitUntil([] { return false; }, 120);
            if (c.blockMs > 0)
                blockMainThread(c.blockMs);
            const qint64 until = threadCpuMs() + c.cpuMs;
            while (threadCpuMs() < until) {
                if (!saidWhileWorking)
                    saidWhileWorking = !log.matching(QStringLiteral("has been silent")).isEmpty();
            }
            qmtest::waitUntil([] { return false; }, 120);
        }
        EXPECT_TRUE(saidWhileWorking);
        const QStringList stalls = log.matching(QStringLiteral("stalled for"));
        ASSERT_EQ(stalls.size(), 1) << stalls.join('\n').toStdString();
        EXPECT_GE(stalledMs(stalls.first()), c.blockMs + c.cpuMs - 10) << stalls.first().toStdString();
    }
}

// A wait that is not for a CPU still counts under the same load: a planted
// 400 ms sleep on the main thread is reported as the stall it is.
TEST(StallWatchTest, ASleepIsStillAStallOnALoadedMachine)
{
    CapturedLog log;
    {
        OneBusyCpu busy(12);
        kit::StallWatch watch(250);
        qmtest::waitUntil([] { return false; }, 120);
        blockMainThread(400);
        ASSERT_TRUE(qmtest::waitUntil([&] { return !log.matching(QStringLiteral("stalled for")).isEmpty(); }, 5000));
    }
    const QStringList stalls = log.matching(QStringLiteral("stalled for"));
    ASSERT_FALSE(stalls.isEmpty());
    EXPECT_GE(stalledMs(stalls.first()), 390) << stalls.first().toStdString();
    // Said while it ran, too.
    EXPECT_EQ(log.matching(QStringLiteral("has been silent for")).size(), 1);
}

// The end of a run is watched: the time since the loop's last pass is
// reported when the watch goes, though the loop never turns again.
TEST(StallWatchTest, TheGapAtTheEndIsReportedWhenTheWatchGoes)
{
    CapturedLog log;
    {
        kit::StallWatch watch(150);
        qmtest::waitUntil([] { return false; }, 120);
        blockMainThread(400);
    }
    const QStringList stalls = log.matching(QStringLiteral("stalled for"));
    ASSERT_EQ(stalls.size(), 1) << stalls.join('\n').toStdString();
    EXPECT_GE(stalledMs(stalls.first()), 390);
}

namespace {

// A schedstat of the main thread that the test writes: its run-queue time
// is what the test says, so the watch's arithmetic can be checked exactly.
class FakeSchedstat {
public:
    FakeSchedstat() : path_(dir_.filePath(QStringLiteral("schedstat")).toLocal8Bit())
    {
        fd_ = ::open(path_.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        set(0);
    }
    ~FakeSchedstat() { ::close(fd_); }
    const char* path() const { return path_.constData(); }
    // Written in place at one width, so that a read never sees half of it.
    void set(qint64 queuedMs)
    {
        char text[64];
        const int n = std::snprintf(text, sizeof text, "%020lld %020lld 1\n", 5000000000LL,
                                    (long long)queuedMs * 1000000LL);
        ASSERT_EQ(::pwrite(fd_, text, size_t(n), 0), n);
    }

private:
    QTemporaryDir dir_;
    QByteArray path_;
    int fd_ = -1;
};

struct QueueCase {
    const char* name;
    int blockMs;
    // The run-queue time added while the main thread is blocked, and when:
    // after this long, or once the watch has said the gap is open.
    qint64 queuedMs;
    int afterMs;
    bool afterAnnounced;
    // What the log then holds.
    bool stalled;
    bool announced;
    bool answeredAgain;
};

} // namespace

// The run queue's time between two ticks is taken off their gap, whenever
// the kernel adds it: before the watch sees the gap (nothing is said), or
// after the watch has said the gap is open (the gap is closed as answered,
// so a road never waits for a stall that was a wait for a CPU).
TEST(StallWatchTest, RunQueueTimeIsTakenOffTheGap)
{
    const QueueCase cases[] = {
        {"no wait for a CPU", 400, 0, 0, false, true, true, false},
        {"the wait known before the watch looks", 400, 300, 30, false, false, false, false},
        {"the wait known once the gap was said", 700, 550, 0, true, false, true, true},
    };
    for (const QueueCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSchedstat stat;
        CapturedLog log;
        {
            kit::StallWatch watch(250, stat.path());
            qmtest::waitUntil([] { return false; }, 120);
            std::thread helper;
            if (c.queuedMs > 0)
                helper = std::thread([&] {
                    if (c.afterAnnounced) {
                        QElapsedTimer clock;
                        clock.start();
                        while (log.matching(QStringLiteral("has been silent")).isEmpty() && clock.elapsed() < 5000)
                            std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    } else {
                        std::this_thread::sleep_for(std::chrono::milliseconds(c.afterMs));
                    }
                    stat.set(c.queuedMs);
                });
            blockMainThread(c.blockMs);
            if (helper.joinable())
                helper.join();
            qmtest::waitUntil([] { return false; }, 120);
        }
        const QStringList stalls = log.matching(QStringLiteral("stalled for"));
        EXPECT_EQ(!stalls.isEmpty(), c.stalled) << stalls.join('\n').toStdString();
        if (c.stalled && !stalls.isEmpty()) {
            EXPECT_GE(stalledMs(stalls.first()), c.blockMs - 10);
            EXPECT_TRUE(stalls.first().contains(QStringLiteral("waited 0 ms"))) << stalls.first().toStdString();
        }
        EXPECT_EQ(log.matching(QStringLiteral("has been silent")).size(), c.announced ? 1 : 0);
        const QStringList again = log.matching(QStringLiteral("answered again after"));
        ASSERT_EQ(again.size(), c.answeredAgain ? 1 : 0);
        if (c.answeredAgain) {
            // 700 ms blocked, 550 of them waiting for a CPU.
            const auto m = QRegularExpression(QStringLiteral("after (\\d+) ms")).match(again.first());
            ASSERT_TRUE(m.hasMatch()) << again.first().toStdString();
            EXPECT_GE(m.captured(1).toInt(), 140);
            EXPECT_TRUE(again.first().contains(QStringLiteral("waited 550 ms"))) << again.first().toStdString();
        }
    }
}
