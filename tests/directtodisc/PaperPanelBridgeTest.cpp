// The Paper panel over the real bridge: the built bundle bound to the
// simulated library, so the drive test, the plug-in's notification and the
// panel's answer to it run as they do in the application.
#include "../printing/PaperPanelFixture.h"
#include "DiscFixture.h"

#include "kit/foundation/MainThread.h"
#include "kit/foundation/NotificationCenter.h"
#include "common/QBLocalizedString.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

using namespace qmtest;

namespace {

// Notes on which thread a widget's enabled state changed.
class EnableWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange && static_cast<QWidget*>(watched)->isEnabled()) {
            ++enabled;
            if (QThread::currentThread() != qApp->thread())
                ++offMain;
        }
        return false;
    }
    std::atomic<int> enabled{0};
    std::atomic<int> offMain{0};
};

class PaperPanelBridgeTest : public PaperPanelTest {
protected:
    void SetUp() override
    {
        PaperPanelTest::SetUp();
        ASSERT_TRUE(dir_.isValid());
        qputenv(kLSLibraryEnvironmentVariable, QByteArray(QUILLMARK_LS_SIMULATOR));
        ASSERT_NE(Simulator::get().load, nullptr);
        script(QJsonObject{{"drives", QJsonArray{}}});
        catalogue({panelPaper("Z1", "Zeta Labels", "Quinvale/ZARVO", QString()),
                   panelPaper("L1", "LightScribe Title Label", "LightScribe", prop("directtodisc", "true"))},
                  QStringList{"Zeta Labels", "LightScribe Title Label"}, "Zeta Labels");
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w))
                w->close();
        // The bridge's clean-up waits for the drive reads still running, which
        // use the library, so the library goes last.
        PaperPanelTest::TearDown();
        Simulator::get().release();
        QBLightScribePrinting::setDriveTestTimeoutForTesting(0);
    }
    void script(const QJsonObject& o)
    {
        const QString path = dir_.filePath("script.json");
        ASSERT_TRUE(writeFile(path, QJsonDocument(o).toJson()));
        qputenv(LSSIM_SCRIPT_ENV, QFile::encodeName(path));
        ASSERT_EQ(Simulator::get().load(QFile::encodeName(path).constData()), 1);
    }
    kit::Alert* alert() const { return qobject_cast<kit::Alert*>(kit::Sheet::attachedSheet(window_.get())); }

    // Chooses the direct-to-disc paper with no drive: Print goes off and
    // the drive test ends in the "not available" sheet, which is closed.
    void chooseWithoutDrives()
    {
        panel_->labelDidChange(QStringLiteral("LightScribe Title Label"));
        EXPECT_FALSE(panel_->printButton()->isEnabled());
        ASSERT_TRUE(waitUntil([this] { return alert() != nullptr; }));
        EXPECT_EQ(alert()->messageText(), "LightScribe is not available");
        EXPECT_EQ(alert()->informativeText(), "No LightScribe drives found.");
        EXPECT_FALSE(panel_->printButton()->isEnabled());
        // The driver is there, so no download page.
        EXPECT_TRUE(opened_.isEmpty());
        alert()->buttonWithReturnCode(kit::NSAlertDefaultReturn)->click();
        ASSERT_TRUE(waitUntil([this] { return alert() == nullptr; }));
    }

    QTemporaryDir dir_;
};

TEST_F(PaperPanelBridgeTest, DrivesFoundByDiagnosticsEnablePrintOnTheMainThread)
{
    makePanel();
    ASSERT_NE(panel_->lightScribePrinting(), nullptr);
    ASSERT_NE(top("LightScribe"), nullptr);
    chooseWithoutDrives();

    // A drive is connected; the diagnostics window lists it and the plug-in
    // announces it, which turns Print on.
    script(QJsonObject{{"drives", QJsonArray{drive("A")}}});
    EnableWatcher watcher;
    panel_->printButton()->installEventFilter(&watcher);
    int posted = 0;
    QObject counter;
    kit::NotificationCenter::defaultCenter().addObserver(
        &counter, [&](const kit::Notification&) { ++posted; }, QString::fromLatin1(kLightScribeDriveConnected));
    panel_->lightScribeDiagnostics();
    ASSERT_TRUE(waitUntil([this] { return panel_->printButton()->isEnabled(); }));
    EXPECT_EQ(posted, 1);
    EXPECT_GE(watcher.enabled.load(), 1);
    EXPECT_EQ(watcher.offMain.load(), 0);
    EXPECT_EQ(alert(), nullptr);
    kit::NotificationCenter::defaultCenter().removeObserver(&counter);
}

// A library that hangs listing drives: choosing the disc paper and printing
// never hold up the main thread. Print stays off; past the time-out the
// library is reported as not answering, and Print asks it no more.
TEST_F(PaperPanelBridgeTest, AHangingLibraryNeverHoldsUpTheWindow)
{
    script(QJsonObject{{"drives", QJsonArray{drive("A")}}, {"hang", "LS_DiscPrintMgr_EnumDiscPrinters"}});
    QBLightScribePrinting::setDriveTestTimeoutForTesting(500);
    makePanel();
    // Should the main thread be caught in the library after all, the call is
    // let go after a while, so that the test fails rather than hangs.
    struct Watchdog {
        std::atomic<bool> done{false};
        std::thread thread{[this] {
            for (int i = 0; i < 100 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Simulator::get().release();
        }};
        ~Watchdog()
        {
            done = true;
            thread.join();
        }
    } watchdog;
    panel_->labelDidChange(QStringLiteral("LightScribe Title Label"));
    EXPECT_FALSE(panel_->printButton()->isEnabled());
    EXPECT_TRUE(waitUntil([this] { return alert() != nullptr; }));
    // The answer came while the call still hangs.
    EXPECT_EQ(Simulator::get().counter("hanging"), 1);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->messageText(), "LightScribe is not available");
    const QString noAnswer = QBLocalizedString(QStringLiteral("The LightScribe software does not answer."));
    EXPECT_EQ(alert()->informativeText(), noAnswer);
    EXPECT_FALSE(panel_->printButton()->isEnabled());
    alert()->buttonWithReturnCode(kit::NSAlertDefaultReturn)->click();
    ASSERT_TRUE(waitUntil([this] { return alert() == nullptr; }));

    // Print (the menu's, since the button is off) says the same at once.
    panel_->printLabels(kit::Sender());
    EXPECT_TRUE(waitUntil([this] { return alert() != nullptr; }));
    EXPECT_EQ(Simulator::get().calls("LS_DiscPrintMgr_EnumDiscPrinters"), 1);
    EXPECT_EQ(Simulator::get().counter("hanging"), 1);
}

TEST_F(PaperPanelBridgeTest, ANotificationFromAWorkerEnablesPrintOnTheMainThread)
{
    makePanel();
    chooseWithoutDrives();

    EnableWatcher watcher;
    panel_->printButton()->installEventFilter(&watcher);
    std::thread([] {
        kit::NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(kLightScribeDriveConnected),
                                                                  nullptr);
    }).join();
    ASSERT_TRUE(waitUntil([this] { return panel_->printButton()->isEnabled(); }));
    EXPECT_EQ(watcher.offMain.load(), 0);
}

} // namespace
