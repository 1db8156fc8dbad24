/*
 * Runs the print sheet against a simulated LightScribe library and checks what a user sees, what
 * the library was asked to do and what it recorded. The first tests call static helpers with fixed
 * values and need no window. The others open a sheet, whose opening makes the first preview, so
 * run 1 is over when open() returns and a later preview or burn is run 2. A script set before
 * open() shapes that first preview, and one set after it shapes the next run. Holds stop the
 * simulated library at a known point, so a test can act mid-burn and must release the hold before
 * it waits for the run.
 */
#include "SheetFixture.h"

#include "kit/foundation/Paths.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QDir>
#include <QTimer>
#include <QtEndian>
#include <QImage>
#include <QPushButton>

using namespace qmtest;

namespace {

// Label names that match neither the title nor the content label give mode 0, the same as the full
// label. The quality index runs opposite to the library's value: 0 gives 2 and 2 gives 0. An index
// of -1, which a combo box reports when nothing is selected, falls back to the middle quality 1.
TEST(PrintSheetValues, LabelModesAndQualityTable)
{
    EXPECT_EQ(QBLightScribePrintSheet::labelModeFor("LightScribe Title Label"), 1);
    EXPECT_EQ(QBLightScribePrintSheet::labelModeFor("LightScribe Content Label"), 2);
    EXPECT_EQ(QBLightScribePrintSheet::labelModeFor("LightScribe Full Label"), 0);
    EXPECT_EQ(QBLightScribePrintSheet::labelModeFor("Anything"), 0);
    const int quality[][2] = {{0, 2}, {1, 1}, {2, 0}, {-1, 1}};
    for (auto [index, q] : quality)
        EXPECT_EQ(QBLightScribePrintSheet::printQualityForIndex(index), q) << index;
}

TEST(PrintSheetValues, ResolutionTable)
{
    struct Case {
        bool ok;
        int resolution;
        double dpi;
        qint32 ppm;
    };
    // The resolution is in pixels per metre and dpi is that times 0.0254, so 30000 gives 762 and
    // 11811 gives 299.9994. A failed query ignores the number that came with it, and a successful
    // one that returns 0 is no better. Both fall back to exactly 300 dpi, paired with 11811.
    for (Case c : {Case{true, 11811, 299.9994, 11811}, Case{true, 30000, 762, 30000}, Case{false, 30000, 300, 11811},
                   Case{true, 0, 300, 11811}}) {
        double dpi = 0;
        qint32 ppm = 0;
        QBLightScribePrintSheet::resolutionFor(c.ok, c.resolution, &dpi, &ppm);
        EXPECT_NEAR(dpi, c.dpi, 1e-6) << c.resolution;
        EXPECT_EQ(ppm, c.ppm) << c.resolution;
    }
}

TEST(PrintSheetValues, OurBMPReaderAndPatch)
{
    // Qt writes the bitmap here, so the reader is tried on a file it did not make. The width of 7
    // is odd on purpose of the format: BMP rows are padded to four bytes.
    QImage image(7, 5, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "BMP"));
    int header = 0, data = 0;
    ASSERT_TRUE(QBLightScribePrintSheet::headerOffsetInData(bmp, &header, &data));
    // The info header follows the 14-byte file header. Pixel data can begin no earlier than 54,
    // which is 14 plus the 40 bytes of the smallest info header that has resolution fields.
    EXPECT_EQ(header, 14);
    EXPECT_GE(data, 54);
    QBLightScribePrintSheet::patchResolution(bmp, 30000);
    // Offsets 38 and 42 are the horizontal and vertical pixels per metre, 24 and 28 bytes into the
    // info header at 14. Both must be patched, or the two axes would disagree about the label's
    // size.
    for (int at : {38, 42})
        EXPECT_EQ(qFromLittleEndian<qint32>(bmp.constData() + at), 30000);
    // Truncated pixels, a lying offset, no signature.
    EXPECT_FALSE(QBLightScribePrintSheet::headerOffsetInData(bmp.left(bmp.size() - 4), &header, &data));
    QByteArray lying = bmp;
    // Bytes 10 to 13 hold the pixel data offset, low byte first. These two bytes make it at least
    // 0xFFF0, or 65520, which is far past the end of a 7 by 5 image.
    lying[10] = char(0xF0);
    lying[11] = char(0xFF);
    EXPECT_FALSE(QBLightScribePrintSheet::headerOffsetInData(lying, &header, &data));
    EXPECT_FALSE(QBLightScribePrintSheet::headerOffsetInData("BMxx", &header, &data));
}

