// The system's printers through Qt's print support (CUPS underneath).
//
// Qt does not pass on CUPS's printer-type bits, so a fax queue is told by what
// Qt does report: a make and model or description naming "fax" as a word (the
// usual fax drivers and fax queues describe themselves that way). A fax queue
// that names itself otherwise cannot be told apart and is listed as a printer.
//
// Queries run on the calling thread (the print settings are loaded off the
// main thread); one lock keeps two threads out of Qt's print support at once.
#pragma once

#include "kit/print/PrinterBackend.h"

#include <mutex>

namespace kit::print {

class QtPrinterBackend : public PrinterBackend {
public:
    std::vector<PrinterDescription> printers() override;
    std::optional<Size> paperSize(const QString& paperName, const QString& printerName) override;

    // Whether a queue with this make and model and description is a fax queue.
    static bool looksLikeFax(const QString& makeAndModel, const QString& description);

    // The lock every use of Qt's printer support in the process takes.
    static std::mutex& qtPrintSupportMutex();
};

} // namespace kit::print
