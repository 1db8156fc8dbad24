/*
 * Lists print queues and finds paper sizes through QPrinterInfo. Both queries hold one
 * process-wide mutex while they use it, and paperSize() tries the standard table before taking it.
 */
#include "kit/print/QtPrinterBackend.h"

#include <QPageSize>
#include <QSizeF>
#include <QPrinterInfo>
#include <QRegularExpression>

namespace kit::print {

std::mutex& QtPrinterBackend::qtPrintSupportMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool QtPrinterBackend::looksLikeFax(const QString& makeAndModel, const QString& description)
{
    // The word boundaries matter: "Office FAX 2" matches, "Telefax" does not.
    static const QRegularExpression fax(QStringLiteral("\\bfax\\b"), QRegularExpression::CaseInsensitiveOption);
    return fax.match(makeAndModel).hasMatch() || fax.match(description).hasMatch();
}

std::vector<PrinterDescription> QtPrinterBackend::printers()
{
    std::lock_guard<std::mutex> lock(qtPrintSupportMutex());
    std::vector<PrinterDescription> result;
    const QString defaultName = QPrinterInfo::defaultPrinterName();
    for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
        PrinterDescription d;
        d.name = info.printerName();
        d.type = looksLikeFax(info.makeAndModel(), info.description()) ? QString::fromLatin1(kFaxPrinterType)
                                                                       : info.makeAndModel();
        d.isDefault = d.name == defaultName;
        result.push_back(d);
    }
    return result;
}

std::optional<Size> QtPrinterBackend::paperSize(const QString& paperName, const QString& printerName)
{
    // A standard key such as "A4" is answered without the lock or the printer, so a printer's own
    // size under the same key is not consulted.
    if (auto standard = standardPaperSize(paperName))
        return standard;
    if (printerName.isEmpty())
        return std::nullopt;
    std::lock_guard<std::mutex> lock(qtPrintSupportMutex());
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    if (info.isNull())
        return std::nullopt;
    for (const QPageSize& size : info.supportedPageSizes()) {
        // The paper name may be a key or a display name; the first size in the printer's order
        // that matches either one wins.
        if (size.key() == paperName || size.name() == paperName) {
            const QSizeF points = size.size(QPageSize::Point);
            return Size(float(points.width()), float(points.height()));
        }
    }
    return std::nullopt;
}

} // namespace kit::print