TEST(PrintSheetValues, AResolutionPastThePixelCapFailsWithoutAllocating)
{
    // A side of 340 points is about 1417 pixels at 300 dpi but over 1.4 million at 300000 dpi. The
    // second must come back empty, as input that is no PDF does, so callers have one failure
    // result to test for.
    const QByteArray pdf = pdfPage(QSizeF(340, 340), [](QPainter&) {});
    EXPECT_FALSE(QBLightScribePrintSheet::computeBMPData(pdf, 300).isEmpty());
    EXPECT_TRUE(QBLightScribePrintSheet::computeBMPData(pdf, 300000).isEmpty());
    EXPECT_TRUE(QBLightScribePrintSheet::computeBMPData("not a pdf", 300).isEmpty());
}

using PrintSheetTest = SheetTest;

TEST_F(PrintSheetTest, PreviewReplacesTheLabel)
{
    QBLightScribePrintSheet* s = open();
    EXPECT_EQ(s->drivePopupButton()->count(), 1);
    const QImage preview = QImage::fromData(s->previewData(), "BMP");
    ASSERT_FALSE(preview.isNull());
    // The preview is rendered at the view's own size, so it is shown without scaling.
    EXPECT_EQ(preview.size(), s->imageView()->size());
    EXPECT_TRUE(s->savePreviewButton()->isVisible());
    EXPECT_EQ(s->statusTextField()->text(), QBLightScribe::localized("Ready"));
    EXPECT_TRUE(s->previewTextField()->text().isEmpty());
    EXPECT_TRUE(s->printButton()->isEnabled());
    EXPECT_EQ(sim().counter("previews"), 1);
    // The preview file lived in the private folder and is gone.
    EXPECT_TRUE(QDir(kit::Paths::temporaryFolder()).entryList(QDir::Files).filter("LS_preview").isEmpty());
    EXPECT_EQ(QBLightScribePrintSheet::offMainThreadChanges(), 0);
    expectBalanced();
}

TEST_F(PrintSheetTest, NoDiscShowsTheLabelAndADialogWhoseOKPreviewsAgain)
{
    // The script must be in place before open(), because opening the sheet already asks the drive
    // for its disc.
    script({{"drives", QJsonArray{drive("A", {{"disc", false}})}}});
    QBLightScribePrintSheet* s = open();
    EXPECT_TRUE(s->previewData().isEmpty());
    EXPECT_EQ(s->previewTextField()->text(), QBLightScribe::localized("No media preview"));
    EXPECT_EQ(s->statusTextField()->text(), QBLightScribe::localized("Ready"));
    // The status is set by the time the run ends, but the dialog may come up later, so it is
    // waited for and not read at once.
    ASSERT_TRUE(waitUntil([&] { return alertOn(s) != nullptr; }));
    EXPECT_EQ(alertOn(s)->informativeText(), "No media found. Insert media and try again.");
    expectBalanced();
    // The disc goes in before OK is clicked, since the click starts the second run and that run
    // must find it.
    script({{"drives", QJsonArray{drive("A")}}});
    alertOn(s)->buttonWithReturnCode(kit::NSAlertDefaultReturn)->click();
    ASSERT_TRUE(waitRuns(s, 2));
    EXPECT_FALSE(s->previewData().isEmpty());
}

TEST_F(PrintSheetTest, ADriveInUseSaysSoWithoutADialog)
{
    script({{"drives", QJsonArray{drive("A", {{"inUse", true}})}}});
    QBLightScribePrintSheet* s = open();
    EXPECT_EQ(s->statusTextField()->text(), QBLightScribe::localized("In Use"));
    // A dialog queued by the run would appear only when events are handled. Without this turn of
    // the loop, the check for no dialog could pass too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(alertOn(s), nullptr);
    EXPECT_EQ(ls_.lastError(), LS_OK);
    expectBalanced();
}

