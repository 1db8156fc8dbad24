/*
 * Checks how settings travel between memory and a property list file in the configuration folder.
 * Setters change memory and post a notification; synchronize merges pending changes with the file
 * and hands the write to a queue. Tests therefore flush that queue before they look at the file or
 * open a second Defaults on the same domain. The second instance stands for another writer, or for
 * the next start of the program. Registered defaults are a separate layer that is read last and
 * not stored.
 */
#include "kit/foundation/Defaults.h"
#include "kit/foundation/WriteQueue.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/PropertyList.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointF>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

using kit::Defaults;

namespace {

// Also decides the file name: the settings file is this domain with .plist added.
const QString kDomain = QStringLiteral("org.example.DefaultsTest");

// Gives each test a configuration folder of its own and records log lines, so a test can check
// that a refusal or a read error was reported.
class DefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the first Defaults is made, since its file path is expected below this
        // tree's configuration folder.
        tree_.activate();
        previousSink_ = kit::setLogSink([this](const QString& line) { logged_ << line; });
    }
    void TearDown() override { kit::setLogSink(previousSink_); }

    // Built without asking Defaults, so that filePath() can be checked against it.
    QString settingsPath() const { return tree_.configHome() + "/" + kDomain + ".plist"; }

    qmtest::TempTree tree_;
    kit::LogSink previousSink_;
    QStringList logged_;
};

} // namespace

TEST_F(DefaultsTest, RoundTripThroughTheSettingsFile)
{
    const QDateTime when(QDate(2006, 5, 4), QTime(3, 2, 1), Qt::UTC);
    // One value for each kind a property list can hold, with a dictionary and an array that have
    // contents. The data has an explicit length because it starts with a zero byte, where a plain
    // C string would end.
    const QVariantMap values{
        {"string", "text \u00e9"},
        {"bool", true},
        {"integer", qint64(-42)},
        {"double", 2.5},
        {"array", QVariantList{"a", qint64(1)}},
        {"dict", QVariantMap{{"NAME_KEY", "Folder"}, {"OPEN_KEY", false}}},
        {"data", QByteArray("\x00\x01", 2)},
        {"date", when},
    };
    {
        // The inner scope ends this instance before the file is examined, so fresh below can only
        // know what was stored on disk.
        Defaults d(kDomain);
        EXPECT_EQ(d.filePath(), settingsPath());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            ASSERT_TRUE(d.setObject(it.value(), it.key()));
        EXPECT_FALSE(QFileInfo::exists(settingsPath())); // nothing written before synchronize
        ASSERT_TRUE(d.synchronize());
        ASSERT_TRUE(kit::WriteQueue::settings().flush(10000)); // the write lands behind
    }
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(settingsPath()).constData(), &st), 0);
    // The mask removes the file type from the mode. What remains must be read and write for the
    // owner and nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(qmtest::readFile(settingsPath()).startsWith("<?xml"));

    Defaults fresh(kDomain);
    EXPECT_EQ(fresh.persistentDomain(), values);
    EXPECT_EQ(fresh.objectForKey("date").toDateTime(), when);
}

TEST_F(DefaultsTest, ValuesReadTheSameBeforeAndAfterSynchronize)
{
    // A string list, an int and a float have no exact counterpart in a property list. They must be
    // converted when set rather than when read back, or the values would change across
    // synchronize.
    Defaults d(kDomain);
    d.setObject(QStringList{"x", "y"}, "list");
    d.setObject(7, "int");
    d.setFloat(0.1f, "float");
    const QVariantMap before = d.persistentDomain();
    ASSERT_TRUE(d.synchronize());
    ASSERT_TRUE(kit::WriteQueue::settings().flush(10000)); // the write lands behind
    ASSERT_TRUE(d.reload());
    EXPECT_EQ(d.persistentDomain(), before);
    // The types are checked on their own because QVariant compares numbers by value: an int 7
    // equals a 64-bit 7, so the comparison above would not notice the difference.
    EXPECT_EQ(d.objectForKey("list").typeId(), QMetaType::QVariantList);
    EXPECT_EQ(d.objectForKey("int").typeId(), QMetaType::LongLong);
    // Exact equality is right here: a float widened to double and narrowed again keeps its value.
    EXPECT_EQ(d.floatForKey("float"), 0.1f);
}

