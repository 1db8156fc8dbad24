/*
 * Prints a small marked view through a fake backend into a PDF in a temporary folder, then reads
 * the file back with Poppler to see where the ink landed. Operations run either directly or from a
 * window, where the tests accept or reject the panel in the user's place; the page layout sheet is
 * driven likewise. The fixture supplies a PrintInfo already aimed at the PDF printer with Letter
 * paper, which tests copy or change. What holds only during a run is recorded by the view while it
 * draws and compared afterwards.
 */
#include "kit/graphics/BezierPath.h"
#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/print/FakePrinterBackend.h"
#include "kit/print/PageLayout.h"
#include "kit/print/PrintOperation.h"
#include "kit/ui/Sheet.h"
#include "kit/ui/View.h"
#include "support/TestEnv.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <gtest/gtest.h>
#include <poppler-qt6.h>

using namespace kit::print;

namespace {

// Fills a 10-point black square at (100, 100) of its bounds and records how
// it was asked to draw.
class SquareView : public kit::View {
public:
    explicit SquareView(kit::Rect frame) : kit::View(frame) {}
    void drawRect(kit::Rect rect) override
    {
        ++draws;
        rects.push_back(rect);
        // There is no current operation before or after a run, so it has to be captured while
        // drawing.
        operation = PrintOperation::currentOperation();
        screen = kit::GraphicsContext::currentContext()->isDrawingToScreen();
        if (operation)
            outline = operation->printInfo().dictionary().value("outline").toBool();
        kit::Color::blackColor().set();
        kit::BezierPath::fillRect(kit::Rect(100, 100, 10, 10));
    }
    int draws = 0;
    std::vector<kit::Rect> rects;
    // Not owned, and only compared after the run: a test that hands its operation over can't count
    // on it still existing.
    PrintOperation* operation = nullptr;
    // Starts as true so that a view that was never drawn can't pass the check for drawing off the
    // screen.
    bool screen = true;
    bool outline = false;
};

class PrintOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree_.activate();
        backend_ = std::make_shared<FakePrinterBackend>();
        file_ = tree_.path("out.pdf");
        backend_->addPdfFilePrinter("PDF", file_);
        PrinterBackend::setCurrent(backend_);
        info_.setPrinterName("PDF");
        // Paper names resolve through the current backend, so the fake must be installed before
        // this call.
        info_.setPaperName("Letter");
    }
    void TearDown() override { PrinterBackend::setCurrent(nullptr); }

    // The printed page rendered at 72 dpi (one pixel per point, y down).
    QImage page(int index = 0, QSizeF* size = nullptr, int* pages = nullptr)
    {
        // The file is loaded afresh on each call, so a run that rewrites it is seen. A missing
        // file or page gives a null image, and the size and page count are written only once the
        // page or document they come from has loaded.
        auto doc = Poppler::Document::load(file_);
        if (!doc)
            return {};
        if (pages)
            *pages = doc->numPages();
        auto p = doc->page(index);
        if (!p)
            return {};
        if (size)
            *size = p->pageSizeF();
        return p->renderToImage(72, 72);
    }
    // Takes y counted up from the bottom edge, as the view does, and turns it into an image row:
    // on a page 792 pixels high, 105 becomes row 686. The point must lie inside the image.
    static bool dark(const QImage& image, int x, int yUp)
    {
        return qGray(image.pixel(x, image.height() - 1 - yUp)) < 100;
    }

    qmtest::TempTree tree_;
    std::shared_ptr<FakePrinterBackend> backend_;
    QString file_;
    PrintInfo info_;
};

} // namespace

