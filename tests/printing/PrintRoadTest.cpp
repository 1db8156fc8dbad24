/*
 * Follows a print from the Paper panel to a PDF file and reads the file back with Poppler. The
 * fixture sets up one paper and one printer that writes to a file; a test fills the first slot,
 * starts a print, answers the dialog if there is one, and then checks the result, the page size or
 * a pixel of the design. What the print is started from decides whether a dialog comes up. Prints
 * through the dialog finish after it is answered, so those tests wait for the last result before
 * they open the file.
 */
#include "PaperPanelFixture.h"

#include "kit/print/PageLayout.h"
#include "kit/ui/Sheet.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QTimer>
#include <poppler-qt6.h>

using namespace qmtest;

namespace {

const QString kZ = QStringLiteral("Quinvale/ZARVO");

// The output file is the evidence: it is absent at the start of each test and appears only when a
// job has really been printed.
class PrintRoadTest : public PaperPanelTest {
protected:
    void SetUp() override
    {
        PaperPanelTest::SetUp();
        file_ = tree_.path("out/labels.pdf");
        // The folder must exist before a job runs, since the printer writes straight to the path
        // inside it.
        QDir().mkpath(tree_.path("out"));
        backend_->addPdfFilePrinter("PDF", file_);
        kit::Defaults::standard();
        catalogue({panelPaper("Z1", "Zeta Labels", kZ, prop("buymore", "ZARVO:Z-1"))}, QStringList{"Zeta Labels"},
                  "Zeta Labels");
        // Chosen in the settings before the panel is made. The printer list arrives later, so the
        // wait below lasts until the controller has taken up this choice.
        kit::Defaults::standard()->setObject(QStringLiteral("PDF"), QLatin1String(WFPrintSelectedPrinterPrefKey));
        makePanel();
        ASSERT_TRUE(waitUntil([] { return WFPrintController::printController()->printer() == "PDF"; }));
        ASSERT_EQ(pagePaper(), "Zeta Labels");
    }
    void fillFirstSlot()
    {
        // The fixture keeps its own reference to the design for the whole test.
        design_ = designWith({"Disc"}, kit::Color::redColor());
        page_->labelViews()[0]->setDesignDocument(design_);
    }
    // Null when the file is missing, so a print that produced nothing shows up as a failed check,
    // not as a crash.
    std::unique_ptr<Poppler::Document> printed() const
    {
        QFile f(file_);
        if (!f.open(QIODevice::ReadOnly))
            return nullptr;
        return Poppler::Document::loadFromData(f.readAll());
    }
    // Whether the printed page shows the red design somewhere in the first slot.
    bool printedRed() const
    {
        auto doc = printed();
        if (!doc || doc->numPages() < 1)
            return false;
        // At 72 dpi one pixel is one PDF point. The sample lies 46.5 + 58.5 = 105 mm from the
        // left, the middle of the slot, and 41.5 mm from the top, 20 mm inside its upper edge. The
        // exact centre would fall into the hole of the disc.
        const QImage image = doc->page(0)->renderToImage(72, 72);
        // The first slot: 46.5 mm from the left, 21.5 mm from the top, 117 mm wide.
        const QColor c = image.pixelColor(int((46.5 + 58.5) * kMM), int((21.5 + 20) * kMM));
        // White paper is red 255 as well, so the low green value is what tells the design from a
        // blank page. The margins leave room for rendering differences.
        return c.red() > 200 && c.green() < 80;
    }
    // The keys that turn a print into outlines or a calibration page may sit in the shared print
    // info or in the paper's own, if it has one. Both must be free of them, or the next ordinary
    // print would come out wrong.
    bool noKeysLeft() const
    {
        const QVariantMap shared = WFPrintController::printController()->printInfo().dictionary();
        const auto& own = page_->printPaper()->printInfo();
        auto clean = [](const QVariantMap& d) {
            return !d.contains(WFPrintPaperOutlineLabels) && !d.contains(WFPrintPaperCalibrate);
        };
        return clean(shared) && (!own || clean(own->dictionary()));
    }
    // Null when no print panel is up for the window.
    QDialog* printPanel() const
    {
        return qobject_cast<QDialog*>(kit::print::PrintOperation::printPanelForWindow(window_.get()));
    }

