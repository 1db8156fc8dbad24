/*
 * Turns a view into printed pages or a PDF file, directly or after a print dialog. Both roads end
 * in run(), which settles the page format, collects the page rectangles, then draws them one by
 * one through a single painter. The direct road aims a fresh printer from the print info; the
 * dialog road hands run() the printer the dialog has configured. Failures leave their text in
 * error_, which the completions receive after run() has returned.
 */
#include "kit/print/PrintOperation.h"

#include "kit/graphics/GraphicsContext.h"
#include "kit/print/PrinterBackend.h"
#include "kit/print/QtPrinterBackend.h"
#include "kit/ui/View.h"

#include <QFileInfo>
#include <QPointer>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProgressDialog>
#include "kit/ui/Sheet.h"
#include <algorithm>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>

namespace kit::print {

namespace {

thread_local PrintOperation* tCurrent = nullptr;

// Keeps the operation that was current before, so a run started from inside another's drawing
// gives the outer one back when it ends, on an early return as well.
struct CurrentScope {
    PrintOperation* previous;
    explicit CurrentScope(PrintOperation* op) : previous(tCurrent) { tCurrent = op; }
    ~CurrentScope() { tCurrent = previous; }
};

} // namespace

std::unique_ptr<PrintOperation> PrintOperation::printOperationWithView(View* view, const PrintInfo& info)
{
    return std::unique_ptr<PrintOperation>(new PrintOperation(view, info));
}

PrintOperation::PrintOperation(View* view, const PrintInfo& info) : view_(view), info_(info) {}

PrintOperation::~PrintOperation() = default;

PrintOperation* PrintOperation::currentOperation()
{
    return tCurrent;
}

bool PrintOperation::runOperation()
{
    const bool ok = run();
    // By now run() has left its scope, so currentOperation() no longer answers this operation for
    // the run just ended.
    if (completion_)
        completion_(ok, error_);
    return ok;
}

// Tries the targets in order: the saving path in the dictionary, the PDF file the backend names
// for this printer, then a printer Qt knows by that name. The first two need no real printer.
bool PrintOperation::aimPrinter(QPrinter& printer)
{
    const QString savingPath = info_.dictionary().value(QString::fromLatin1(kPrintSavingPathKey)).toString();
    const std::optional<QString> pdfFile = !savingPath.isEmpty()
                                               ? std::optional<QString>(savingPath)
                                               : PrinterBackend::current()->pdfFileForPrinter(info_.printerName());
    if (pdfFile) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(*pdfFile);
        return true;
    }
    // Released on return; run() locks this same mutex later, and one thread cannot hold it twice.
    std::lock_guard<std::mutex> qtPrintSupport(QtPrinterBackend::qtPrintSupportMutex());
    if (info_.printerName().isEmpty() || QPrinterInfo::printerInfo(info_.printerName()).isNull()) {
        error_ = QStringLiteral("No printer named \"%1\"").arg(info_.printerName());
        return false;
    }
    printer.setPrinterName(info_.printerName());
    return true;
}

