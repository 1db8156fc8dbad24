#include "kit/print/PageLayout.h"

#include "kit/print/PrinterBackend.h"
#include "kit/print/QtPrinterBackend.h"
#include "kit/ui/Sheet.h"

#include <QDialog>

#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <memory>
#include <vector>

namespace kit::print {

namespace {

std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>>& shownPanels()
{
    static std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> panels;
    return panels;
}

void forget(QWidget* dialog)
{
    auto& panels = shownPanels();
    panels.erase(std::remove_if(panels.begin(), panels.end(),
                                [dialog](const auto& e) { return e.second == dialog || !e.second; }),
                 panels.end());
}

} // namespace

QWidget* PageLayout::panelForWindow(const QWidget* window)
{
    for (const auto& [w, panel] : shownPanels())
        if (w == window && panel)
            return panel;
    return nullptr;
}

void PageLayout::applyPageLayout(PrintInfo& info, const QString& pageSizeKey, Size portrait, bool landscape)
{
    // A name the printers know brings its own size; any other keeps the
    // dialog's size under the old name.
    if (!info.setPaperName(pageSizeKey))
        info.setPaperSize(portrait);
    info.setOrientation(landscape ? Orientation::Landscape : Orientation::Portrait);
}

bool PageLayout::beginSheetWithPrintInfo(const PrintInfo& info, QWidget* window, Completion completion)
{
    if (!window)
        return false;
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    if (auto file = PrinterBackend::current()->pdfFileForPrinter(info.printerName())) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(*file);
    } else if (!info.printerName().isEmpty()) {
        std::lock_guard<std::mutex> lock(QtPrinterBackend::qtPrintSupportMutex());
        if (!QPrinterInfo::printerInfo(info.printerName()).isNull())
            printer->setPrinterName(info.printerName());
    }
    const Size size = info.paperSize();
    // The print info's size, matched to a standard size when it is one, so
    // the dialog shows that size by its name.
    if (size.width > 0 && size.height > 0)
        printer->setPageSize(QPageSize(QSizeF(size.width, size.height), QPageSize::Point, info.paperName(),
                                       QPageSize::FuzzyMatch));
    printer->setPageOrientation(info.orientation() == Orientation::Landscape ? QPageLayout::Landscape
                                                                            : QPageLayout::Portrait);

    // Qt applies the dialog's choice to the printer only when it ends an
    // exec(), so the sheet runs its own event loop, window-modal over the
    // window, and the completion runs when it has ended.
    QPageSetupDialog dialog(printer.get(), window);
    dialog.setWindowModality(Qt::WindowModal);
    shownPanels().emplace_back(window, &dialog);
    const int code = dialog.exec();
    forget(&dialog);
    if (code != QDialog::Accepted) {
        if (completion)
            completion(NSCancelButton, info);
        return true;
    }
    PrintInfo edited = info;
    const QPageLayout layout = printer->pageLayout();
    const QPageSize chosen = layout.pageSize();
    const QSizeF points = chosen.size(QPageSize::Point);
    applyPageLayout(edited, chosen.key(), Size(float(points.width()), float(points.height())),
                    layout.orientation() == QPageLayout::Landscape);
    PrintInfo::setShared(edited);
    if (completion)
        completion(NSOKButton, edited);
    return true;
}

} // namespace kit::print