    QString file_;
    std::shared_ptr<QBDesignDocument> design_;
};

TEST_F(PrintRoadTest, NoDesignShowsTheSheetAndPrintsNothing)
{
    panel_->printLabels(kit::Sender(static_cast<QObject*>(panel_->printButton())));
    QWidget* sheet = kit::Sheet::attachedSheet(window_.get());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(printPanel(), nullptr);
    // No operation was even started, which a missing file alone would not prove.
    EXPECT_EQ(panel_->printRuns(), 0);
    EXPECT_FALSE(QFile::exists(file_));
    kit::Sheet::endSheet(sheet, 1);
}

TEST_F(PrintRoadTest, ScriptPrintsOneJobWithoutAPanel)
{
    fillFirstSlot();
    // The sender is the application object, not a control in the panel, so no dialog appears. The
    // job is finished when the call returns, and the result is read without waiting.
    panel_->printLabels(kit::Sender(QCoreApplication::instance()));
    EXPECT_EQ(printPanel(), nullptr);
    EXPECT_EQ(panel_->printRuns(), 1);
    ASSERT_EQ(panel_->lastPrintResult(), kit::print::PrintOperation::Result::Printed);
    auto doc = printed();
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->numPages(), 1);
    // The width of A4: 210 mm / 25.4 * 72 = 595.3 points.
    EXPECT_NEAR(doc->page(0)->pageSizeF().width(), 595.3, 0.5);
    EXPECT_TRUE(printedRed());
}

TEST_F(PrintRoadTest, ButtonShowsAWindowModalPanelWhoseAcceptancePrints)
{
    fillFirstSlot();
    // The click returns while the dialog is still open, so the test can look at it and answer it
    // from the same function.
    panel_->printButton()->click();
    QDialog* dialog = printPanel();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(QFile::exists(file_));
    dialog->accept();
    ASSERT_TRUE(waitUntil([this] { return panel_->lastPrintResult().has_value(); }));
    EXPECT_EQ(panel_->lastPrintResult(), kit::print::PrintOperation::Result::Printed);
    EXPECT_TRUE(printedRed());
}

TEST_F(PrintRoadTest, CancellingThePanelPrintsNothing)
{
    fillFirstSlot();
    panel_->printButton()->click();
    QDialog* dialog = printPanel();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    ASSERT_TRUE(waitUntil([this] { return panel_->lastPrintResult().has_value(); }));
    // Cancelling is a result of its own. The optional is filled either way, which is why the wait
    // above ends.
    EXPECT_EQ(panel_->lastPrintResult(), kit::print::PrintOperation::Result::Cancelled);
    EXPECT_FALSE(QFile::exists(file_));
}

TEST_F(PrintRoadTest, OutlineKeyOnlyInItsRun)
{
    fillFirstSlot();
    panel_->printLabelOutlines();
    ASSERT_NE(printPanel(), nullptr);
    // Checked while the dialog is still open: the key must not lie in either print info before the
    // run, only during it.
    EXPECT_TRUE(noKeysLeft());
    printPanel()->accept();
    ASSERT_TRUE(waitUntil([this] { return panel_->lastPrintResult().has_value(); }));
    EXPECT_EQ(panel_->lastPrintResult(), kit::print::PrintOperation::Result::Printed);
    // Outlines, not the design.
    EXPECT_FALSE(printedRed());
    EXPECT_TRUE(noKeysLeft());
    // The next print is the design again.
    QFile::remove(file_);
    // The old file was removed first, so a red page can come only from this second print.
    panel_->printLabels(kit::Sender(QCoreApplication::instance()));
    EXPECT_TRUE(printedRed());
}