TEST_F(DefaultsTest, RegisteredDefaultsComeAfterStoredValues)
{
    Defaults d(kDomain);
    d.registerDefaults({{"a", 1}, {"b", 2}});
    // A second registration adds to the first and replaces only the keys it names: b goes from 2
    // to 3 while a stays 1.
    d.registerDefaults({{"b", 3}});
    d.setInteger(5, "a");
    EXPECT_EQ(d.integerForKey("a"), 5);
    EXPECT_EQ(d.integerForKey("b"), 3);
    EXPECT_FALSE(d.objectForKey("c").isValid());
    // The persistent domain lists stored keys alone, whereas dictionaryRepresentation also
    // includes the registered ones.
    EXPECT_EQ(d.persistentDomain().keys(), QStringList{"a"});
    EXPECT_EQ(d.dictionaryRepresentation().value("b"), 3);

    d.removeObjectForKey("a");
    // Removing the stored 5 uncovers the registered 1 again, not an empty value.
    EXPECT_EQ(d.integerForKey("a"), 1);
    ASSERT_TRUE(d.synchronize());
    ASSERT_TRUE(kit::WriteQueue::settings().flush(10000)); // the write lands behind
    // With the only stored key removed the file holds an empty dictionary, which shows that
    // registered values are not written.
    EXPECT_TRUE(kit::PropertyList::readFile(settingsPath())->toMap().isEmpty());
}

TEST_F(DefaultsTest, TypedGetters)
{
    // One stored value with the answer expected from each typed getter.
    struct Case {
        const char* label;
        QVariant value;
        QString asString;
        bool asBool;
        qint64 asInteger;
        double asDouble;
    };
    // Text counts as true by its wording, not its number: " 42 " reads as the integer 42 but as
    // false, while "YES" is true and reads as 0. Real numbers are cut towards zero, so -2.75 gives
    // -2. Arrays and data do not convert and give empty text, false or 0.
    const std::vector<Case> cases = {
        {"none", QVariant(), "", false, 0, 0},
        {"true", true, "1", true, 1, 1},
        {"false", false, "0", false, 0, 0},
        {"integer", qint64(12), "12", true, 12, 12},
        {"zero", qint64(0), "0", false, 0, 0},
        {"negative", qint64(-3), "-3", true, -3, -3},
        {"real", 2.75, "2.75", true, 2, 2.75},
        {"negative real", -2.75, "-2.75", true, -2, -2.75},
        {"YES", "YES", "YES", true, 0, 0},
        {"yes", "yes", "yes", true, 0, 0},
        {"TRUE", "TRUE", "TRUE", true, 0, 0},
        {"true text", "True", "True", true, 0, 0},
        {"one text", "1", "1", true, 1, 1},
        {"number text", " 42 ", " 42 ", false, 42, 42},
        {"real text", "3.5", "3.5", false, 3, 3.5},
        {"NO", "NO", "NO", false, 0, 0},
        {"other text", "maybe", "maybe", false, 0, 0},
        {"array", QVariantList{1}, "", false, 0, 0},
        {"data", QByteArray("1"), "", false, 0, 0},
    };
    Defaults d(kDomain);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        d.setObject(c.value, "k");
        EXPECT_EQ(d.stringForKey("k"), c.asString);
        EXPECT_EQ(d.boolForKey("k"), c.asBool);
        EXPECT_EQ(d.integerForKey("k"), c.asInteger);
        EXPECT_DOUBLE_EQ(d.doubleForKey("k"), c.asDouble);
        EXPECT_FLOAT_EQ(d.floatForKey("k"), float(c.asDouble));
    }

    d.setObject(QVariantList{"a", "b"}, "strings");
    // One element that is not text makes the whole list unusable as a string array: the answer is
    // empty, not a shortened list, while arrayForKey still returns both elements.
    d.setObject(QVariantList{"a", 1}, "mixed");
    d.setObject(QVariantMap{{"x", 1}}, "map");
    d.setObject(QByteArray("bytes"), "data");
    EXPECT_EQ(d.stringArrayForKey("strings"), (QStringList{"a", "b"}));
    EXPECT_TRUE(d.stringArrayForKey("mixed").isEmpty());
    EXPECT_EQ(d.arrayForKey("mixed").size(), 2);
    EXPECT_TRUE(d.arrayForKey("map").isEmpty());
    EXPECT_EQ(d.dictionaryForKey("map").value("x"), 1);
    EXPECT_TRUE(d.dictionaryForKey("strings").isEmpty());
    EXPECT_EQ(d.dataForKey("data"), "bytes");
    EXPECT_TRUE(d.dataForKey("strings").isEmpty());
    EXPECT_TRUE(d.stringForKey("map").isEmpty());
}

TEST_F(DefaultsTest, RefusesValuesWithoutAPlistForm)
{
    Defaults d(kDomain);
    d.setInteger(1, "k");
    // A refused value leaves the key as it was, so the earlier 1 is still there, and the refusal
    // is logged.
    EXPECT_FALSE(d.setObject(QPointF(1, 2), "k"));
    EXPECT_EQ(d.integerForKey("k"), 1);
    EXPECT_FALSE(logged_.isEmpty());
}

