/*
 * Runs the diagnostics panel against the simulated library: a sheet that lists the drives, reads
 * the chosen one on a worker and fills its fields on the main thread. The tests steer it by
 * loading a script, opening the sheet through QBLightScribe and waiting for the count of finished
 * reads, then compare the fields, the simulator's call log and the notifications posted. The panel
 * is reached through a static accessor, so each test has to close it and let its workers finish
 * before the window and the library's script go away.
 */
#include "DiscFixture.h"

#include "kit/foundation/MainThread.h"
#include "kit/foundation/NotificationCenter.h"
#include "plugins/directtodisc/QBLightScribeDiagnosticsPanel.h"
#include "printing/QBLightScribePrinting.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QWindow>
#include <QLabel>
#include <chrono>
#include <thread>

using namespace qmtest;

namespace {

class DiagnosticsTest : public DiscTest {
protected:
    void SetUp() override
    {
        DiscTest::SetUp();
        // Each case is a run of its own: its first drive is announced.
        QBLightScribeDiagnosticsPanel::resetAnnouncementForTesting();
        window_ = std::make_unique<QWidget>();
        window_->resize(500, 400);
        window_->show();
        // Registered with the fixture as observer, so TearDown must remove it before the object is
        // destroyed.
        kit::NotificationCenter::defaultCenter().addObserver(
            this,
            [this](const kit::Notification&) {
                ++posts_;
                // Adds 1 when the notification arrives off the main thread, which the tests expect
                // never to happen.
                offMainPosts_ += !kit::isMainThread();
            },
            QString::fromLatin1(kLightScribeDriveConnected));
    }
    void TearDown() override
    {
        kit::NotificationCenter::defaultCenter().removeObserver(this);
        if (auto* p = QBLightScribeDiagnosticsPanel::panel(); p && kit::Sheet::isSheet(p))
            p->ok();
        // No drive read may outlive the test's library and window.
        if (auto* p = QBLightScribeDiagnosticsPanel::panel())
            EXPECT_TRUE(p->waitForWorkers(20000));
        // The window goes after the sheet is closed and the workers have ended.
        window_.reset();
        DiscTest::TearDown();
    }
    QBLightScribeDiagnosticsPanel* open()
    {
        ls_.diagnostics(window_.get());
        // Asked for after diagnostics() has run, so that the panel that call shows is the one
        // returned.
        return QBLightScribeDiagnosticsPanel::panel();
    }
    // Opens the sheet and waits for the first drive's read.
    QBLightScribeDiagnosticsPanel* openAndRead(int reads = 1)
    {
        QBLightScribeDiagnosticsPanel* p = open();
        // The count carries on from one opening to the next, so a test that opens the panel a
        // second time waits for 2.
        EXPECT_TRUE(waitUntil([&] { return p->readsDone() >= reads; }));
        return p;
    }

    QBLightScribe ls_;
    std::unique_ptr<QWidget> window_;
    int posts_ = 0;
    int offMainPosts_ = 0;
};

TEST_F(DiagnosticsTest, ListsDrivesAndShowsTheFirst)
{
    // The drives differ in vendor and media version, so the fields show which of them was read.
    script({{"drives", QJsonArray{drive("A"), drive("B", {{"vendor", "Other"}, {"mediaVersion", 7}})}}});
    QBLightScribeDiagnosticsPanel* p = openAndRead();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->drivePopupButton()->count(), 2);
    EXPECT_EQ(p->manufacturerField()->text(), "Simco");
    EXPECT_EQ(p->modelField()->text(), "Etch 52x");
    EXPECT_EQ(p->mediaVersionField()->text(), "3");
    EXPECT_TRUE(p->okButton()->isEnabled());
    EXPECT_EQ(QBLightScribeDiagnosticsPanel::offMainThreadChanges(), 0);
    expectBalanced();
}

