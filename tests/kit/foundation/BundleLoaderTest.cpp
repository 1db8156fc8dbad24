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

namespace {

class BundleLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit::Bundle::setBuiltInPlugInsFolderForTesting(QStringLiteral(QUILLMARK_TEST_PLUGINS_DIR));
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
    ASSERT_FALSE(logged_.isEmpty());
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
    EXPECT_TRUE(bundle->isLoaded());
    EXPECT_EQ(kit::Bundle::builtInPlugIn(QStringLiteral("TwoClassBundle.bundle")), bundle);
    EXPECT_EQ(bundle->classNames(), (QStringList{"QMFirst", "QMSecond"}));
    ASSERT_NE(bundle->principalClass(), nullptr);
    EXPECT_EQ(bundle->principalClass()->name(), QStringLiteral("QMFirst"));
    ASSERT_NE(bundle->classNamed(QStringLiteral("QMSecond")), nullptr);
    EXPECT_EQ(bundle->classNamed(QStringLiteral("QMThird")), nullptr);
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
    kit::NotificationCenter::defaultCenter().addObserver(
        &observer, [&](const kit::Notification& n) { calls << n.userInfo.value("call").toString(); },
        QStringLiteral("QMTestPaneCall"));
    pane->initWithBundle(bundle);
    ASSERT_NE(pane->loadMainView(), nullptr);
    EXPECT_EQ(pane->mainView()->height(), 300);
    kit::NotificationCenter::defaultCenter().removeObserver(&observer);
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
    ASSERT_TRUE(qmtest::writeFile(
        plugIns.filePath("Climbing.bundle/Info.plist"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
        "<key>CFBundleExecutable</key><string>../../x/libTallTestPane.so</string></dict></plist>"));
    // A library that is a link out of its bundle.
    ASSERT_TRUE(QDir().mkpath(plugIns.filePath("LinkedLib.bundle")));
    ASSERT_TRUE(QFile::copy(real + "/Info.plist", plugIns.filePath("LinkedLib.bundle/Info.plist")));
    ASSERT_TRUE(QFile::link(real + "/libTallTestPane.so", plugIns.filePath("LinkedLib.bundle/libTallTestPane.so")));
    kit::Bundle::setBuiltInPlugInsFolderForTesting(plugIns.path());
    EXPECT_EQ(kit::Bundle::builtInPlugIn(QStringLiteral("Linked")), nullptr);
    EXPECT_EQ(kit::Bundle::builtInPlugIn(QStringLiteral("Climbing")), nullptr);
    EXPECT_EQ(kit::Bundle::builtInPlugIn(QStringLiteral("LinkedLib")), nullptr);
    EXPECT_GE(logged_.size(), 3);
}

} // namespace