TEST_F(DefaultsTest, PostsDidChange)
{
    Defaults d(kDomain);
    int posts = 0;
    // Starts at a value that is never stored, so a handler that did not run cannot pass for one
    // that read 0.
    qint64 seenInHandler = -1;
    auto& center = kit::NotificationCenter::defaultCenter();
    center.addObserver(this, [&](const kit::Notification& n) {
        ++posts;
        EXPECT_EQ(n.name, QString(kit::kDefaultsDidChangeNotification));
        // Reading from the handler must not deadlock and sees the new value.
        seenInHandler = d.integerForKey("k");
    }, QString(kit::kDefaultsDidChangeNotification), &d);

    d.registerDefaults({{"r", 1}});
    // Registering defaults does not count as a change of settings and posts nothing.
    EXPECT_EQ(posts, 0);
    d.setInteger(9, "k");
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(seenInHandler, 9);
    d.removeObjectForKey("k");
    EXPECT_EQ(posts, 2);
    // The removal is already done when the handler runs, so it reads 0 for the missing key.
    EXPECT_EQ(seenInHandler, 0);
    d.synchronize(); // nothing changed on disk by anyone else
    EXPECT_EQ(posts, 2);
    center.removeObserver(this);
    EXPECT_EQ(kit::kDefaultsDidChangeNotification, QLatin1String("NSUserDefaultsDidChangeNotification"));
}

TEST_F(DefaultsTest, SynchronizeMergesChangesMadeOnDisk)
{
    Defaults mine(kDomain);
    mine.setObject("original", "shared");
    ASSERT_TRUE(mine.synchronize());
    ASSERT_TRUE(kit::WriteQueue::settings().flush(10000)); // the write lands behind

    Defaults other(kDomain);
    other.setObject("theirs", "shared");
    other.setBool(true, "theirOnly");
    ASSERT_TRUE(other.synchronize());
    ASSERT_TRUE(kit::WriteQueue::settings().flush(10000)); // the write lands behind

    int posts = 0;
    kit::NotificationCenter::defaultCenter().addObserver(this, [&](const kit::Notification&) { ++posts; },
                                                         QString(kit::kDefaultsDidChangeNotification), &mine);
    // The only change mine has pending at this point. Its "original" was already written, so the
    // newer "theirs" on disk may replace it when the two are merged.
    mine.setInteger(3, "mineOnly");
    EXPECT_EQ(posts, 1);
    ASSERT_TRUE(mine.synchronize());
    ASSERT_TRUE(kit::WriteQueue::settings().flush(10000)); // the write lands behind
    // One post came from setInteger and the second from synchronize, because the merge brought in
    // values this instance did not have.
    EXPECT_EQ(posts, 2); // the other writer's values arrived
    kit::NotificationCenter::defaultCenter().removeObserver(this);

    EXPECT_EQ(mine.stringForKey("shared"), "theirs");
    EXPECT_TRUE(mine.boolForKey("theirOnly"));
    EXPECT_EQ(mine.integerForKey("mineOnly"), 3);
    // The file must hold both writers' keys: a plain overwrite from memory would have lost
    // theirOnly and put "original" back.
    const QVariantMap onDisk = kit::PropertyList::readFile(settingsPath())->toMap();
    EXPECT_EQ(onDisk.value("shared"), "theirs");
    EXPECT_EQ(onDisk.value("mineOnly"), qint64(3));
    EXPECT_EQ(onDisk.value("theirOnly"), true);

    // A key removed here but still on disk stays removed.
    mine.removeObjectForKey("theirOnly");
    other.setObject("again", "shared");
    ASSERT_TRUE(other.synchronize());
    ASSERT_TRUE(kit::WriteQueue::settings().flush(10000)); // the write lands behind
    // Meets a file that other has just rewritten with theirOnly still in it. The pending removal
    // is applied to that content, and the new "again" is taken over.
    ASSERT_TRUE(mine.synchronize());
    ASSERT_TRUE(kit::WriteQueue::settings().flush(10000)); // the write lands behind
    EXPECT_FALSE(kit::PropertyList::readFile(settingsPath())->toMap().contains("theirOnly"));
    EXPECT_EQ(mine.stringForKey("shared"), "again");
}

TEST_F(DefaultsTest, ReloadDropsPendingChanges)
{
    Defaults d(kDomain);
    d.setInteger(1, "kept");
    ASSERT_TRUE(d.synchronize());
    ASSERT_TRUE(kit::WriteQueue::settings().flush(10000)); // the write lands behind
    d.setInteger(2, "kept");
    d.setInteger(3, "pending");
    // Unlike synchronize, reload lets the file win: kept returns from 2 to 1 and the key that was
    // not yet stored is gone.
    ASSERT_TRUE(d.reload());
    EXPECT_EQ(d.integerForKey("kept"), 1);
    EXPECT_FALSE(d.objectForKey("pending").isValid());

    // A file changed behind our back is picked up by an explicit reload.
    ASSERT_TRUE(kit::PropertyList::writeFile(settingsPath(), QVariantMap{{"kept", 8}}));
    ASSERT_TRUE(d.reload());
    EXPECT_EQ(d.integerForKey("kept"), 8);
}

