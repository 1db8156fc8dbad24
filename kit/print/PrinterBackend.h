// Where print information learns about printers and paper names.
//
// The application asks one backend, current(): by default the system's
// printers through Qt (QtPrinterBackend, CUPS underneath). Tests install a
// FakePrinterBackend so that nothing touches the real printing system.
// Backends are called from any thread; implementations lock themselves.
#pragma once

#include "kit/graphics/Geometry.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace kit::print {

// One print queue as the printing system lists it.
struct PrinterDescription {
    QString name;
    // What kind of queue it is: "Fax Printer" for fax queues, otherwise the
    // make and model the printing system reports (possibly empty).
    QString type;
    bool isDefault = false;

    friend bool operator==(const PrinterDescription&, const PrinterDescription&) = default;
};

inline constexpr char kFaxPrinterType[] = "Fax Printer";
inline constexpr char kPdfFilePrinterType[] = "PDF File";

class PrinterBackend {
public:
    virtual ~PrinterBackend();

    // The printers in the system's order.
    virtual std::vector<PrinterDescription> printers() = 0;
    // The size in points (portrait) of a paper name: Qt's standard page-size
    // keys ("A4", "Letter", ...) first, then the sizes the named printer
    // offers (its keys and names). None for an unknown name.
    virtual std::optional<Size> paperSize(const QString& paperName, const QString& printerName) = 0;

    // The installed backend; the Qt one until another is installed.
    static std::shared_ptr<PrinterBackend> current();
    // The file a PDF-file printer writes to; none for any other printer.
    virtual std::optional<QString> pdfFileForPrinter(const QString& printerName) { return std::nullopt; }

    // Installs a backend for the process (null goes back to the Qt one).
    static void setCurrent(std::shared_ptr<PrinterBackend> backend);

    // The size of one of Qt's standard page-size keys, compared exactly.
    static std::optional<Size> standardPaperSize(const QString& key);
};

} // namespace kit::print