TEST_F(PrintOperationTest, PrintsOnePageOfTheFrameIntoAPDFFile)
{
    SquareView view(kit::Rect(0, 0, 612, 792));
    info_.dictionary().insert("outline", true);
    auto op = PrintOperation::printOperationWithView(&view, info_);
    info_.dictionary().clear(); // the operation keeps its own copy
    bool completed = false, succeeded = false;
    op->setCompletion([&](bool ok, const QString&) {
        completed = true;
        succeeded = ok;
    });
    EXPECT_EQ(PrintOperation::currentOperation(), nullptr);
    ASSERT_TRUE(op->runOperation()) << op->errorString().toStdString();
    EXPECT_TRUE(completed);
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(PrintOperation::currentOperation(), nullptr);
    EXPECT_EQ(view.draws, 1);
    EXPECT_EQ(view.operation, op.get());
    EXPECT_FALSE(view.screen);
    EXPECT_TRUE(view.outline);
    QSizeF size;
    int pages = 0;
    const QImage image = page(0, &size, &pages);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(pages, 1);
    EXPECT_NEAR(size.width(), 612, 0.5);
    EXPECT_NEAR(size.height(), 792, 0.5);
    // The square spans 100 to 110 both ways, so 105 is inside it, while 95 and 115 lie five points
    // beyond its left and right edges.
    EXPECT_TRUE(dark(image, 105, 105));
    EXPECT_FALSE(dark(image, 95, 105));
    EXPECT_FALSE(dark(image, 115, 105));
}

TEST_F(PrintOperationTest, SignedMarginsShiftThePrint)
{
    // The centre starts at (105, 105). A left margin moves it right and a top margin moves it
    // down, so a top of 30 gives 75 and a top of -30 gives 135.
    struct Case {
        float left, top;
        int x, yUp; // where the square's centre lands
    };
    for (const Case& c : {Case{20, 0, 125, 105}, Case{-20, 0, 85, 105}, Case{0, 30, 105, 75}, Case{0, -30, 105, 135}}) {
        SCOPED_TRACE(testing::Message() << c.left << ", " << c.top);
        SquareView view(kit::Rect(0, 0, 612, 792));
        PrintInfo info = info_;
        info.setLeftMargin(c.left);
        // The opposite margin gets the negated value, so the area moves without changing size:
        // left 20 and right -20 still leave 612 points.
        info.setRightMargin(-c.left);
        info.setTopMargin(c.top);
        info.setBottomMargin(-c.top);
        ASSERT_TRUE(PrintOperation::printOperationWithView(&view, info)->runOperation());
        const QImage image = page();
        EXPECT_TRUE(dark(image, c.x, c.yUp));
        // Each shift is at least 20 points, twice the side of the square, so the old centre must
        // be blank.
        EXPECT_FALSE(dark(image, 105, 105));
    }
}

TEST_F(PrintOperationTest, ATallViewIsTiledByThePaper)
{
    // Letter is 792 points high, so 1500 points need a second page but not a third.
    SquareView view(kit::Rect(0, 0, 612, 1500));
    auto op = PrintOperation::printOperationWithView(&view, info_);
    ASSERT_TRUE(op->runOperation());
    EXPECT_EQ(op->pageCount(), 2);
    ASSERT_EQ(view.rects.size(), 2u);
    // With y counted upwards, the first tile touches the top edge at 1500 and the last one reaches
    // down to 0.
    EXPECT_EQ(view.rects[0].maxY(), 1500); // from the top
    EXPECT_EQ(view.rects[1].minY(), 0);
    int pages = 0;
    page(0, nullptr, &pages);
    EXPECT_EQ(pages, 2);
}