bool PrintOperation::run(QPrinter* configured, QWidget* progressWindow)
{
    error_.clear();
    pages_ = 0;
    if (!view_) {
        error_ = QStringLiteral("Nothing to print");
        return false;
    }
    const Size paper = info_.paperSize();
    // Written as !(x > 0) so that NaN fails too. The tiling below divides by these values.
    if (!(paper.width > 0) || !(paper.height > 0) || !std::isfinite(paper.width) || !std::isfinite(paper.height)) {
        error_ = QStringLiteral("The paper has no size");
        return false;
    }

    // Declared before the painter, so the printer outlives it on every way out.
    std::unique_ptr<QPrinter> own;
    QPrinter* target = configured;
    if (!target) {
        own = std::make_unique<QPrinter>(QPrinter::HighResolution);
        if (!aimPrinter(*own))
            return false;
        target = own.get();
    }
    QPrinter& printer = *target;
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
    const QString file = printer.outputFileName();
    // Taken only for a real printer and then held until run() returns, drawing included. Code
    // called from drawRect must not lock this mutex on the same thread.
    std::unique_lock<std::mutex> qtPrintSupport(QtPrinterBackend::qtPrintSupportMutex(), std::defer_lock);
    if (!toFile)
        qtPrintSupport.lock();
    // The label sheet is the page, whatever a dialog chose: full page, the
    // paper's own size, no margins.
    printer.setFullPage(true);
    // An exact match keeps a label's odd size from being rounded to a standard paper close to it.
    printer.setPageSize(QPageSize(QSizeF(paper.width, paper.height), QPageSize::Point, QString(),
                                  QPageSize::ExactMatch));
    printer.setPageOrientation(info_.orientation() == Orientation::Landscape ? QPageLayout::Landscape
                                                                             : QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);

    // Pages: the view's own, or its bounds tiled by the paper from the top left.
    const Rect bounds = view_->bounds();
    std::vector<Rect> pages;
    auto* paginating = dynamic_cast<PrintPagination*>(view_);
    int first = 1, last = 0;
    // Both ends are included, so 2 to 4 gives three pages; a last page below the first gives none
    // and fails as nothing to print.
    if (paginating && paginating->knowsPageRange(&first, &last)) {
        for (int p = first; p <= last; ++p)
            pages.push_back(paginating->rectForPage(p));
    } else if (!bounds.isEmpty()) {
        // The print info holds the paper in portrait, so landscape swaps the sides.
        const Size page = info_.orientation() == Orientation::Landscape ? Size(paper.height, paper.width) : paper;
        // The small allowance keeps rounding noise from adding an empty column: 200.005 on a
        // 100-point page is 2.00005, which counts as 2, while 250 counts as 3.
        const int columns = std::max(1, int(std::ceil(bounds.width() / page.width - 1e-4f)));
        const int rows = std::max(1, int(std::ceil(bounds.height() / page.height - 1e-4f)));
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                const float x = bounds.minX() + c * page.width;
                const float top = bounds.maxY() - r * page.height;
                // y grows upwards, so rows step down from maxY and the last may be short. Bounds
                // from 0 to 250 on 100-point pages give tops at 250, 150 and 50, with heights 100,
                // 100 and 50.
                const float h = std::min(page.height, top - bounds.minY());
                pages.push_back(Rect(x, top - h, std::min(page.width, bounds.maxX() - x), h));
            }
        }
    }
    if (pages.empty()) {
        error_ = QStringLiteral("Nothing to print");
        return false;
    }

    std::unique_ptr<QProgressDialog> progress;
    if (progressWindow && showsProgressPanel_) {
        // The null button text leaves out a cancel button; the zero duration below shows the panel
        // without Qt's usual delay.
        progress = std::make_unique<QProgressDialog>(QStringLiteral("Printing…"), QString(), 0, int(pages.size()),
                                                     progressWindow);
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(0);
        progress->setValue(0);
    }

    QPainter painter;
    // Beginning the painter opens the first page, which is why the loop asks for a new page only
    // from the second on.
    if (!painter.begin(&printer)) {
        error_ = toFile ? QStringLiteral("Cannot write \"%1\"").arg(file)
                        : QStringLiteral("Cannot print to \"%1\"").arg(printer.printerName());
        return false;
    }
    CurrentScope current(this);
    // Device pixels per point, a point being 1/72 inch: 144 dpi gives 2.
    const double scale = printer.resolution() / 72.0;
    const Size sheet = info_.orientation() == Orientation::Landscape ? Size(paper.height, paper.width) : paper;
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i > 0 && !printer.newPage()) {
            error_ = QStringLiteral("The printer refused a new page");
            painter.end();
            return false;
        }
        const Rect& r = pages[i];
        // Device pixels from y-up page points: the whole sheet is the page;
        // the signed margins move the print right and down.
        QTransform base;
        // Each call here acts on a point before the calls above it. With a sheet 100 high, a page
        // whose maxY is 250, margins of 5 left and 3 top, and scale 2, the page's top-left corner
        // moves to (0, 100), flips to (0, -100), shifts to (5, 3) and lands on pixel (10, 6).
        base.scale(scale, scale);
        base.translate(info_.leftMargin(), sheet.height + info_.topMargin());
        base.scale(1, -1);
        // The page rectangle's top-left corner lands on the sheet's.
        base.translate(-r.minX(), -(r.maxY() - sheet.height));
        {
            // Both objects end with the page, the scope before its context, and before the painter
            // turns the page or finishes.
            std::unique_ptr<GraphicsContext> context = GraphicsContext::forPainter(&painter, base, false);
            GraphicsContext::Scope scope(context.get());
            view_->drawRect(r);
        }
        // Counts pages as they are drawn, so after a failure pageCount() tells how far the run
        // came.
        ++pages_;
        if (progress)
            progress->setValue(pages_);
    }
    if (!painter.end()) {
        error_ = QStringLiteral("The print job could not be finished");
        return false;
    }
    // A PDF run counts as printed only when a regular file stands at the path.
    if (toFile && !QFileInfo(file).isFile()) {
        error_ = QStringLiteral("Cannot write \"%1\"").arg(file);
        return false;
    }
    return true;
}

