#include "kit/foundation/WriteQueue.h"

#include "kit/foundation/Defaults.h"
#include "kit/foundation/FileFaults.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/PropertyList.h"
#include "support/HeldSyncs.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

namespace {

const QString kDomain = QStringLiteral("org.example.WriteQueueTest");

using HeldSyncs = test::HeldDiskSyncs;

class WriteQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree_.activate();
        previousSink_ = kit::setLogSink([this](const QString& line) {
            std::lock_guard<std::mutex> lock(logMutex_);
            logged_ << line;
        });
    }
    void TearDown() override
    {
        ASSERT_TRUE(kit::WriteQueue::flushAll(10000));
        kit::setLogSink(previousSink_);
    }
    QStringList logged()
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        return logged_;
    }
    QString settingsPath() const { return tree_.configHome() + "/" + kDomain + ".plist"; }

    qmtest::TempTree tree_;
    kit::LogSink previousSink_;
    std::mutex logMutex_;
    QStringList logged_;
};

kit::WriteQueue::Write fileWrite(const QString& path, const QByteArray& bytes, bool coalesce,
                                 kit::WriteQueue::Completion done = {})
{
    return {path, [path, bytes] { return kit::FileManager::defaultManager().createFileAtPath(path, bytes); }, bytes,
            coalesce, std::move(done)};
}

} // namespace

TEST_F(WriteQueueTest, WritesOfOnePathLandInOrderAndPendingOnesAreCoalesced)
{
    const QString path = tree_.path("list.plist");
    std::vector<QByteArray> order;
    std::mutex orderMutex;
    HeldSyncs held;
    kit::WriteQueue& queue = kit::WriteQueue::files();
    // The first is held in its sync; the next three wait behind it, and the
    // coalescing ones fold into the newest.
    queue.enqueue({path, [&] {
                       { std::lock_guard<std::mutex> l(orderMutex); order.push_back("first"); }
                       return kit::FileManager::defaultManager().createFileAtPath(path, "first");
                   },
                   QByteArray("first"), true, {}});
    ASSERT_TRUE(held.waitUntilHeld());
    std::vector<QString> results;
    for (const char* text : {"second", "third", "fourth"}) {
        const QByteArray bytes(text);
        queue.enqueue({path, [&, bytes] {
                           { std::lock_guard<std::mutex> l(orderMutex); order.push_back(bytes); }
                           return kit::FileManager::defaultManager().createFileAtPath(path, bytes);
                       },
                       bytes, true, [&results, bytes](const kit::FileResult& r) {
                           results.push_back(QString::fromLatin1(bytes) + (r ? " ok" : " failed"));
                       }});
    }
    // A reader gets what is about to be written, not the old file.
    EXPECT_TRUE(queue.isPending(path));
    EXPECT_EQ(std::any_cast<QByteArray>(queue.pendingSnapshot(path)), QByteArray("fourth"));
    EXPECT_FALSE(queue.flush(50)); // still held
    held.release();
    ASSERT_TRUE(queue.flush(10000));
    EXPECT_EQ((std::vector<QByteArray>{"first", "fourth"}), order);
    EXPECT_EQ(qmtest::readFile(path), QByteArray("fourth"));
    EXPECT_FALSE(queue.isPending(path));
    EXPECT_FALSE(queue.pendingSnapshot(path).has_value());
    // Every waiter learns the result of the write that stood for its own,
    // on the main thread.
    ASSERT_TRUE(qmtest::waitUntil([&] { return results.size() == 3; }, 10000));
    EXPECT_EQ(results, (std::vector<QString>{"second ok", "third ok", "fourth ok"}));
}

TEST_F(WriteQueueTest, AWriteThatIsNotCoalescedKeepsItsPlaceBehindTheOthers)
{
    const QString a = tree_.path("a"), b = tree_.path("b");
    HeldSyncs held;
    kit::WriteQueue& queue = kit::WriteQueue::files();
    queue.enqueue(fileWrite(a, "a1", false));
    ASSERT_TRUE(held.waitUntilHeld());
    queue.enqueue(fileWrite(a, "a2", false));
    queue.enqueue(fileWrite(b, "b1", true));
    queue.enqueue(fileWrite(a, "a3", true)); // a2 is not to be replaced
    EXPECT_EQ(std::any_cast<QByteArray>(queue.pendingSnapshot(a)), QByteArray("a3"));
    EXPECT_FALSE(queue.waitFor(b, 20));
    held.release();
    ASSERT_TRUE(queue.waitFor(b, 10000));
    ASSERT_TRUE(queue.flush(10000));
    EXPECT_EQ(qmtest::readFile(a), QByteArray("a3"));
    EXPECT_EQ(qmtest::readFile(b), QByteArray("b1"));
}