TEST_F(DiagnosticsTest, AnnouncesDrivesOnceOnTheMainThread)
{
    QBLightScribeDiagnosticsPanel* p = openAndRead();
    ASSERT_TRUE(waitUntil([&] { return posts_ == 1; }));
    p->ok();
    // Waiting for the second read gives a repeated announcement time to arrive before the count is
    // checked.
    openAndRead(2);
    EXPECT_EQ(posts_, 1);
    EXPECT_EQ(offMainPosts_, 0);
}

TEST_F(DiagnosticsTest, NoDriveThenConnectAndReopenAnnounces)
{
    script({{"drives", QJsonArray{}}});
    QBLightScribeDiagnosticsPanel* p = open();
    // Without drives there is no read to wait for, so the end of the listing is taken from the log
    // instead.
    ASSERT_TRUE(waitUntil([&] { return sim().calls("LS_DiscPrintMgr_Destroy") == 1; }));
    // Delivers what is already queued for the main thread, so the checks below see its effect.
    QCoreApplication::processEvents();
    EXPECT_EQ(p->drivePopupButton()->count(), 0);
    EXPECT_EQ(posts_, 0);
    p->ok();
    script({{"drives", QJsonArray{drive("A")}}});
    openAndRead();
    // An opening that finds no drive does not use up the one announcement.
    EXPECT_TRUE(waitUntil([&] { return posts_ == 1; }));
}

TEST_F(DiagnosticsTest, EmptyDriveShowsTheTextWithoutADialog)
{
    script({{"drives", QJsonArray{drive("A", {{"disc", false}})}}});
    QBLightScribeDiagnosticsPanel* p = openAndRead();
    EXPECT_EQ(p->mediaVersionField()->text(), QBLightScribe::localized("LS_E_0x1012"));
    // Gives a dialog the chance to appear before the test asserts that there is none.
    QCoreApplication::processEvents();
    EXPECT_EQ(alertOn(p), nullptr);
    EXPECT_EQ(ls_.lastError(), LS_OK);
}

TEST_F(DiagnosticsTest, AnUpdateClassErrorBringsTheDialogOnTheSheet)
{
    script({{"drives", QJsonArray{drive("A", {{"mediaError", 558}})}}});
    QBLightScribeDiagnosticsPanel* p = openAndRead();
    ASSERT_TRUE(waitUntil([&] { return alertOn(p) != nullptr; }));
    EXPECT_EQ(buttonTitles(alertOn(p)), QStringList{"Cancel"});
    // Ends the alert here, so that the panel is free of it when TearDown closes the panel.
    kit::Sheet::endSheet(alertOn(p), 1);
}

TEST_F(DiagnosticsTest, TwoQuickChangesAreReadInOrderAndTheSecondWins)
{
    script({{"drives", QJsonArray{drive("A"), drive("B", {{"vendor", "Bvendor"}}), drive("C", {{"vendor", "Cvendor"}})}}});
    QBLightScribeDiagnosticsPanel* p = openAndRead();
    // Drops the calls of the opening read, so the counts below cover just the two changes.
    sim().clearLog();
    sim().holdCall("LS_DiscPrinter_GetPrinterVendorName");
    p->drivePopupButton()->setCurrentIndex(1);
    p->changedDrive();
    // Drive B's read is now stopped inside the library, so the change to C surely comes while it
    // is running.
    ASSERT_TRUE(waitUntil([&] { return sim().waitHeld(0) == 1; }));
    p->drivePopupButton()->setCurrentIndex(2);
    p->changedDrive();
    sim().release();
    // One read from the opening plus one for each change makes 3.
    ASSERT_TRUE(waitUntil([&] { return p->readsDone() >= 3; }));
    EXPECT_EQ(p->manufacturerField()->text(), "Cvendor");
    // The second read started only after the first ended.
    const QStringList log = sim().log();
    const int firstEnd = log.indexOf("LS_DiscPrinter_GetPrinterVendorName");
    EXPECT_GE(log.indexOf("LS_DiscPrintMgr_Destroy", firstEnd), 0);
    // Both reads ran; the first was neither dropped nor repeated.
    EXPECT_EQ(log.count("LS_DiscPrinter_GetPrinterVendorName"), 2);
    EXPECT_EQ(QBLightScribeDiagnosticsPanel::offMainThreadChanges(), 0);
    expectBalanced();
}