TEST_F(PrintRoadTest, CalibrationKeyGoneAfterAFailedRun)
{
    fillFirstSlot();
    // A page setup without a paper size makes the run fail after the panel.
    kit::print::PrintInfo broken = WFPrintController::printController()->printInfo();
    // Only the copy is broken and given to the paper as its own print info; the controller's
    // shared one keeps its size, so the failure comes from the paper.
    broken.setPaperSize(kit::Size(0, 0));
    page_->printPaper()->setPrintInfo(broken);
    panel_->printCalibrationPage();
    QDialog* dialog = printPanel();
    ASSERT_NE(dialog, nullptr);
    dialog->accept();
    ASSERT_TRUE(waitUntil([this] { return panel_->lastPrintResult().has_value(); }));
    EXPECT_EQ(panel_->lastPrintResult(), kit::print::PrintOperation::Result::Failed);
    // The key has to go on the failing path too, not just after a successful print.
    EXPECT_TRUE(noKeysLeft());
    // A failed run may leave a sheet on the window. It is ended if there is one, and its absence
    // is no error.
    if (QWidget* sheet = kit::Sheet::attachedSheet(window_.get()))
        kit::Sheet::endSheet(sheet, 1);
}

TEST_F(PrintRoadTest, PageSetupOKGivesThePaperItsOwnSizeAndCancelNothing)
{
    fillFirstSlot();
    bool wasWindowModal = false;
    // The page setup call below returns only once its dialog is answered. The answer is therefore
    // queued beforehand and runs inside the dialog's own event handling.
    QTimer::singleShot(0, window_.get(), [&] {
        auto* dialog = qobject_cast<QDialog*>(kit::print::PageLayout::panelForWindow(window_.get()));
        if (!dialog)
            return;
        wasWindowModal = dialog->windowModality() == Qt::WindowModal;
        dialog->reject();
    });
    panel_->runPageLayout(kit::Sender());
    EXPECT_TRUE(wasWindowModal);
    // Cancelling leaves the optional empty, so the paper still uses the shared print info.
    EXPECT_FALSE(page_->printPaper()->printInfo());

    bool chose = false;
    QTimer::singleShot(0, window_.get(), [&] {
        auto* dialog = qobject_cast<QDialog*>(kit::print::PageLayout::panelForWindow(window_.get()));
        if (!dialog)
            return;
        // Picks the first entry whose text starts with A5; the flag ends the loop and records that
        // there was one.
        if (auto* sizes = dialog->findChild<QComboBox*>(QStringLiteral("pageSizeCombo")))
            for (int i = 0; i < sizes->count() && !chose; ++i)
                if (sizes->itemText(i).startsWith(QStringLiteral("A5"))) {
                    sizes->setCurrentIndex(i);
                    chose = true;
                }
        // Accepted even if no A5 was found, so the call returns and the assertion on the flag
        // reports it.
        dialog->accept();
    });
    panel_->runPageLayout(kit::Sender());
    ASSERT_TRUE(chose);
    ASSERT_TRUE(page_->printPaper()->printInfo().has_value());
    // A5 is 148 by 210 mm, which is 419.5 by 595.3 points. The tolerance allows for sizes rounded
    // to whole points or millimetres.
    EXPECT_NEAR(page_->printPaper()->printInfo()->paperSize().width, 419.5, 1.5);

    // Prints without a dialog, so the page size in the file can come only from what the page setup
    // stored for this paper.
    panel_->printLabels(kit::Sender(QCoreApplication::instance()));
    auto doc = printed();
    ASSERT_TRUE(doc);
    EXPECT_NEAR(doc->page(0)->pageSizeF().width(), 419.5, 1.5);
    EXPECT_NEAR(doc->page(0)->pageSizeF().height(), 595.3, 1.5);
}

} // namespace
