#include "kit/print/PrintOperation.h"

#include "kit/graphics/GraphicsContext.h"
#include "kit/print/PrinterBackend.h"
#include "kit/print/QtPrinterBackend.h"
#include "kit/ui/View.h"

#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>

namespace kit::print {

namespace {

thread_local PrintOperation* tCurrent = nullptr;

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
    if (completion_)
        completion_(ok, error_);
    return ok;
}

bool PrintOperation::run()
{
    error_.clear();
    pages_ = 0;
    if (!view_) {
        error_ = QStringLiteral("Nothing to print");
        return false;
    }
    const Size paper = info_.paperSize();
    if (!(paper.width > 0) || !(paper.height > 0) || !std::isfinite(paper.width) || !std::isfinite(paper.height)) {
        error_ = QStringLiteral("The paper has no size");
        return false;
    }

    QPrinter printer(QPrinter::HighResolution);
    const std::optional<QString> pdfFile = PrinterBackend::current()->pdfFileForPrinter(info_.printerName());
    std::unique_lock<std::mutex> qtPrintSupport(QtPrinterBackend::qtPrintSupportMutex(), std::defer_lock);
    if (pdfFile) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(*pdfFile);
    } else {
        qtPrintSupport.lock();
        if (info_.printerName().isEmpty() || QPrinterInfo::printerInfo(info_.printerName()).isNull()) {
            error_ = QStringLiteral("No printer named \"%1\"").arg(info_.printerName());
            return false;
        }
        printer.setPrinterName(info_.printerName());
    }
    printer.setFullPage(true);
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
    if (paginating && paginating->knowsPageRange(&first, &last)) {
        for (int p = first; p <= last; ++p)
            pages.push_back(paginating->rectForPage(p));
    } else if (!bounds.isEmpty()) {
        const Size page = info_.orientation() == Orientation::Landscape ? Size(paper.height, paper.width) : paper;
        const int columns = std::max(1, int(std::ceil(bounds.width() / page.width - 1e-4f)));
        const int rows = std::max(1, int(std::ceil(bounds.height() / page.height - 1e-4f)));
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                const float x = bounds.minX() + c * page.width;
                const float top = bounds.maxY() - r * page.height;
                const float h = std::min(page.height, top - bounds.minY());
                pages.push_back(Rect(x, top - h, std::min(page.width, bounds.maxX() - x), h));
            }
        }
    }
    if (pages.empty()) {
        error_ = QStringLiteral("Nothing to print");
        return false;
    }

    QPainter painter;
    if (!painter.begin(&printer)) {
        error_ = pdfFile ? QStringLiteral("Cannot write \"%1\"").arg(*pdfFile)
                         : QStringLiteral("Cannot print to \"%1\"").arg(info_.printerName());
        return false;
    }
    CurrentScope current(this);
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
        base.scale(scale, scale);
        base.translate(info_.leftMargin(), sheet.height + info_.topMargin());
        base.scale(1, -1);
        // The page rectangle's top-left corner lands on the sheet's.
        base.translate(-r.minX(), -(r.maxY() - sheet.height));
        {
            std::unique_ptr<GraphicsContext> context = GraphicsContext::forPainter(&painter, base, false);
            GraphicsContext::Scope scope(context.get());
            view_->drawRect(r);
        }
        ++pages_;
    }
    if (!painter.end()) {
        error_ = QStringLiteral("The print job could not be finished");
        return false;
    }
    if (pdfFile && !QFileInfo(*pdfFile).isFile()) {
        error_ = QStringLiteral("Cannot write \"%1\"").arg(*pdfFile);
        return false;
    }
    return true;
}

} // namespace kit::print