TEST_F(WriteQueueTest, SynchronizeReturnsWhileTheDiskHoldsTheWrite)
{
    HeldSyncs held;
    kit::Defaults d(kDomain);
    d.setObject(QStringLiteral("one"), "k");
    EXPECT_TRUE(d.synchronize());
    // The writer is inside the sync, and the main thread is here.
    ASSERT_TRUE(held.waitUntilHeld());
    EXPECT_FALSE(QFileInfo::exists(settingsPath()));
    // Changes made meanwhile fold into one more write.
    d.setObject(QStringLiteral("two"), "k");
    d.setBool(true, "other");
    EXPECT_TRUE(d.synchronize());
    d.setInteger(3, "third");
    EXPECT_TRUE(d.synchronize());
    // Another reader of the domain already gets what is being written.
    {
        kit::Defaults reader(kDomain);
        EXPECT_EQ(reader.stringForKey("k"), QStringLiteral("two"));
        EXPECT_EQ(reader.integerForKey("third"), 3);
    }
    held.release();
    ASSERT_TRUE(kit::WriteQueue::settings().flush(10000));
    const QVariantMap onDisk = kit::PropertyList::readFile(settingsPath())->toMap();
    EXPECT_EQ(onDisk.value("k").toString(), QStringLiteral("two"));
    EXPECT_EQ(onDisk.value("other"), true);
    EXPECT_EQ(onDisk.value("third"), qint64(3));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(settingsPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(WriteQueueTest, AFailedSettingsWriteKeepsEveryValueAndIsWrittenAgain)
{
    {
        HeldSyncs held;
        kit::Defaults d(kDomain);
        d.setObject(QStringLiteral("kept"), "k");
        d.synchronize();
        ASSERT_TRUE(held.waitUntilHeld());
        held.release(EIO);
        ASSERT_TRUE(kit::WriteQueue::settings().flush(10000));
        EXPECT_FALSE(QFileInfo::exists(settingsPath()));
        const QStringList lines = logged();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [](const QString& l) { return l.contains("Cannot write the settings"); }));
        EXPECT_EQ(d.stringForKey("k"), QStringLiteral("kept"));
        kit::setFileFaultHookForTesting({});
        // Reported, and written again with the next synchronize.
        EXPECT_FALSE(d.synchronize());
        ASSERT_TRUE(kit::WriteQueue::settings().flush(10000));
        EXPECT_TRUE(d.synchronize());
    }
    EXPECT_EQ(kit::PropertyList::readFile(settingsPath())->toMap().value("k").toString(), QStringLiteral("kept"));
}

TEST_F(WriteQueueTest, FlushAtQuitWaitsForHeldWritesWithinItsDeadline)
{
    HeldSyncs held;
    std::shared_ptr<kit::Defaults> standard = kit::Defaults::standard();
    standard->setObject(QStringLiteral("at quit"), "k");
    // Not synchronized by anyone: the quit path's flush takes it.
    const QString other = tree_.path("design.list");
    kit::WriteQueue::files().enqueue(fileWrite(other, "list", true));
    ASSERT_TRUE(held.waitUntilHeld());
    EXPECT_FALSE(kit::Defaults::flushPendingWrites(100)); // the disk still holds them
    held.release();
    EXPECT_TRUE(kit::Defaults::flushPendingWrites(10000));
    EXPECT_EQ(qmtest::readFile(other), QByteArray("list"));
    const QString path = standard->filePath();
    EXPECT_EQ(kit::PropertyList::readFile(path)->toMap().value("k").toString(), QStringLiteral("at quit"));
    kit::Defaults::resetStandard();
}

// The one writer replaces a link planted at the path and leaves what it
// points to alone, for each caller that writes through it.
TEST_F(WriteQueueTest, APlantedLinkIsReplacedNotWrittenThrough)
{
    struct Case {
        const char* name;
        std::function<QString()> write; // answers the path written
    };
    const QString victim = tree_.path("victim");
    const std::vector<Case> cases = {
        {"the file writer",
         [&] {
             const QString path = tree_.path("cache/file");
             QDir().mkpath(tree_.path("cache"));
             ::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(path).constData());
             EXPECT_TRUE(kit::FileManager::defaultManager().createFileAtPath(path, "mine").ok());
             return path;
         }},
        {"the settings",
         [&] {
             ::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(settingsPath()).constData());
             kit::Defaults d(kDomain);
             d.setObject(QStringLiteral("mine"), "k");
             d.synchronize();
             EXPECT_TRUE(kit::WriteQueue::settings().flush(10000));
             return settingsPath();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(qmtest::writeFile(victim, "someone else's"));
        const QString path = c.write();
        EXPECT_EQ(qmtest::readFile(victim), QByteArray("someone else's"));
        struct stat st;
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        QFile::remove(path);
    }
}

