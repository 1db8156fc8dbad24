// Loading plug-in bundles: names and paths checked, libraries without the
// class table refused, each bundle loaded once, objects made from the table.
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/PreferencePane.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Points the built-in plug-ins lookup at the test bundles and collects log lines, so a test can
// check both a refusal and the report of it. Both settings are process-wide, hence the reset in
// TearDown.
class BundleLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit::Bundle::setBuiltInPlugInsFolderForTesting(QStringLiteral(QUILLMARK_TEST_PLUGINS_DIR));
        // The sink captures this fixture, so it must be taken out again before the fixture is
        // destroyed; the sink it replaces is kept for that.
        previousSink_ = kit::setLogSink([this](const QString& line) { logged_ << line; });
    }
    void TearDown() override
    {
        kit::setLogSink(previousSink_);
        kit::Bundle::setBuiltInPlugInsFolderForTesting({});
    }
    QStringList logged_;
    kit::LogSink previousSink_;
};

TEST_F(BundleLoaderTest, RefusesNamesThatAreNoPlainFileName)
{
    // The names cover an empty name, a parent folder, separators, an absolute path, a leading dot,
    // a colon, and a suffix with nothing in front. TallTestPane itself loads under its plain name
    // in a later test.
    for (const char* name : {"", "..", "../TallTestPane", "a/TallTestPane", "/TallTestPane", ".bundle",
                             ".TallTestPane", "Tall:TestPane"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(kit::Bundle::builtInPlugIn(QString::fromUtf8(name)), nullptr);
    }
    EXPECT_FALSE(logged_.isEmpty());
}

TEST_F(BundleLoaderTest, RefusesALibraryWithoutTheEntry)
{
    EXPECT_EQ(kit::Bundle::builtInPlugIn(QStringLiteral("NoEntryBundle.bundle")), nullptr);
    // Stops the test here when nothing was logged, because last() must not be called on an empty
    // list.
    ASSERT_FALSE(logged_.isEmpty());
    // A null result alone would not tell this refusal from a bundle that is missing, so the reason
    // in the log is checked as well.
    EXPECT_TRUE(logged_.last().contains(QStringLiteral("no class table"))) << logged_.last().toStdString();
}

TEST_F(BundleLoaderTest, MissingBundleGivesNone)
{
    EXPECT_EQ(kit::Bundle::builtInPlugIn(QStringLiteral("NotThere.bundle")), nullptr);
    EXPECT_FALSE(logged_.isEmpty());
}

TEST_F(BundleLoaderTest, LoadsOnceAndAnswersTheClasses)
{
    std::shared_ptr<kit::Bundle> bundle = kit::Bundle::builtInPlugIn(QStringLiteral("TwoClassBundle"));
    ASSERT_NE(bundle, nullptr);
    // builtInPlugIn finds and loads in one step, unlike bundleWithPath, which leaves load() to the
    // caller.
    EXPECT_TRUE(bundle->isLoaded());
    // Comparing the shared pointers compares addresses: the name with its suffix must lead to the
    // very object loaded without it, not to a second copy.
    EXPECT_EQ(kit::Bundle::builtInPlugIn(QStringLiteral("TwoClassBundle.bundle")), bundle);
    EXPECT_EQ(bundle->classNames(), (QStringList{"QMFirst", "QMSecond"}));
    ASSERT_NE(bundle->principalClass(), nullptr);
    EXPECT_EQ(bundle->principalClass()->name(), QStringLiteral("QMFirst"));
    ASSERT_NE(bundle->classNamed(QStringLiteral("QMSecond")), nullptr);
    EXPECT_EQ(bundle->classNamed(QStringLiteral("QMThird")), nullptr);
    // The result is compared with null and dropped, so the object made from the table lives only
    // for this statement.
    EXPECT_NE(bundle->classNamed(QStringLiteral("QMSecond"))->make(), nullptr);
    // Not a pane: the typed factory answers none.
    EXPECT_EQ(bundle->principalClass()->makeAs<kit::PreferencePane>(), nullptr);
}

TEST_F(BundleLoaderTest, ObjectsOfABundleShareTheApplicationsKit)
{
    std::shared_ptr<kit::Bundle> bundle = kit::Bundle::builtInPlugIn(QStringLiteral("TallTestPane"));
    ASSERT_NE(bundle, nullptr);
    ASSERT_NE(bundle->principalClass(), nullptr);
    EXPECT_EQ(bundle->principalClass()->name(), QStringLiteral("QMTestPane"));
    std::unique_ptr<kit::PreferencePane> pane = bundle->principalClass()->makeAs<kit::PreferencePane>();
    ASSERT_NE(pane, nullptr);
    QStringList calls;
    int observer = 0;
    // The address of a local serves as the observer's identity. The pane announces its calls
    // through the notification center, and they arrive here only if the loaded library and the
    // test use the same center; with a second copy of the kit the list would stay empty.
    kit::NotificationCenter::defaultCenter().addObserver(
        &observer, [&](const kit::Notification& n) { calls << n.userInfo.value("call").toString(); },
        QStringLiteral("QMTestPaneCall"));
    pane->initWithBundle(bundle);
    ASSERT_NE(pane->loadMainView(), nullptr);
    EXPECT_EQ(pane->mainView()->height(), 300);
    kit::NotificationCenter::defaultCenter().removeObserver(&observer);
    // Two calls are made above but three are expected: loadMainView itself triggers
    // mainViewDidLoad, after it has been entered.
    EXPECT_EQ(calls, (QStringList{"initWithBundle", "loadMainView", "mainViewDidLoad"}));
}

TEST_F(BundleLoaderTest, RefusesFoldersAndLibrariesLeadingOutside)
{
    QTemporaryDir plugIns, outside;
    ASSERT_TRUE(plugIns.isValid() && outside.isValid());
    const QString real = QStringLiteral(QUILLMARK_TEST_PLUGINS_DIR "/TallTestPane.bundle");
    // A bundle folder that is a link to a folder elsewhere.
    ASSERT_TRUE(QFile::link(real, plugIns.filePath("Linked.bundle")));
    // A bundle whose library name climbs out.
    ASSERT_TRUE(QDir().mkpath(plugIns.filePath("Climbing.bundle")));
    // From Climbing.bundle, ".." is the plug-ins folder and "../.." its parent, so the library
    // name points to a folder x beside the plug-ins folder.
    ASSERT_TRUE(qmtest::writeFile(
        plugIns.filePath("Climbing.bundle/Info.plist"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
        "<key>CFBundleExecutable</key><string>../../x/libTallTestPane.so</string></dict></plist>"));
    // A library that is a link out of its bundle.
    ASSERT_TRUE(QDir().mkpath(plugIns.filePath("LinkedLib.bundle")));
    // The information file is a true copy, which leaves the linked library as the one thing out of
    // order in this bundle.
    ASSERT_TRUE(QFile::copy(real + "/Info.plist", plugIns.filePath("LinkedLib.bundle/Info.plist")));
    ASSERT_TRUE(QFile::link(real + "/libTallTestPane.so", plugIns.filePath("LinkedLib.bundle/libTallTestPane.so")));
    // Replaces the folder chosen in SetUp for the rest of this test; TearDown clears it.
    kit::Bundle::setBuiltInPlugInsFolderForTesting(plugIns.path());
    EXPECT_EQ(kit::Bundle::builtInPlugIn(QStringLiteral("Linked")), nullptr);
    EXPECT_EQ(kit::Bundle::builtInPlugIn(QStringLiteral("Climbing")), nullptr);
    EXPECT_EQ(kit::Bundle::builtInPlugIn(QStringLiteral("LinkedLib")), nullptr);
    EXPECT_GE(logged_.size(), 3);
}

TEST_F(BundleLoaderTest, LoadsOnlyWhatNobodyElseCanChange)
{
    const QString real = QStringLiteral(QUILLMARK_TEST_PLUGINS_DIR "/TallTestPane.bundle");
    const QString library = QStringLiteral("/libTallTestPane.so");
    // One deviation from a good installation: the path it applies to, the mode bits added there,
    // the owner given to it, and whether the bundle may still load.
    struct Case {
        const char* label;
        // Relative to the plug-ins folder: "" is the folder itself.
        QString path;
        mode_t addMode;
        uid_t owner; // 0: unchanged
        bool loads;
    };
    const uid_t stranger = 54321;
    const std::vector<Case> cases = {
        {"as installed", "Shelf/Tall.bundle", 0, 0, true},
        {"library writable by others", "Shelf/Tall.bundle" + library, S_IWOTH, 0, false},
        {"library writable by the group", "Shelf/Tall.bundle" + library, S_IWGRP, 0, false},
        {"bundle folder writable by the group", "Shelf/Tall.bundle", S_IWGRP, 0, false},
        {"folder between writable by others", "Shelf", S_IWOTH | S_IXOTH, 0, false},
        {"plug-ins folder writable by the group", "", S_IWGRP | S_IXGRP, 0, false},
        {"library of another user", "Shelf/Tall.bundle" + library, 0, stranger, false},
        {"bundle folder of another user", "Shelf/Tall.bundle", 0, stranger, false},
        // Above the plug-ins folder every folder up to the root counts, as
        // ssh checks the folders above its files; a sticky one (as /tmp)
        // lets nobody replace what is not theirs.
        {"parent folder open to all", "..", S_IWGRP | S_IWOTH | S_IXOTH, 0, false},
        {"parent folder writable by the group", "..", S_IWGRP, 0, false},
        {"parent folder open to all but sticky", "..", S_ISVTX | S_IWGRP | S_IWOTH | S_IXOTH, 0, true},
        {"folder two up open to all", "../..", S_IWOTH | S_IXOTH, 0, false},
        {"parent folder of another user", "..", 0, stranger, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh tree for each case keeps the mode or owner changed by one case from affecting
        // the next.
        QTemporaryDir base;
        ASSERT_TRUE(base.isValid());
        // An installed tree: <prefix>/lib/quillmark/<plug-ins>.
        QDir plugIns(base.filePath("prefix/lib/quillmark"));
        const QString bundle = plugIns.filePath("Shelf/Tall.bundle");
        ASSERT_TRUE(QDir().mkpath(bundle));
        ASSERT_TRUE(QFile::copy(real + "/Info.plist", bundle + "/Info.plist"));
        ASSERT_TRUE(QFile::copy(real + library, bundle + library));
        // Sets the modes outright, because mkpath depends on the umask: with 002 the folders would
        // come out as 0775, writable by the group, and the "as installed" case would be refused.
        for (const QString& path : {base.filePath("prefix"), base.filePath("prefix/lib"), plugIns.path(),
                                    plugIns.filePath("Shelf"), bundle})
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(bundle + library).constData(), 0755), 0);
        // Resolves the case's path against prefix/lib/quillmark: ".." becomes prefix/lib and
        // "../.." becomes prefix. The cleaned form is needed again below, where the log line must
        // name this path.
        const QByteArray target =
            QFile::encodeName(QDir::cleanPath(c.path.isEmpty() ? plugIns.path() : plugIns.filePath(c.path)));
        struct stat st {};
        ASSERT_EQ(::stat(target.constData(), &st), 0);
        // The mask drops the file type and keeps the permission, set-id and sticky bits. A folder
        // at 0755 with S_IWOTH added becomes 0757.
        ASSERT_EQ(::chmod(target.constData(), (st.st_mode & 07777) | c.addMode), 0);
        if (c.owner != 0 && ::chown(target.constData(), c.owner, uid_t(-1)) != 0) {
            // Only root can give a file away.
            continue;
        }
        // Drops lines from earlier cases, so that the count below belongs to this load alone.
        logged_.clear();
        // The bundle lies a folder below the plug-ins folder: the climb up
        // to it is checked too.
        kit::Bundle::setBuiltInPlugInsFolderForTesting(plugIns.path());
        // Making the bundle object succeeds even for a tree that will be refused; the ownership
        // and mode checks decide the result of load().
        auto loaded = kit::Bundle::bundleWithPath(bundle);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->load(), c.loads);
        if (!c.loads) {
            ASSERT_EQ(logged_.size(), 1) << logged_.join('\n').toStdString();
            // The message must name the item that was changed, not simply the bundle: for "../.."
            // that is the prefix folder.
            EXPECT_TRUE(logged_.front().startsWith(QStringLiteral("Refused plug-in ") + QString::fromLocal8Bit(target)));
        }
    }
}

} // namespace