TEST_F(PrintSheetTest, ABitmapThatDoesNotParseIsAnErrorNotReady)
{
    // The bad label is stopped before the library is asked for a preview, as the count of 0 calls
    // shows. The status must then carry the error and not be overwritten by the ready text that
    // normally ends a run.
    QBLightScribePrintSheet* s = open("LightScribe Full Label", "this is no PDF");
    EXPECT_EQ(s->statusTextField()->text(), QBLightScribe::messageForCode(LS_E_BAD_ARGUMENT));
    EXPECT_NE(s->statusTextField()->text(), QBLightScribe::localized("Ready"));
    EXPECT_EQ(sim().calls("LS_DiscPrintSession_PrintPreview"), 0);
    expectBalanced();
}

TEST_F(PrintSheetTest, AContinueCodeRetriesThePreviewOnceSilently)
{
    // The code is returned for one call only. Run 1 meets it, the sheet starts run 2 by itself,
    // and that run succeeds with a generic preview and no dialog.
    script({{"drives", QJsonArray{drive("A")}},
            {"results", QJsonObject{{"LS_DiscPrinter_GetCurrentMedia", QJsonObject{{"code", 556}, {"times", 1}}}}}});
    QBLightScribePrintSheet* s = open();
    ASSERT_TRUE(waitRuns(s, 2));
    EXPECT_EQ(s->previewTextField()->text(), QBLightScribe::localized("Generic media preview"));
    EXPECT_FALSE(s->previewData().isEmpty());
    EXPECT_EQ(alertOn(s), nullptr);
    expectBalanced();
}

TEST_F(PrintSheetTest, AlternatingContinueCodesAskInsteadOfLooping)
{
    // Each call fails once with a different continue code. Run 1 stops at the media query with
    // 555, and the silent retry gets past it but stops at opening the session with 556. A retry
    // limit kept per code would allow a third run here; the limit is on the retries in a row, so
    // the sheet asks.
    script({{"drives", QJsonArray{drive("A")}},
            {"results", QJsonObject{{"LS_DiscPrinter_GetCurrentMedia", QJsonObject{{"code", 555}, {"times", 1}}},
                                    {"LS_DiscPrinter_OpenPrintSession", QJsonObject{{"code", 556}, {"times", 1}}}}}});
    QBLightScribePrintSheet* s = open();
    ASSERT_TRUE(waitRuns(s, 2));
    ASSERT_TRUE(waitUntil([&] { return alertOn(s) != nullptr; }));
    EXPECT_EQ(alertOn(s)->buttons().front()->text(), QBLightScribe::localized("Continue"));
    QCoreApplication::processEvents();
    EXPECT_EQ(s->runsDone(), 2);
}

TEST_F(PrintSheetTest, BurnRunsWithProgressAndOpensTheTray)
{
    // These numbers feed the later checks: 30000 pixels per metre is 762 dpi, and an estimate of
    // 130 s over 3 steps is about 43 s a step.
    script({{"drives", QJsonArray{drive("A", {{"resolution", 30000}})}}, {"progressSteps", 3}, {"timeEstimate", 130}});
    QBLightScribePrintSheet* s = open("LightScribe Content Label");
    // Index 0 becomes quality 2, which the note of the burn must show below.
    s->contrastPopupButton()->setCurrentIndex(0);
    sim().holdStep(1);
    s->doPrint();
    // A 3600-pixel label takes a while to render.
    ASSERT_TRUE(waitUntil([&] { return sim().waitHeld(0) == 1; }, 60000));
    ASSERT_TRUE(waitUntil([&] { return s->progressIndicator()->maximum() > 0 && s->progressIndicator()->value() > 0; }));
    EXPECT_TRUE(s->isBurning());
    const int first = s->progressIndicator()->value();
    EXPECT_LT(first, s->progressIndicator()->maximum());
    // 130 s, one step of three done: 130 - 43 = 87 s left.
    ASSERT_TRUE(waitUntil([&] { return s->statusTextField()->text().contains("1:27"); }));
    sim().release();
    ASSERT_TRUE(waitRuns(s, 2, 60000));
    EXPECT_FALSE(s->isBurning());
    EXPECT_EQ(s->statusTextField()->text(), QBLightScribe::localized("BurnDone"));
    EXPECT_EQ(sim().counter("trayOpens"), 1);
    EXPECT_EQ(sim().counter("burns"), 1);
    // The note tells what the library received for the burn, so it checks the values after the
    // sheet has converted them. A mode of 2 comes from the content label's name, and an
    // optimization of 0 means no continue code was accepted.
    const QJsonObject n = note();
    EXPECT_EQ(n.value("drive").toString(), "A");
    EXPECT_EQ(n.value("mode").toInt(), 2);
    EXPECT_EQ(n.value("quality").toInt(), 2);
    EXPECT_EQ(n.value("optimization").toInt(), 0);
    EXPECT_NEAR(n.value("dpi").toDouble(), 762, 0.01);
    EXPECT_NEAR(n.value("width").toInt(), 340.157 * 762 / 72, 2); // the label at the drive's resolution
    EXPECT_EQ(alertOn(s), nullptr);
    expectBalanced();
}

