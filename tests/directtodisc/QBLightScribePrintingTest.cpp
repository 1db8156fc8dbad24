#include "DiscFixture.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "support/ChildCase.h"
#include "printing/QBLightScribePrinting.h"

#include <QDir>

using namespace qmtest;

namespace {

class BridgeTest : public DiscTest {
protected:
    static QString bundleLibrary()
    {
        return kit::Bundle::builtInPlugInsFolder() + "/Etchwork.bundle/libEtchwork.so";
    }
    static bool bundleLoaded()
    {
        void* h = ::dlopen(QFile::encodeName(bundleLibrary()).constData(), RTLD_NOW | RTLD_NOLOAD);
        if (h)
            ::dlclose(h);
        return h != nullptr;
    }
};

// The library and the bundle, once loaded, stay loaded for the process, and
// the bridge binds the bundle once: what a process that has loaded neither
// does is shown by a child process of its own (BridgeFirstLoad), which the
// cases below start.
class BridgeFirstLoad : public BridgeTest {
protected:
    void SetUp() override
    {
        if (qmtest::childFolder().isEmpty())
            GTEST_SKIP() << "runs as the child of the BridgeTest case of the same name";
        BridgeTest::SetUp();
    }
};

void runFirstLoadChild(const char* name)
{
    TempTree tree;
    ChildCase child(QStringLiteral("BridgeFirstLoad.") + QString::fromLatin1(name), tree.root());
    ASSERT_TRUE(child.waitForExit(60000));
    EXPECT_EQ(child.exitStatus(), 0) << child.output().toStdString();
    EXPECT_TRUE(child.output().contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output().toStdString();
}

TEST_F(BridgeTest, WithoutTheLibraryFileTheBundleIsNeverLoaded)
{
    runFirstLoadChild("WithoutTheLibraryFileTheBundleIsNeverLoaded");
}

TEST_F(BridgeTest, ALibraryLackingACallGivesNoBridge)
{
    runFirstLoadChild("ALibraryLackingACallGivesNoBridge");
}

TEST_F(BridgeTest, ABrokenBundleIsTriedOnce)
{
    runFirstLoadChild("ABrokenBundleIsTriedOnce");
}

TEST_F(BridgeTest, BindsThePlugInAndCleansUpOnce)
{
    ASSERT_TRUE(QFile::exists(bundleLibrary()));
    {
        std::unique_ptr<QBLightScribePrinting> bridge = QBLightScribePrinting::make();
        ASSERT_NE(bridge, nullptr);
        QWidget window;
        EXPECT_TRUE(bridge->isPrintingEnabled(&window));
        EXPECT_EQ(sim().calls("LS_LastChanceCleanup"), 0);
    }
    EXPECT_EQ(sim().calls("LS_LastChanceCleanup"), 1);
    expectBalanced();
}

TEST_F(BridgeTest, NoDrivesMeansNotEnabled)
{
    script({{"drives", QJsonArray{}}});
    std::unique_ptr<QBLightScribePrinting> bridge = QBLightScribePrinting::make();
    ASSERT_NE(bridge, nullptr);
    QWidget window;
    EXPECT_FALSE(bridge->isPrintingEnabled(&window));
}

TEST_F(BridgeFirstLoad, WithoutTheLibraryFileTheBundleIsNeverLoaded)
{
    qputenv(kLSLibraryEnvironmentVariable, QFile::encodeName(dir_.filePath("missing.so")));
    EXPECT_FALSE(QBLightScribePrinting::isLightScribeLibraryAvailable());
    EXPECT_EQ(QBLightScribePrinting::make(), nullptr);
    EXPECT_EQ(QBLightScribePrinting::Etchwork(), nullptr);
    EXPECT_FALSE(bundleLoaded());
}

TEST_F(BridgeFirstLoad, ALibraryLackingACallGivesNoBridge)
{
    // A real library, but not the direct-to-disc one.
    qputenv(kLSLibraryEnvironmentVariable, QByteArray(QUILLMARK_KIT_LIBRARY));
    QStringList lines;
    kit::setLogSink([&](const QString& line) { lines << line; });
    EXPECT_EQ(QBLightScribePrinting::make(), nullptr);
    EXPECT_EQ(QBLightScribePrinting::make(), nullptr);
    kit::setLogSink({});
    EXPECT_EQ(lines.filter("lacks LS_DiscPrintMgr_Create").size(), 1);
}

TEST_F(BridgeFirstLoad, ABrokenBundleIsTriedOnce)
{
    const QString folder = dir_.filePath("PlugIns");
    ASSERT_TRUE(writeFile(folder + "/Etchwork.bundle/Info.plist",
                          "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
                          "<string>libEtchwork.so</string></dict></plist>"));
    ASSERT_TRUE(writeFile(folder + "/Etchwork.bundle/libEtchwork.so", "not a library"));
    QFile::setPermissions(folder + "/Etchwork.bundle/libEtchwork.so", QFile::ReadOwner | QFile::WriteOwner);
    kit::Bundle::setBuiltInPlugInsFolderForTesting(folder);
    QStringList lines;
    kit::setLogSink([&](const QString& line) { lines << line; });
    EXPECT_EQ(QBLightScribePrinting::make(), nullptr);
    const int after = int(lines.size());
    EXPECT_GE(after, 1);
    EXPECT_EQ(QBLightScribePrinting::make(), nullptr);
    kit::setLogSink({});
    EXPECT_EQ(lines.size(), after);
    kit::Bundle::setBuiltInPlugInsFolderForTesting({});
}

} // namespace