// Escape and the window's close button end the panel as OK does: the next
// opening lists the drives anew. Each opening sits over its window.
class DiagnosticsDismissalTest : public DiagnosticsTest, public ::testing::WithParamInterface<bool> {
protected:
    void dismiss(QWidget* panel)
    {
        // The parameter picks the way out: true sends Escape, false a close event. sendEvent
        // delivers at once, so the results can be checked straight after the call.
        if (GetParam()) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(panel, &press);
        } else {
            QCloseEvent close;
            QCoreApplication::sendEvent(panel, &close);
        }
    }
    void expectOverTheWindow(QWidget* panel)
    {
        // The native handle is needed for the check of the transient parent, so its absence ends
        // the helper here.
        ASSERT_TRUE(panel->windowHandle());
        EXPECT_EQ(panel->windowHandle()->transientParent(), window_->windowHandle());
        const QRect w = window_->geometry();
        const QRect p = panel->geometry();
        // Two pixels of tolerance cover rounding when the widths differ by an odd number.
        EXPECT_NEAR(p.center().x(), w.center().x(), 2) << p.x() << "," << p.y();
        EXPECT_GE(p.top(), w.top());
        EXPECT_LT(p.top(), w.bottom());
    }
};

TEST_P(DiagnosticsDismissalTest, TheNextOpeningListsTheDrivesAgain)
{
    window_->move(300, 200);
    QBLightScribeDiagnosticsPanel* p = openAndRead();
    expectOverTheWindow(p);
    EXPECT_EQ(p->drivePopupButton()->count(), 1);
    dismiss(p);
    EXPECT_FALSE(kit::Sheet::isSheet(p));
    EXPECT_FALSE(p->isVisible());
    // Dismissing empties the list and the fields, so what appears later must come from the new
    // opening.
    EXPECT_EQ(p->drivePopupButton()->count(), 0);
    EXPECT_TRUE(p->manufacturerField()->text().isEmpty());

    script({{"drives", QJsonArray{drive("A"), drive("B", {{"vendor", "Bvendor"}})}}});
    open();
    // Both conditions are needed: the list shows that the drives were found again, the count that
    // the first one's read has finished too.
    ASSERT_TRUE(waitUntil([&] { return p->drivePopupButton()->count() == 2 && p->readsDone() >= 2; }));
    EXPECT_EQ(p->manufacturerField()->text(), "Simco");
    expectOverTheWindow(p);
}

INSTANTIATE_TEST_SUITE_P(EscapeAndClose, DiagnosticsDismissalTest, ::testing::Bool());

// The clean-up at quit lets a drive read still running end before the
// library's last call, and keeps the main thread turning meanwhile, since
// the read hands its fields to it.
TEST_F(DiagnosticsTest, CleanUpWaitsForADriveReadStillRunning)
{
    QBLightScribeDiagnosticsPanel* p = openAndRead();
    // Taken as a base, so the check after the clean-up counts exactly one more read.
    const int before = p->readsDone();
    sim().clearLog();
    sim().holdCall("LS_DiscPrinter_GetPrinterVendorName");
    p->changedDrive();
    ASSERT_TRUE(waitUntil([&] { return sim().waitHeld(0) == 1; }));
    // The release has to come from another thread, because cleanUp() occupies this one until the
    // read has ended.
    std::thread releaser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        sim().release();
    });
    EXPECT_TRUE(ls_.cleanUp());
    releaser.join();
    // Checked without waiting: the read must be complete by the time cleanUp() returns.
    EXPECT_EQ(p->readsDone(), before + 1);
    EXPECT_EQ(p->manufacturerField()->text(), "Simco");
    const QStringList log = sim().log();
    // Also fails if the last call was never made, since indexOf then gives -1.
    EXPECT_GT(log.indexOf("LS_LastChanceCleanup"), log.lastIndexOf("LS_DiscPrintMgr_Destroy"));
    EXPECT_EQ(QBLightScribeDiagnosticsPanel::offMainThreadChanges(), 0);
}

} // namespace