TEST_F(PrintSheetTest, AFailedResolutionBurnsAt300)
{
    // Only the resolution query fails, and that does not end the burn. It goes on at 11811 pixels
    // per metre, which makes a label of about 340.157 * 300 / 72 = 1417 pixels.
    script({{"drives", QJsonArray{drive("A")}},
            {"results", QJsonObject{{"LS_DiscPrinter_GetPrintResolution", 4103}}}});
    QBLightScribePrintSheet* s = open();
    s->doPrint();
    ASSERT_TRUE(waitRuns(s, 2));
    EXPECT_NEAR(note().value("dpi").toDouble(), 11811 * 0.0254, 0.01);
    EXPECT_NEAR(note().value("width").toInt(), 340.157 * 300 / 72, 2);
    expectBalanced();
}

TEST_F(PrintSheetTest, CancelUnderAHoldAbortsTheBurn)
{
    QBLightScribePrintSheet* s = open();
    sim().holdStep(1);
    s->doPrint();
    ASSERT_TRUE(waitUntil([&] { return sim().waitHeld(0) == 1; }));
    // The held step shows where the library is, while isBurning() is the sheet's own state and may
    // follow later. Cancelling before both agree would test a different moment.
    ASSERT_TRUE(waitUntil([&] { return s->isBurning(); }));
    s->cancel();
    ASSERT_TRUE(waitUntil([&] { return alertOn(s) != nullptr; }));
    EXPECT_EQ(alertOn(s)->informativeText(), QBLightScribe::localized("CancelBurn"));
    alertOn(s)->buttonWithReturnCode(kit::NSAlertDefaultReturn)->click();
    EXPECT_EQ(s->statusTextField()->text(), QBLightScribe::localized("Canceling"));
    EXPECT_TRUE(kit::Sheet::isSheet(s)); // Cancel does not close the sheet mid-burn
    // The cancel takes effect only once the held step returns, so the run cannot end before this
    // release.
    sim().release();
    ASSERT_TRUE(waitRuns(s, 2));
    // This is a second dialog, for the aborted result, and not the question answered above. An
    // aborted burn also leaves the tray shut and writes no label file.
    ASSERT_TRUE(waitUntil([&] { return alertOn(s) != nullptr; }));
    EXPECT_EQ(alertOn(s)->informativeText(), QBLightScribe::messageForCode(LS_E_ABORTED));
    EXPECT_EQ(sim().counter("burns"), 0);
    EXPECT_EQ(sim().counter("trayOpens"), 0);
    EXPECT_FALSE(QFile::exists(output_ + "/label-1.png"));
    expectBalanced();
}

TEST_F(PrintSheetTest, AContinueCodeInABurnAsksFirst)
{
    QBLightScribePrintSheet* s = open();
    // Set after open(), because the code is returned only once and the opening preview would
    // otherwise use it up. Unlike a preview, a burn never retries silently: run 2 ends without
    // burning, and run 3 starts only after Continue and passes an optimization of 1.
    script({{"drives", QJsonArray{drive("A")}},
            {"results", QJsonObject{{"LS_DiscPrinter_GetCurrentMedia", QJsonObject{{"code", 571}, {"times", 1}}}}}});
    s->doPrint();
    ASSERT_TRUE(waitRuns(s, 2));
    ASSERT_TRUE(waitUntil([&] { return alertOn(s) != nullptr; }));
    EXPECT_EQ(sim().counter("burns"), 0);
    expectBalanced();
    alertOn(s)->buttonWithReturnCode(kit::NSAlertDefaultReturn)->click(); // Continue
    ASSERT_TRUE(waitRuns(s, 3));
    EXPECT_EQ(sim().counter("burns"), 1);
    EXPECT_EQ(note().value("optimization").toInt(), 1);
    expectBalanced();
}