namespace {

// The print dialogs shown as sheets, by window.
std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>>& shownPanels()
{
    static std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> panels;
    return panels;
}

} // namespace

QWidget* PrintOperation::printPanelForWindow(const QWidget* window)
{
    // The guarded pointers turn null when a dialog is destroyed, so a leftover entry is skipped.
    for (const auto& [w, panel] : shownPanels())
        if (w == window && panel)
            return panel;
    return nullptr;
}

void PrintOperation::runOperationModalForWindow(std::unique_ptr<PrintOperation> operation, QWidget* window,
                                                SheetCompletion completion)
{
    // Shared ownership lets the copyable closures below keep the operation alive while the sheet
    // is open.
    std::shared_ptr<PrintOperation> op(std::move(operation));
    auto finish = [completion](Result result, const QString& error) {
        if (completion)
            completion(result, error);
    };
    if (!op) {
        finish(Result::Failed, QStringLiteral("Nothing to print"));
        return;
    }
    if (!op->showsPrintPanel_ || !window) {
        const bool ok = op->run(nullptr, window);
        // The operation's own completion runs first, then the caller's; the dialog road keeps the
        // same order, and cancelling there calls only the caller's.
        if (op->completion_)
            op->completion_(ok, op->error_);
        finish(ok ? Result::Printed : Result::Failed, op->error_);
        return;
    }

    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    // An unknown printer leaves the dialog on the system's default.
    if (!op->aimPrinter(*printer))
        op->error_.clear();
    const Size paper = op->info_.paperSize();
    if (paper.width > 0 && paper.height > 0)
        printer->setPageSize(QPageSize(QSizeF(paper.width, paper.height), QPageSize::Point, QString(),
                                       QPageSize::ExactMatch));
    auto* dialog = new QPrintDialog(printer.get());
    // run() prints every page, so the dialog offers no range.
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, false);
    // The dialog sizes its file field for a few letters; a path to print to
    // is read whole, with room for a longer one typed in.
    if (auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"))) {
        const QFontMetrics metrics(file->font());
        // Takes the wider of the path and 48 average letters, plus 24 pixels: a 500-pixel path
        // with 8-pixel letters (384) gives 524.
        file->setMinimumWidth(std::max(metrics.horizontalAdvance(printer->outputFileName()),
                                       metrics.averageCharWidth() * 48) +
                              24);
    }
    shownPanels().emplace_back(window, dialog);
    // The window may go while the sheet is open; the pointer is then null and the run goes on
    // without a progress panel.
    QPointer<QWidget> win(window);
    const bool shown = Sheet::beginSheet(dialog, window, [op, printer, dialog, win, finish](int code) {
        auto& panels = shownPanels();
        panels.erase(std::remove_if(panels.begin(), panels.end(),
                                    [dialog](const auto& e) { return e.second == dialog || !e.second; }),
                     panels.end());
        // Deferred, because this closure runs while the dialog is still ending.
        dialog->deleteLater();
        if (code != QDialog::Accepted) {
            finish(Result::Cancelled, QString());
            return;
        }
        // The dialog decides the printer or file, but run() sets page size, orientation and
        // margins again from the print info.
        const bool ok = op->run(printer.get(), win);
        if (op->completion_)
            op->completion_(ok, op->error_);
        finish(ok ? Result::Printed : Result::Failed, op->error_);
    });
    if (!shown) {
        auto& panels = shownPanels();
        // The entry goes before the dialog is deleted, while its pointer still matches.
        panels.erase(std::remove_if(panels.begin(), panels.end(), [dialog](const auto& e) { return e.second == dialog; }),
                     panels.end());
        delete dialog;
        finish(Result::Failed, QStringLiteral("The print panel could not be shown"));
    }
}

} // namespace kit::print