TEST_F(PrintOperationTest, FailuresNeverPassAsSuccess)
{
    SquareView view(kit::Rect(0, 0, 612, 792));
    struct Case {
        const char* label;
        std::function<void(PrintInfo&)> change;
    };
    // The parent folders don't exist, so the file can't be created there.
    const QString unwritable = tree_.path("no/such/folder/out.pdf");
    backend_->addPdfFilePrinter("Unwritable", unwritable);
    const Case cases[] = {
        {"unknown printer", [](PrintInfo& i) { i.setPrinterName("No Such Printer"); }},
        {"no printer", [](PrintInfo& i) { i.setPrinterName(""); }},
        {"unwritable file", [](PrintInfo& i) { i.setPrinterName("Unwritable"); }},
        {"no paper size", [](PrintInfo& i) { i.setPaperSize(kit::Size(0, 0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each row changes a fresh copy, so one fault at a time is tested.
        PrintInfo info = info_;
        c.change(info);
        auto op = PrintOperation::printOperationWithView(&view, info);
        // Starts as true, so the check below passes only if the completion really ran and reported
        // failure.
        bool reported = true;
        QString why;
        op->setCompletion([&](bool ok, const QString& error) {
            reported = ok;
            why = error;
        });
        EXPECT_FALSE(op->runOperation());
        EXPECT_FALSE(reported);
        EXPECT_FALSE(why.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(unwritable));
}

// ---- runs shown on a window

namespace {

// Null covers both no panel on the window and a panel that isn't a QDialog.
QDialog* printPanelOf(QWidget* window)
{
    return qobject_cast<QDialog*>(PrintOperation::printPanelForWindow(window));
}

// The result stays empty until the completion runs, which tells "not finished yet" apart from the
// real outcomes.
struct Outcome {
    std::optional<PrintOperation::Result> result;
    QString error;
};

} // namespace

TEST_F(PrintOperationTest, WithoutThePanelItPrintsAtOnce)
{
    QWidget window;
    window.show();
    SquareView view(kit::Rect(0, 0, 612, 792));
    auto op = PrintOperation::printOperationWithView(&view, info_);
    op->setShowsPrintPanel(false);
    Outcome out;
    PrintOperation::runOperationModalForWindow(std::move(op), &window, [&](PrintOperation::Result r, const QString& e) {
        out.result = r;
        out.error = e;
    });
    // There is no wait before this check: without the panel the completion must have run by the
    // time the call returns. An empty result would compare unequal and fail.
    EXPECT_EQ(out.result, PrintOperation::Result::Printed);
    EXPECT_EQ(printPanelOf(&window), nullptr);
    EXPECT_TRUE(QFile::exists(file_));
}

TEST_F(PrintOperationTest, WithoutAWindowAFailureIsReported)
{
    SquareView view(kit::Rect(0, 0, 612, 792));
    info_.setPrinterName("Nonesuch");
    Outcome out;
    // With no window to carry a panel, the completion still runs before the call returns, and it
    // carries the error text.
    PrintOperation::runOperationModalForWindow(PrintOperation::printOperationWithView(&view, info_), nullptr,
                                               [&](PrintOperation::Result r, const QString& e) {
                                                   out.result = r;
                                                   out.error = e;
                                               });
    EXPECT_EQ(out.result, PrintOperation::Result::Failed);
    EXPECT_FALSE(out.error.isEmpty());
}

TEST_F(PrintOperationTest, PanelPreselectsThePrintersFileAndPrintsOnAcceptance)
{
    QWidget window;
    window.show();
    SquareView view(kit::Rect(0, 0, 612, 792));
    Outcome out;
    // The completion writes to a local and the operation draws a local view, so both must stay
    // alive until the result is in.
    PrintOperation::runOperationModalForWindow(PrintOperation::printOperationWithView(&view, info_), &window,
                                               [&](PrintOperation::Result r, const QString&) { out.result = r; });
    QDialog* dialog = printPanelOf(&window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    auto* printDialog = qobject_cast<QPrintDialog*>(dialog);
    ASSERT_NE(printDialog, nullptr);
    EXPECT_EQ(printDialog->printer()->outputFileName(), file_);
    // The file to print to shows whole.
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
    ASSERT_NE(field, nullptr);
    dialog->adjustSize();
    // The size is adjusted first, so the width compared is the laid-out one; it must hold the full
    // path in the field's own font.
    EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(file_));
    // While the panel is up nothing has been decided, so no result may have been reported.
    EXPECT_FALSE(out.result);
    dialog->accept();
    // The result may come after accept() has returned, so the test waits for it.
    ASSERT_TRUE(qmtest::waitUntil([&] { return out.result.has_value(); }));
    EXPECT_EQ(out.result, PrintOperation::Result::Printed);
    EXPECT_EQ(view.draws, 1);
    EXPECT_TRUE(QFile::exists(file_));
    // The panel may leave the window later than the result arrives, hence a second wait.
    EXPECT_TRUE(qmtest::waitUntil([&] { return printPanelOf(&window) == nullptr; }));
}

TEST_F(PrintOperationTest, CancelledPanelPrintsNothing)
{
    QWidget window;
    window.show();
    SquareView view(kit::Rect(0, 0, 612, 792));
    Outcome out;
    PrintOperation::runOperationModalForWindow(PrintOperation::printOperationWithView(&view, info_), &window,
                                               [&](PrintOperation::Result r, const QString&) { out.result = r; });
    ASSERT_NE(printPanelOf(&window), nullptr);
    printPanelOf(&window)->reject();
    ASSERT_TRUE(qmtest::waitUntil([&] { return out.result.has_value(); }));
    EXPECT_EQ(out.result, PrintOperation::Result::Cancelled);
    // Cancelling has to stop the run before any drawing, so the view is untouched and no file
    // appears.
    EXPECT_EQ(view.draws, 0);
    EXPECT_FALSE(QFile::exists(file_));
}

TEST_F(PrintOperationTest, PageLayoutOKWritesTheCopyAndTheSharedOne)
{
    QWidget window;
    window.show();
    // This fixture's TearDown doesn't reset the shared info, so the test starts from a default
    // one.
    PrintInfo::setShared(PrintInfo());
    std::optional<int> code;
    PrintInfo result;
    bool wasWindowModal = false;
    // The sheet runs its own loop; the user's choice comes from inside it.
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = qobject_cast<QDialog*>(PageLayout::panelForWindow(&window));
        if (!dialog)
            return;
        wasWindowModal = dialog->windowModality() == Qt::WindowModal;
        // Entries are matched by how their text begins and the first match wins. With no match the
        // paper stays as it was, and the name check below fails.
        if (auto* sizes = dialog->findChild<QComboBox*>(QStringLiteral("pageSizeCombo")))
            for (int i = 0; i < sizes->count(); ++i)
                if (sizes->itemText(i).startsWith(QStringLiteral("A5"))) {
                    sizes->setCurrentIndex(i);
                    break;
                }
        dialog->accept();
    });
    // The call returns only after the sheet has ended, so the code and the result can be checked
    // without waiting.
    ASSERT_TRUE(PageLayout::beginSheetWithPrintInfo(info_, &window, [&](int c, const PrintInfo& i) {
        code = c;
        result = i;
    }));
    ASSERT_TRUE(code.has_value());
    EXPECT_TRUE(wasWindowModal);
    EXPECT_EQ(*code, kit::NSOKButton);
    EXPECT_EQ(result.paperName(), "A5");
    // A5 is 148 mm wide, which is 148 / 25.4 * 72 = 419.5 points; the tolerance leaves room for
    // rounding.
    EXPECT_NEAR(result.paperSize().width, 419.5, 1.5);
    // The printer came in with info_ and must survive the change of paper.
    EXPECT_EQ(result.printerName(), "PDF");
    EXPECT_EQ(PrintInfo::shared().paperName(), "A5");
    EXPECT_EQ(PageLayout::panelForWindow(&window), nullptr);
}

TEST_F(PrintOperationTest, PageLayoutCancelChangesNothing)
{
    QWidget window;
    window.show();
    PrintInfo::setShared(PrintInfo());
    const QString before = PrintInfo::shared().paperName();
    std::optional<int> code;
    PrintInfo result;
    QTimer::singleShot(0, &window, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(PageLayout::panelForWindow(&window)))
            dialog->reject();
    });
    ASSERT_TRUE(PageLayout::beginSheetWithPrintInfo(info_, &window, [&](int c, const PrintInfo& i) {
        code = c;
        result = i;
    }));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, kit::NSCancelButton);
    // Cancelling still calls the completion. It gets the paper that was passed in, Letter, while
    // the shared info keeps its own.
    EXPECT_EQ(result.paperName(), "Letter");
    EXPECT_EQ(PrintInfo::shared().paperName(), before);
    // A sheet needs a window to sit on, so a null one makes the call answer false.
    EXPECT_FALSE(PageLayout::beginSheetWithPrintInfo(info_, nullptr, nullptr));
}