TEST_F(DefaultsTest, UnreadableFileIsReportedAndKeepsMemory)
{
    Defaults d(kDomain);
    d.setInteger(1, "k");
    ASSERT_TRUE(d.synchronize());
    ASSERT_TRUE(kit::WriteQueue::settings().flush(10000)); // the write lands behind
    // Cut off in the middle of a key, so the file exists and can be opened but not parsed.
    ASSERT_TRUE(qmtest::writeFile(settingsPath(), "<plist><dict><key>k"));
    // Makes sure the line expected below comes from the failed reload and not from an earlier
    // step.
    logged_.clear();
    EXPECT_FALSE(d.reload());
    EXPECT_EQ(d.integerForKey("k"), 1);
    EXPECT_FALSE(logged_.isEmpty());

    // With no earlier values to fall back on, a new instance starts empty on the same broken file.
    Defaults fresh(kDomain);
    EXPECT_TRUE(fresh.persistentDomain().isEmpty());
}

TEST_F(DefaultsTest, DestructorWritesPendingChanges)
{
    {
        Defaults d(kDomain);
        d.setObject("bye", "k");
    }
    // There is no synchronize or flush before this line: a new instance must see the value as soon
    // as the old one has been destroyed.
    EXPECT_EQ(Defaults(kDomain).stringForKey("k"), "bye");
}

TEST_F(DefaultsTest, DomainThatIsNotAFileNameStaysInMemory)
{
    // The separator would lead out of the configuration folder. Such a domain gets no file path,
    // so values work in memory and synchronize reports failure.
    Defaults d("../outside");
    EXPECT_TRUE(d.filePath().isEmpty());
    d.setInteger(1, "k");
    EXPECT_EQ(d.integerForKey("k"), 1);
    EXPECT_FALSE(d.synchronize());
    EXPECT_FALSE(QFileInfo::exists(tree_.root() + "/outside.plist"));
}

TEST_F(DefaultsTest, StandardUsesTheMainBundleIdentifier)
{
    // Drops a standard instance that may have been made earlier, so the next one is created with
    // this test's configuration folder.
    Defaults::resetStandard();
    auto standard = Defaults::standard();
    EXPECT_EQ(standard->domain(), "org.quillmark.Quillmark");
    EXPECT_EQ(standard->filePath(), tree_.configHome() + "/org.quillmark.Quillmark.plist");
    EXPECT_EQ(Defaults::standard(), standard);

    // Another instance seeds a value; after a reset the standard one sees it,
    // and the standard instance's own pending change was written first.
    standard->setObject("mine", "pending");
    {
        // Writes the same file as the standard instance, which still holds a change of its own.
        // Both keys must be there after the reset, so neither write may replace the other.
        Defaults seeder("org.quillmark.Quillmark");
        seeder.setObject("seeded", "fromSeeder");
        ASSERT_TRUE(seeder.synchronize());
        ASSERT_TRUE(kit::WriteQueue::settings().flush(10000)); // the write lands behind
    }
    Defaults::resetStandard();
    auto again = Defaults::standard();
    EXPECT_NE(again, standard);
    EXPECT_EQ(again->stringForKey("fromSeeder"), "seeded");
    EXPECT_EQ(again->stringForKey("pending"), "mine");
    // Leaves no standard instance tied to this test's temporary folder for later tests.
    Defaults::resetStandard();
}

TEST_F(DefaultsTest, ConcurrentWriters)
{
    Defaults d(kDomain);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is copied because the loop goes on changing t. The Defaults object is
        // shared by reference and outlives the threads, which are joined below.
        threads.emplace_back([&d, t] {
            for (int i = 0; i < 50; ++i) {
                d.setInteger(i, QString("t%1-%2").arg(t).arg(i));
                // Saves at 0, 10, 20, 30 and 40, so writes from one thread overlap with changes
                // made by the others.
                if (i % 10 == 0)
                    d.synchronize();
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // Runs after the joins, when no thread can add a change any more, and so covers keys set after
    // a thread's last save, such as 41 to 49.
    ASSERT_TRUE(d.synchronize());
    ASSERT_TRUE(kit::WriteQueue::settings().flush(10000)); // the write lands behind
    // Four threads with 50 keys each make 200, since the thread number keeps the names distinct. A
    // change lost between threads or in a merge would lower the count.
    EXPECT_EQ(Defaults(kDomain).persistentDomain().size(), 200);
}
