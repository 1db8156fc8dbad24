#include "kit/foundation/StallWatch.h"

#include "kit/foundation/Log.h"
#include "support/TestEnv.h"

#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>
#include <mutex>
#include <time.h>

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