// The second argument is the total that progress is divided by. A total of zero or less must leave
// both the bar and the status as they were, instead of dividing by it.
TEST_F(PrintSheetTest, AFinalOfZeroChangesNothing)
{
    QBLightScribePrintSheet* s = open();
    s->progressIndicator()->setRange(0, 1000);
    s->progressIndicator()->setValue(250);
    const QString status = s->statusTextField()->text();
    s->reportProgress(3, 0, false);
    s->reportProgress(3, -2, true);
    s->reportTimeLeft(3, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(s->progressIndicator()->value(), 250);
    EXPECT_EQ(s->statusTextField()->text(), status);
    // Past the end, time left stops at 0.
    s->reportEstimate(60);
    s->reportTimeLeft(5, 2);
    EXPECT_TRUE(s->statusTextField()->text().contains("0:00")) << s->statusTextField()->text().toStdString();
}

TEST_F(PrintSheetTest, TrayErrorsShowTheirText)
{
    QBLightScribePrintSheet* s = open();
    // The tray is locked during a burn, so the failure ends run 2 and its text goes into the
    // dialog.
    script({{"drives", QJsonArray{drive("A")}}, {"results", QJsonObject{{"LS_DiscPrinter_LockDriveTray", 573}}}});
    s->doPrint();
    ASSERT_TRUE(waitRuns(s, 2));
    ASSERT_TRUE(waitUntil([&] { return alertOn(s) != nullptr; })) << sim().log().join(",").toStdString() << s->statusTextField()->text().toStdString();
    EXPECT_EQ(alertOn(s)->informativeText(), QBLightScribe::localized("LS_E_0x205"));
    expectBalanced();
}

TEST_F(PrintSheetTest, AColouredMarkLandsInPlace)
{
    QBLightScribePrintSheet* s = open();
    s->doPrint();
    ASSERT_TRUE(waitRuns(s, 2));
    const QImage burnt(output_ + "/label-1.png");
    ASSERT_FALSE(burnt.isNull());
    // Pixels per point of the label, about 4.17 at 300 dpi, so the points below hold at whatever
    // resolution was burned.
    const double scale = burnt.width() / 340.157;
    const QColor inside = burnt.pixelColor(int(68 * scale), int(68 * scale));
    EXPECT_GT(inside.red(), 200);
    EXPECT_LT(inside.green(), 60);
    const QColor outside = burnt.pixelColor(int(250 * scale), int(250 * scale));
    EXPECT_GT(outside.green(), 200);
    // This point is in the mark's column but far down the label. A mark drawn upside down or a
    // label filled with red would pass some of the checks but should not pass all three.
    const QColor other = burnt.pixelColor(int(68 * scale), int(250 * scale));
    EXPECT_GT(other.green(), 200);
}

// How a person ends the sheet other than with its Cancel button.
enum class Dismissal { Escape, CloseButton };

// The events live on the stack because sendEvent() delivers them before it returns and takes no
// ownership. Callers can therefore check the sheet on the very next line.
void dismiss(QWidget* sheet, Dismissal how)
{
    if (how == Dismissal::Escape) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(sheet, &press);
    } else {
        // What the window manager's close button sends.
        QCloseEvent close;
        // Sending the event only runs the sheet's handler. Unlike QWidget::close(), it does not
        // hide the widget afterwards, so the sheet must end itself for the idle test to pass.
        QCoreApplication::sendEvent(sheet, &close);
    }
}

class PrintSheetDismissalTest : public SheetTest, public ::testing::WithParamInterface<Dismissal> {
protected:
    // The sheet, dismissed while its burn is held at its first step; none
    // when the burn did not get there.
    QBLightScribePrintSheet* dismissMidBurn()
    {
        QBLightScribePrintSheet* s = open();
        sim().holdStep(1);
        s->doPrint();
        // A fatal assertion cannot be used in a function that returns a value, so a failed wait
        // gives a null pointer and each caller asserts on it.
        if (!waitUntil([&] { return sim().waitHeld(0) == 1; }, 60000) || !waitUntil([&] { return s->isBurning(); }))
            return nullptr;
        dismiss(s, GetParam());
        return s;
    }
};

TEST_P(PrintSheetDismissalTest, WhileIdleEndsTheSheet)
{
    QBLightScribePrintSheet* s = open();
    dismiss(s, GetParam());
    EXPECT_FALSE(kit::Sheet::isSheet(s));
    EXPECT_FALSE(s->isVisible());
}