TEST_F(WriteQueueTest, TheFolderIsSyncedAfterTheRenameAndItsFailureIsLogged)
{
    const QString path = tree_.path("file");
    ASSERT_TRUE(qmtest::writeFile(path, "old"));
    std::vector<kit::FileStep> steps;
    // The file's own sync passes, the folder's fails: the new file is in
    // place by then, so the write stands and the failure is logged.
    kit::setFileFaultHookForTesting([&](kit::FileStep step, const QByteArray&) {
        steps.push_back(step);
        const bool renamed = std::find(steps.begin(), steps.end(), kit::FileStep::Rename) != steps.end();
        return step == kit::FileStep::Sync && renamed ? EIO : 0;
    });
    const kit::FileResult r = kit::FileManager::defaultManager().createFileAtPath(path, "new");
    kit::setFileFaultHookForTesting({});
    EXPECT_TRUE(r.ok());
    // The file is synced before the rename, the folder after it.
    const auto rename = std::find(steps.begin(), steps.end(), kit::FileStep::Rename);
    ASSERT_NE(rename, steps.end());
    EXPECT_NE(std::find(steps.begin(), rename, kit::FileStep::Sync), rename);
    EXPECT_NE(std::find(rename, steps.end(), kit::FileStep::Sync), steps.end());
    EXPECT_EQ(qmtest::readFile(path), QByteArray("new"));
    const QStringList lines = logged();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.contains("could not be synced"); }));
}

// Quit waits for the writes with the event loop running: the answer comes
// only once they are on the disk (or the time is up), and the loop keeps
// turning meanwhile.
TEST_F(WriteQueueTest, WhenAllWrittenAnswersOnceWrittenWithTheLoopRunning)
{
    struct Case {
        const char* label;
        int timeoutMs;
        bool releaseFirst; // the disk lets go before the time is up
    };
    for (const Case& c : {Case{"written", 10000, true}, Case{"time up", 50, false}}) {
        SCOPED_TRACE(c.label);
        const QString path = tree_.path(QStringLiteral("held-%1").arg(c.timeoutMs));
        int answers = 0;
        bool written = false;
        bool completed = false;
        bool completedAtAnswer = false;
        {
            HeldSyncs held;
            kit::WriteQueue::files().enqueue(
                fileWrite(path, "bytes", false, [&](const kit::FileResult& r) { completed = r.ok(); }));
            ASSERT_TRUE(held.waitUntilHeld());
            kit::WriteQueue::whenAllWritten(c.timeoutMs, [&](bool w) {
                ++answers;
                written = w;
                completedAtAnswer = completed;
            });
            // Not answered in place: the loop runs on.
            EXPECT_EQ(answers, 0);
            int turns = 0;
            QTimer ticker;
            QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
            ticker.start(5);
            if (c.releaseFirst) {
                EXPECT_TRUE(qmtest::waitUntil([&] { return turns >= 5; }));
                EXPECT_EQ(answers, 0);
                held.release();
            }
            ASSERT_TRUE(qmtest::waitUntil([&] { return answers > 0; }, 10000));
            EXPECT_GE(turns, 1);
        }
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(written, c.releaseFirst);
        // The write's own completion was delivered before the answer when it
        // ended in time.
        EXPECT_EQ(completedAtAnswer, c.releaseFirst);
        ASSERT_TRUE(kit::WriteQueue::flushAll(10000));
        EXPECT_EQ(qmtest::readFile(path), QByteArray("bytes"));
    }
}

// A view stores its state again at the quit signal, after the last write:
// the same value leaves nothing to write, a different one is written.
TEST_F(WriteQueueTest, StoringTheSameValueAgainQueuesNoWrite)
{
    kit::Defaults d(kDomain);
    d.setObject(QStringLiteral("Edit"), "function");
    ASSERT_TRUE(d.synchronize());
    ASSERT_TRUE(kit::WriteQueue::settings().flush(10000));
    const quint64 written = kit::WriteQueue::settings().version(settingsPath());
    ASSERT_GT(written, 0u);
    struct Case {
        const char* label;
        QVariant value;
        quint64 writes; // more than before
    };
    for (const Case& c : {Case{"same", QStringLiteral("Edit"), 0}, Case{"other", QStringLiteral("Print"), 1},
                          Case{"same again", QStringLiteral("Print"), 1}}) {
        SCOPED_TRACE(c.label);
        d.setObject(c.value, "function");
        EXPECT_EQ(d.stringForKey("function"), c.value.toString());
        ASSERT_TRUE(d.synchronize());
        ASSERT_TRUE(kit::WriteQueue::settings().flush(10000));
        EXPECT_EQ(kit::WriteQueue::settings().version(settingsPath()), written + c.writes);
    }
    EXPECT_EQ(kit::PropertyList::readFile(settingsPath())->toMap().value("function").toString(), QStringLiteral("Print"));
}
