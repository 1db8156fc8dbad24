// What the file code promises when the disk fails or a process stops:
// settings writes that fail leave the old file, unreadable settings are set
// aside rather than overwritten, caps are checked before anything is read,
// and interrupted replacements are restored or cleaned up.
#include "kit/foundation/Defaults.h"
#include "kit/foundation/WriteQueue.h"
#include "kit/foundation/FileFaults.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/FileWrapper.h"
#include "kit/foundation/Log.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// settingsPath builds the file name by adding .plist to this, which has to match the name Defaults
// gives its file.
const QString kDomain = QStringLiteral("org.example.FileSafetyTest");

// Runs each test against its own tree with the log captured line by line. The fault hook, the
// rename switch and the log sink would outlast a single test, so TearDown resets all three.
class FileSafetyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the first Defaults is made, because the tests look for its file under
        // configHome.
        tree_.activate();
        // The sink captures this fixture, so the previous one must be back in place before the
        // fixture is destroyed.
        previousSink_ = kit::setLogSink([this](const QString& line) { logged_ << line; });
    }
    void TearDown() override
    {
        kit::setFileFaultHookForTesting({});
        kit::FileManager::setNoReplaceUnsupportedForTesting(false);
        kit::setLogSink(previousSink_);
    }
    QString settingsPath() const { return tree_.configHome() + "/" + kDomain + ".plist"; }
    // Hidden names are included, so a temporary file left beside the settings shows up in the
    // comparisons.
    QStringList configEntries() const
    {
        return QDir(tree_.configHome()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    qmtest::TempTree tree_;
    kit::LogSink previousSink_;
    QStringList logged_;
};

// ---- settings

TEST_F(FileSafetyTest, FailedSettingsWriteKeepsTheOldFileAndAnswersFalse)
{
    {
        kit::Defaults d(kDomain);
        ASSERT_TRUE(d.setObject(QStringLiteral("kept"), "key"));
        ASSERT_TRUE(d.synchronize());
        ASSERT_TRUE(kit::WriteQueue::settings().flush(10000)); // the write lands behind
    }
    // Read only after the flush: synchronize hands the write to a queue, so before that the file
    // might not be there yet.
    const QByteArray before = qmtest::readFile(settingsPath());
    ASSERT_FALSE(before.isEmpty());
    // The baseline is read once for all rounds, so each round has to end with the file as it
    // began. That is why the key other is removed again and the removal written out at the end.
    for (kit::FileStep failing : {kit::FileStep::Write, kit::FileStep::Sync, kit::FileStep::Rename}) {
        SCOPED_TRACE(int(failing));
        kit::Defaults d(kDomain);
        ASSERT_TRUE(d.setObject(QStringLiteral("new"), "other"));
        // A full disk: the small file's write fails.
        kit::setFileFaultHookForTesting([&](kit::FileStep step, const QByteArray&) { return step == failing ? ENOSPC : 0; });
        // Emptied so that the message found below must come from this round's failure.
        logged_.clear();
        d.synchronize();
        // The write fails behind: logged, and the next synchronize says so.
        ASSERT_TRUE(kit::WriteQueue::settings().flush(10000));
        // Taken out only after the flush, since the queued write could otherwise run without the
        // fault and succeed.
        kit::setFileFaultHookForTesting({});
        EXPECT_TRUE(std::any_of(logged_.begin(), logged_.end(),
                                [](const QString& l) { return l.contains("Cannot write the settings"); }));
        EXPECT_EQ(qmtest::readFile(settingsPath()), before);
        EXPECT_EQ(configEntries(), QStringList{kDomain + ".plist"});
        // Nothing held is lost: the value stays, and goes with the next write.
        EXPECT_EQ(d.stringForKey("other"), QStringLiteral("new"));
        // The false reports the earlier failure, yet the same call sends the held value off again:
        // a second Defaults finds it after the flush, and the next synchronize answers true.
        EXPECT_FALSE(d.synchronize());
        ASSERT_TRUE(kit::WriteQueue::settings().flush(10000));
        EXPECT_EQ(kit::Defaults(kDomain).stringForKey("other"), QStringLiteral("new"));
        EXPECT_TRUE(d.synchronize());
        d.removeObjectForKey("other");
        ASSERT_TRUE(d.synchronize());
        ASSERT_TRUE(kit::WriteQueue::settings().flush(10000)); // the write lands behind
        ASSERT_TRUE(kit::WriteQueue::settings().flush(10000)); // the write lands behind
    }
}

TEST_F(FileSafetyTest, UnreadableSettingsAreSetAsideNotOverwritten)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each input fails in its own way: a NUL inside a string, which XML does not allow, a
    // well-formed list whose top value is an array, and bytes that are no XML at all.
    const std::vector<Case> cases = {
        {"stray NUL", QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>a</key>"
                                 "<string>x") + QByteArray(1, '\0') + "y</string></dict></plist>\n"},
        {"not a dictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
        {"garbage", "\x01\x02garbage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(qmtest::writeFile(settingsPath(), c.bytes));
        {
            kit::Defaults d(kDomain);
            // The first input does contain key a, but a file that cannot be read as a whole
            // contributes no values.
            EXPECT_FALSE(d.objectForKey("a").isValid());
            ASSERT_TRUE(d.setObject(QStringLiteral("v"), "new"));
            ASSERT_TRUE(d.synchronize());
            ASSERT_TRUE(kit::WriteQueue::settings().flush(10000)); // the write lands behind
        }
        const QString aside = tree_.configHome() + "/" + kDomain + ".unreadable.plist";
        // The set-aside file must match byte for byte, so the damaged content was kept before the
        // new settings took its name.
        EXPECT_EQ(qmtest::readFile(aside), c.bytes);
        kit::Defaults again(kDomain);
        EXPECT_EQ(again.objectForKey("new").toString(), QStringLiteral("v"));
        EXPECT_TRUE(std::any_of(logged_.begin(), logged_.end(),
                                [](const QString& l) { return l.contains("moved it aside"); }));
        // A second unreadable file gets the next free name.
        ASSERT_TRUE(qmtest::writeFile(settingsPath(), c.bytes));
        { kit::Defaults third(kDomain); }
        // Constructing the third Defaults was enough to set the file aside, with no value read or
        // changed. The name carries a 2 because the plain one is taken.
        EXPECT_EQ(qmtest::readFile(tree_.configHome() + "/" + kDomain + ".unreadable 2.plist"), c.bytes);
        // Emptying the folder frees the plain .unreadable name, which the next case expects to
        // find used first.
        for (const QString& name : configEntries())
            QFile::remove(tree_.configHome() + "/" + name);
    }
}

TEST_F(FileSafetyTest, SettingsChangedOnDiskToGarbageAreSetAside)
{
    kit::Defaults d(kDomain);
    ASSERT_TRUE(d.setObject(QStringLiteral("1"), "a"));
    ASSERT_TRUE(d.synchronize());
    ASSERT_TRUE(kit::WriteQueue::settings().flush(10000)); // the write lands behind
    // The length is given because the literal contains a NUL: 7 bytes for the opening tag, 1 for
    // the NUL and 8 for the closing tag make 16. Without it the array would end after the opening
    // tag.
    const QByteArray garbage("<plist>\0</plist>", 16);
    ASSERT_TRUE(qmtest::writeFile(settingsPath(), garbage));
    // The damage arrives while d is already loaded, so it has to be noticed when the settings are
    // next written and not on construction.
    ASSERT_TRUE(d.setObject(QStringLiteral("2"), "b"));
    EXPECT_TRUE(d.synchronize());
    ASSERT_TRUE(kit::WriteQueue::settings().flush(10000)); // the write lands behind
    EXPECT_EQ(qmtest::readFile(tree_.configHome() + "/" + kDomain + ".unreadable.plist"), garbage);
    kit::Defaults fresh(kDomain);
    EXPECT_EQ(fresh.objectForKey("b").toString(), QStringLiteral("2"));
}

// ---- reading within caps

TEST_F(FileSafetyTest, CapsAreCheckedBeforeAnythingIsRead)
{
    // An unreadable file over the byte cap: refused for its size, so it was
    // never opened.
    const QString package = tree_.path("pkg");
    ASSERT_TRUE(qmtest::writeFile(package + "/data.xml", "<x/>"));
    // With 4 bytes in data.xml and 64 here, the package exceeds the total cap of 32 only through
    // this file.
    ASSERT_TRUE(qmtest::writeFile(package + "/z-big", QByteArray(64, 'x')));
    // With all permissions gone, an attempt to open the file would fail with an access error
    // instead of EFBIG, unless the tests run as root.
    ASSERT_TRUE(QFile::setPermissions(package + "/z-big", {}));
    kit::FileWrapperReadLimits limits;
    limits.maxTotalBytes = 32;
    kit::FileResult error;
    EXPECT_FALSE(kit::FileWrapper::initWithPath(package, &error, limits));
    EXPECT_EQ(error.errorCode(), EFBIG) << error.message().toStdString();

    // Too many items, listed only.
    limits = {};
    // The package holds two files, one more than allowed. Resetting limits first puts the byte cap
    // back to its default, so the cap of 32 no longer plays a part.
    limits.maxItems = 1;
    EXPECT_FALSE(kit::FileWrapper::initWithPath(package, &error, limits));
    EXPECT_EQ(error.errorCode(), EFBIG);

    // A single regular file over the cap.
    limits = {};
    limits.maxTotalBytes = 10;
    // Readable again, so the refusal rests on 64 bytes against a cap of 10 and not on access.
    QFile::setPermissions(package + "/z-big", QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_FALSE(kit::FileWrapper::initWithPath(package + "/z-big", &error, limits));
    EXPECT_EQ(error.errorCode(), EFBIG);
}

// ---- interrupted replacements

TEST_F(FileSafetyTest, SiblingNamesAlwaysFit)
{
    const QString folder = tree_.path("names");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The character 0x6F22 takes three bytes in UTF-8, so the first name has 85 * 3 + 5 = 260
    // bytes although it is only 90 characters long. The second has 255, the usual limit for a file
    // name, which leaves no room for a prefix or suffix unless the name is shortened.
    for (const QString& name : {QString(85, QChar(0x6F22)) + ".qmkd", QString(255, 'a'), QString("short")}) {
        for (const QString& sibling : {kit::FileManager::temporarySiblingPath(folder + "/" + name),
                                       kit::FileManager::keptCopySiblingPath(folder + "/" + name)}) {
            EXPECT_LE(QFileInfo(sibling).fileName().toUtf8().size(), 255);
            EXPECT_TRUE(QFileInfo(sibling).fileName().startsWith('.'));
            EXPECT_EQ(QFileInfo(sibling).path(), folder);
        }
    }
}

TEST_F(FileSafetyTest, RecoveryRestoresMissingItemsFromTheirNewestCompleteCopy)
{
    kit::FileManager& fm = kit::FileManager::defaultManager();
    const QString root = tree_.path("lib");
    // The age counts back from a fixed second, so a larger one means an older folder: 100 gives
    // 999999900 and 10 gives 999999990. The date is set after data.xml is written, because adding
    // an entry renews the date of its folder.
    auto makePackage = [](const QString& path, const QByteArray& content, int age) {
        ASSERT_TRUE(qmtest::writeFile(path + "/data.xml", content));
        struct timeval times[2] = {{1000000000 - age, 0}, {1000000000 - age, 0}};
        ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
    };
    // Missing, with an older and a newer complete copy and a half-written one.
    makePackage(fm.keptCopySiblingPath(root + "/A.qmkd"), "old", 100);
    // Asking again for the same item has to give another name, or this copy would overwrite the
    // older one.
    makePackage(fm.keptCopySiblingPath(root + "/A.qmkd"), "newer", 10);
    // With age 0 this is the newest of the three, so choosing by date alone would restore the
    // partial content.
    makePackage(fm.temporarySiblingPath(root + "/A.qmkd"), "partial", 0);
    // Present: its copies are stale.
    makePackage(root + "/B.qmkd", "current", 50);
    // The copy is newer than the item, age 1 against 50, and still must not replace it: an item in
    // place wins whatever the dates say.
    makePackage(fm.keptCopySiblingPath(root + "/B.qmkd"), "stale", 1);
    makePackage(fm.temporarySiblingPath(root + "/B.qmkd"), "stale", 1);
    // Missing with only a half-written copy: nothing to restore.
    makePackage(fm.temporarySiblingPath(root + "/C.qmkd"), "partial", 1);
    // In a folder below, a settings-like file.
    ASSERT_TRUE(qmtest::writeFile(fm.keptCopySiblingPath(root + "/My Folders/Trip/list.plist"), "list"));
    // Hidden names that are not ours stay.
    ASSERT_TRUE(qmtest::writeFile(root + "/.hidden", "x"));
    // It starts with a dot and ends in .tmp as a temporary sibling does, so those two marks alone
    // must not be enough to delete a file.
    ASSERT_TRUE(qmtest::writeFile(root + "/.D.qmkd.short.tmp", "x"));
    // A link to a folder elsewhere is not entered.
    const QString elsewhere = tree_.path("elsewhere");
    // Under root this file would be cleaned up, so its survival shows that the link was not
    // followed.
    ASSERT_TRUE(qmtest::writeFile(fm.temporarySiblingPath(elsewhere + "/E"), "x"));
    ASSERT_TRUE(QFile::link(elsewhere, root + "/link"));

    EXPECT_TRUE(fm.recoverInterruptedReplacements(root).ok());
    EXPECT_EQ(qmtest::readFile(root + "/A.qmkd/data.xml"), QByteArray("newer"));
    EXPECT_EQ(qmtest::readFile(root + "/B.qmkd/data.xml"), QByteArray("current"));
    EXPECT_FALSE(QFileInfo::exists(root + "/C.qmkd"));
    EXPECT_EQ(qmtest::readFile(root + "/My Folders/Trip/list.plist"), QByteArray("list"));
    EXPECT_EQ(qmtest::treeOf(root),
              QStringList({".D.qmkd.short.tmp", ".hidden", "A.qmkd/", "A.qmkd/data.xml", "B.qmkd/", "B.qmkd/data.xml",
                           "My Folders/", "My Folders/Trip/", "My Folders/Trip/list.plist", "link"}));
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);
}

TEST_F(FileSafetyTest, AWriteRemovesWhatAStoppedWriteOfTheSameFileLeftBehind)
{
    kit::FileManager& fm = kit::FileManager::defaultManager();
    const QString folder = tree_.path("Desktop");
    // Dates are set back from the present here, because whether a leftover counts as stale depends
    // on how long ago it was touched. Only the file name is returned, ready to compare with the
    // folder's entries.
    auto leftover = [&](const QString& name, int ageSeconds) {
        const QString path = fm.temporarySiblingPath(folder + "/" + name);
        EXPECT_TRUE(qmtest::writeFile(path, "partial"));
        struct timeval times[2] = {{::time(nullptr) - ageSeconds, 0}, {::time(nullptr) - ageSeconds, 0}};
        EXPECT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
        return QFileInfo(path).fileName();
    };
    const QString stale = leftover("export.pdf", 3600);
    const QString stale2 = leftover("export.pdf", 24 * 3600);
    // Perhaps still being written by someone.
    const QString fresh = leftover("export.pdf", 5);
    // Old enough to go, but it belongs to another target, and a write clears up only after its
    // own.
    const QString otherFile = leftover("other.pdf", 3600);
    ASSERT_TRUE(qmtest::writeFile(folder + "/.export.pdf.notmine", "x"));

    // The write itself does the clean-up: the leftovers of export.pdf that are an hour and a day
    // old go, the one of five seconds stays.
    ASSERT_TRUE(fm.createFileAtPath(folder + "/export.pdf", "new").ok());
    QStringList expected{".export.pdf.notmine", fresh, otherFile, "export.pdf"};
    // The generated names differ from run to run, so the expected order cannot be written down and
    // both lists are sorted alike.
    expected.sort();
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    EXPECT_EQ(names, expected);
    EXPECT_FALSE(names.contains(stale) || names.contains(stale2));
}

TEST_F(FileSafetyTest, ReplacementStoppedBetweenItsStepsIsRecovered)
{
    kit::FileManager& fm = kit::FileManager::defaultManager();
    const QString folder = tree_.path("lib");
    for (bool noExchange : {false, true}) {
        // Stops a child at the first file step, then at the second and so on, until one run
        // completes the replacement. Whatever the stopping point, recovery must leave one whole
        // package, old or new.
        for (int n = 1;; ++n) {
            SCOPED_TRACE(QStringLiteral("exchange %1 step %2").arg(!noExchange).arg(n).toStdString());
            kit::FileManager::setNoReplaceUnsupportedForTesting(noExchange);
            ASSERT_TRUE(qmtest::writeFile(folder + "/P/data.xml", "old"));
            // A separate process lets the stop be abrupt: _exit runs no destructors or exit
            // handlers, so nothing tidies the folder before the parent looks.
            const pid_t pid = ::fork();
            if (pid == 0) {
                int seen = 0;
                kit::setFileFaultHookForTesting([&](kit::FileStep, const QByteArray&) {
                    // Exit code 3 means that the n-th hook call was reached, and 4 that the write
                    // ended with fewer calls than that.
                    if (++seen == n)
                        ::_exit(3);
                    return 0;
                });
                auto wrapper = kit::FileWrapper::directory({{"data.xml", kit::FileWrapper::regularFile("new")}});
                (void)wrapper->writeToFile(folder + "/P", true, false);
                ::_exit(4);
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            // A child killed by a signal has no exit code to read, so that case is ruled out
            // first.
            ASSERT_TRUE(WIFEXITED(status));
            // Recovery comes before the read, because a stop between two steps can leave the
            // package missing under its own name.
            EXPECT_TRUE(fm.recoverInterruptedReplacements(folder).ok());
            const QByteArray now = qmtest::readFile(folder + "/P/data.xml");
            EXPECT_TRUE(now == "old" || now == "new") << now.toStdString();
            EXPECT_EQ(qmtest::treeOf(folder), QStringList({"P/", "P/data.xml"}));
            ASSERT_TRUE(QDir(folder).removeRecursively());
            if (WEXITSTATUS(status) == 4)
                break;
            // Ends the test if the write keeps reaching further steps and no child ever finishes
            // with 4.
            ASSERT_LT(n, 30);
        }
    }
}

} // namespace

namespace {

TEST_F(FileSafetyTest, SettingsWriteStoppedAtAnyStepLeavesOldOrNewWhole)
{
    {
        kit::Defaults d(kDomain);
        ASSERT_TRUE(d.setObject(QStringLiteral("old"), "key"));
        ASSERT_TRUE(d.synchronize());
        ASSERT_TRUE(kit::WriteQueue::settings().flush(10000)); // the write lands behind
    }
    // Someone else's hidden file in the shared folder is never touched.
    const QString foreign = tree_.configHome() + "/.other.plist.abcdefgh.tmp";
    ASSERT_TRUE(qmtest::writeFile(foreign, "theirs"));
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        const pid_t pid = ::fork();
        if (pid == 0) {
            int seen = 0;
            kit::Defaults d(kDomain);
            (void)d.setObject(QStringLiteral("new"), "key");
            // Installed after the settings are loaded and changed, so the steps of that earlier
            // work are not counted.
            kit::setFileFaultHookForTesting([&](kit::FileStep, const QByteArray&) {
                if (++seen == n)
                    ::_exit(3);
                return 0;
            });
            (void)d.synchronize();
            ::_exit(4);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        // No recovery is called here, unlike for the package: opening the settings again must be
        // enough to get a whole value, with nothing of the stopped write left in the folder.
        kit::Defaults d(kDomain);
        const QString value = d.objectForKey("key").toString();
        // Either value is right, depending on how far the child got; an empty string would mean
        // that the settings were lost.
        EXPECT_TRUE(value == "old" || value == "new") << value.toStdString();
        EXPECT_EQ(configEntries(), QStringList({".other.plist.abcdefgh.tmp", kDomain + ".plist"}));
        if (WEXITSTATUS(status) == 4)
            break;
        ASSERT_LT(n, 20);
    }
    EXPECT_EQ(qmtest::readFile(foreign), QByteArray("theirs"));
}

} // namespace