// Mid-burn the sheet stays and asks, as Cancel does; its answer OK stops the
// burn, and the burn is never left running unseen.
TEST_P(PrintSheetDismissalTest, MidBurnAsksAsCancelDoes)
{
    QBLightScribePrintSheet* s = dismissMidBurn();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(kit::Sheet::isSheet(s));
    EXPECT_TRUE(s->isVisible());
    ASSERT_TRUE(waitUntil([&] { return alertOn(s) != nullptr; }));
    EXPECT_EQ(alertOn(s)->informativeText(), QBLightScribe::localized("CancelBurn"));
    // A second press while it asks asks nothing more.
    dismiss(s, GetParam());
    EXPECT_TRUE(kit::Sheet::isSheet(s));
    alertOn(s)->buttonWithReturnCode(kit::NSAlertDefaultReturn)->click();
    // The request to stop is recorded at once, while the library is still held, and the burn acts
    // on it after the release.
    EXPECT_TRUE(s->cancelBurning());
    sim().release();
    ASSERT_TRUE(waitRuns(s, 2));
    EXPECT_EQ(sim().counter("burns"), 0);
    ASSERT_TRUE(waitUntil([&] { return alertOn(s) != nullptr; }));
    EXPECT_EQ(alertOn(s)->informativeText(), QBLightScribe::messageForCode(LS_E_ABORTED));
    // The aborted dialog is taken down first, so that the next dismissal meets a sheet with
    // nothing on it.
    kit::Sheet::endSheet(alertOn(s), 1);
    // Once the burn is over, the same key ends the sheet.
    ASSERT_TRUE(waitUntil([&] { return !s->burnRunning(); }));
    dismiss(s, GetParam());
    EXPECT_FALSE(kit::Sheet::isSheet(s));
    expectBalanced();
}

// Answering the question with Cancel lets the burn go on to its end.
TEST_P(PrintSheetDismissalTest, MidBurnKeepBurningFinishesTheLabel)
{
    QBLightScribePrintSheet* s = dismissMidBurn();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(waitUntil([&] { return alertOn(s) != nullptr; }));
    alertOn(s)->buttonWithReturnCode(kit::NSAlertOtherReturn)->click();
    // The answer must leave no request to stop behind, or the next step would abort the burn after
    // all.
    EXPECT_FALSE(s->cancelBurning());
    sim().release();
    ASSERT_TRUE(waitRuns(s, 2, 60000));
    EXPECT_EQ(sim().counter("burns"), 1);
    EXPECT_TRUE(kit::Sheet::isSheet(s));
}

// Runs each of the three tests above once with Escape and once with the close event, six runs in
// all. A new way of dismissing the sheet must be added here as well as to the enum.
INSTANTIATE_TEST_SUITE_P(EscapeAndClose, PrintSheetDismissalTest,
                         ::testing::Values(Dismissal::Escape, Dismissal::CloseButton));

// Between Print and the tray lock the burn is already under way: Cancel
// asks, and a stop asked for then burns nothing.
TEST_F(PrintSheetTest, CancelBeforeTheTrayLockAsksAndStopsTheBurn)
{
    QBLightScribePrintSheet* s = open();
    sim().holdCall("LS_DiscPrinter_CloseDriveTray");
    s->doPrint();
    ASSERT_TRUE(waitUntil([&] { return sim().waitHeld(0) == 1; }));
    // isBurning() is still false here although doPrint() has been called, so cancel() cannot rely
    // on it alone to decide whether to ask. The stop is then noticed before the disc is printed,
    // and the print call is never made.
    EXPECT_FALSE(s->isBurning());
    s->cancel();
    EXPECT_TRUE(kit::Sheet::isSheet(s));
    ASSERT_TRUE(waitUntil([&] { return alertOn(s) != nullptr; }));
    EXPECT_EQ(alertOn(s)->informativeText(), QBLightScribe::localized("CancelBurn"));
    alertOn(s)->buttonWithReturnCode(kit::NSAlertDefaultReturn)->click();
    sim().release();
    ASSERT_TRUE(waitRuns(s, 2, 60000));
    EXPECT_EQ(sim().counter("burns"), 0);
    EXPECT_EQ(sim().calls("LS_DiscPrintSession_PrintDisc"), 0);
    ASSERT_TRUE(waitUntil([&] { return alertOn(s) != nullptr; }));
    EXPECT_EQ(alertOn(s)->informativeText(), QBLightScribe::messageForCode(LS_E_ABORTED));
    expectBalanced();
}

