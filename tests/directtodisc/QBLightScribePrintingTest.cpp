#include "DiscFixture.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "support/ChildCase.h"
#include "printing/QBLightScribePrinting.h"

#include <QDir>
#include <QElapsedTimer>
#include <optional>

using namespace qmtest;

namespace {

class BridgeTest : public DiscTest {
protected:
    void TearDown() override
    {
        QBLightScribePrinting::setDriveTestTimeoutForTesting(0);
        DiscTest::TearDown();
    }
    using Drives = QBLightScribePrinting::Drives;
    // Asks for drives; the answer lands in `out` (none until it comes).
    static void ask(QBLightScribePrinting& bridge, QWidget* window, std::optional<Drives>& out)
    {
        bridge.isPrintingEnabled(window, [&out](Drives d) { out = d; });
    }
    static std::optional<Drives> answerOf(QBLightScribePrinting& bridge, QWidget* window)
    {
        std::optional<Drives> answer;
        ask(bridge, window, answer);
        waitUntil([&] { return answer.has_value(); }, 10000);
        return answer;
    }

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
        EXPECT_EQ(answerOf(*bridge, &window), Drives::Found);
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
    EXPECT_EQ(answerOf(*bridge, &window), Drives::None);
}

// The drives are listed on a worker: the caller goes on at once, and asks
// made while a test runs share its one call into the library.
TEST_F(BridgeTest, AsksWhileATestRunsShareItsAnswer)
{
    std::unique_ptr<QBLightScribePrinting> bridge = QBLightScribePrinting::make();
    ASSERT_NE(bridge, nullptr);
    QWidget window;
    sim().holdCall("LS_DiscPrintMgr_EnumDiscPrinters");
    std::optional<Drives> first, second;
    ask(*bridge, &window, first);
    ASSERT_EQ(sim().waitHeld(5000), 1);
    ask(*bridge, &window, second);
    QCoreApplication::processEvents();
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    sim().release();
    ASSERT_TRUE(waitUntil([&] { return first && second; }));
    EXPECT_EQ(*first, Drives::Found);
    EXPECT_EQ(*second, Drives::Found);
    EXPECT_EQ(sim().calls("LS_DiscPrintMgr_EnumDiscPrinters"), 1);
}

// A library that hangs while listing drives never holds up the main thread:
// past the time-out it counts as not answering, later asks answer so at once
// without another call, and the bridge's end leaves the call running without
// the library's last call, for the process to end without unwinding.
TEST_F(BridgeTest, AHangingLibraryAnswersNoAnswerAndIsLeftRunningAtTheEnd)
{
    script({{"drives", QJsonArray{drive("A")}}, {"hang", "LS_DiscPrintMgr_EnumDiscPrinters"}});
    QBLightScribePrinting::setDriveTestTimeoutForTesting(300);
    const int leftBefore = QBLightScribePrinting::libraryCallsLeftRunning();
    std::unique_ptr<QBLightScribePrinting> bridge = QBLightScribePrinting::make();
    ASSERT_NE(bridge, nullptr);
    QWidget window;
    std::optional<Drives> answer;
    ask(*bridge, &window, answer);
    ASSERT_TRUE(waitUntil([&] { return sim().counter("hanging") == 1; }));
    EXPECT_FALSE(answer);
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, Drives::NoAnswer);
    EXPECT_EQ(sim().counter("hanging"), 1);

    std::optional<Drives> again;
    ask(*bridge, &window, again);
    EXPECT_EQ(again, Drives::NoAnswer);
    EXPECT_EQ(sim().calls("LS_DiscPrintMgr_EnumDiscPrinters"), 1);

    QElapsedTimer clock;
    clock.start();
    bridge.reset();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(sim().calls("LS_LastChanceCleanup"), 0);
    EXPECT_EQ(QBLightScribePrinting::libraryCallsLeftRunning(), leftBefore + 1);
    sim().release();
    EXPECT_TRUE(waitUntil([&] { return QBLightScribePrinting::libraryCallsLeftRunning() == leftBefore; }));
}

// A library that answers after the time-out is asked anew by the next test.
TEST_F(BridgeTest, ALateAnswerLetsTheNextTestAskAgain)
{
    script({{"drives", QJsonArray{drive("A")}}, {"hang", "LS_DiscPrintMgr_EnumDiscPrinters"}});
    QBLightScribePrinting::setDriveTestTimeoutForTesting(200);
    std::unique_ptr<QBLightScribePrinting> bridge = QBLightScribePrinting::make();
    ASSERT_NE(bridge, nullptr);
    QWidget window;
    EXPECT_EQ(answerOf(*bridge, &window), Drives::NoAnswer);
    sim().release();
    ASSERT_TRUE(waitUntil([&] { return sim().calls("LS_DiscPrintMgr_Destroy") == 1; }));
    EXPECT_TRUE(waitUntil([&] {
        std::optional<Drives> d;
        ask(*bridge, &window, d);
        return waitUntil([&] { return d.has_value(); }) && *d == Drives::Found;
    }));
    expectBalanced();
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