// A finished burn says so, and its preview can still be saved.
TEST_F(PrintSheetTest, AFinishedBurnSaysSoAndKeepsSavePreview)
{
    QBLightScribePrintSheet* s = open();
    // Taken before the burn, to show that the burn's own bitmap does not replace the preview that
    // can be saved.
    const QByteArray preview = s->previewData();
    ASSERT_FALSE(preview.isEmpty());
    s->doPrint();
    ASSERT_TRUE(waitRuns(s, 2, 60000));
    EXPECT_EQ(sim().counter("burns"), 1);
    EXPECT_EQ(s->statusTextField()->text(), QBLightScribe::localized("BurnDone"));
    EXPECT_NE(s->statusTextField()->text(), "BurnDone"); // in the string table
    EXPECT_TRUE(s->savePreviewButton()->isVisible());
    EXPECT_FALSE(s->progressIndicator()->isVisible());
    EXPECT_EQ(s->previewData(), preview);
}

// A burn that ends while the question to stop it is up takes the question
// away and shows its end; nothing is left to answer.
TEST_F(PrintSheetTest, ABurnEndingWhileTheStopQuestionIsUpTakesItAway)
{
    QBLightScribePrintSheet* s = open();
    sim().holdStep(1);
    s->doPrint();
    ASSERT_TRUE(waitUntil([&] { return sim().waitHeld(0) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return s->isBurning(); }));
    s->cancel();
    ASSERT_TRUE(waitUntil([&] { return alertOn(s) != nullptr; }));
    ASSERT_EQ(alertOn(s)->informativeText(), QBLightScribe::localized("CancelBurn"));
    // The question is left unanswered on purpose. No answer means no stop, so the burn finishes
    // and is counted.
    sim().release();
    ASSERT_TRUE(waitRuns(s, 2, 60000));
    ASSERT_TRUE(waitUntil([&] { return !s->burnRunning(); }));
    EXPECT_EQ(sim().counter("burns"), 1);
    EXPECT_EQ(alertOn(s), nullptr);
    EXPECT_FALSE(s->cancelBurning());
    EXPECT_EQ(s->statusTextField()->text(), QBLightScribe::localized("BurnDone"));
    EXPECT_TRUE(kit::Sheet::isSheet(s));
    expectBalanced();
}

// At quit a preview stuck in the library is not waited for long, and the
// library's last call is not made under it.
TEST_F(PrintSheetTest, CleanUpLeavesALibraryStuckInAPreviewAlone)
{
    QBLightScribePrintSheet* s = open();
    // The hang is set after open(), so the first preview succeeds and only the one started by
    // driveChanged() gets stuck.
    script({{"drives", QJsonArray{drive("A")}}, {"hang", "LS_DiscPrinter_GetCurrentMedia"}});
    s->driveChanged();
    ASSERT_TRUE(waitUntil([&] { return sim().counter("hanging") == 1; }));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(ls_.cleanUp());
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_EQ(sim().calls("LS_LastChanceCleanup"), 0);
    // The stuck call is let go and its run waited for, so that no worker is still inside the
    // library when the fixture is torn down.
    sim().release();
    ASSERT_TRUE(waitRuns(s, 2));
}

TEST_F(PrintSheetTest, QuittingMidBurnCancelsAndWaitsBeforeCleanUp)
{
    QBLightScribePrintSheet* s = open();
    // Holding at the second step puts the burn past its start, with a step still to come at which
    // the cancel can be seen.
    sim().holdStep(2);
    s->doPrint();
    ASSERT_TRUE(waitUntil([&] { return sim().waitHeld(0) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return s->isBurning(); }));
    // Let go of the held step only once cleanUp is waiting (its loop runs
    // the timer), so the cancel it asks for is seen at the next step.
    QTimer::singleShot(0, [this] { sim().release(); });
    EXPECT_TRUE(ls_.cleanUp());
    const QStringList log = sim().log();
    EXPECT_TRUE(log.contains("LS_DiscPrintSession_PrintDisc"));
    // Compares against the last Destroy, so every printer must be released before the final call.
    // The check also fails if that call was never made, since indexOf() then gives -1.
    EXPECT_GT(log.indexOf("LS_LastChanceCleanup"), log.lastIndexOf("LS_DiscPrinter_Destroy"));
    EXPECT_EQ(sim().counter("burns"), 0);
    expectBalanced();
}

} // namespace
