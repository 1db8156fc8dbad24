// A scripted printing system for tests: printers with their types, paper
// sizes per name, counts of every question, an enumeration that can be held
// until released, and an enumeration that throws.
#pragma once

#include "kit/print/PrinterBackend.h"

#include <QHash>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kit::print {

class FakePrinterBackend : public PrinterBackend {
public:
    std::vector<PrinterDescription> printers() override;
    // Standard keys as the real backend answers them, then the scripted sizes.
    std::optional<Size> paperSize(const QString& paperName, const QString& printerName) override;

    void setPrinters(std::vector<PrinterDescription> printers);
    // A scripted paper name, known to every printer.
    void setPaperSize(const QString& paperName, Size size);

    // A printer that writes each run as a PDF file at `path` (Qt's PDF
    // output, vectors kept); listed after the scripted printers.
    void addPdfFilePrinter(const QString& name, const QString& path);
    std::optional<QString> pdfFileForPrinter(const QString& printerName) override;

    // While held, printers() blocks until released (or the backend dies).
    void holdEnumeration();
    void releaseEnumeration();
    // Waits until some thread is blocked in a held enumeration.
    bool waitUntilEnumerationBlocked(std::chrono::milliseconds timeout);
    // printers() throws std::runtime_error while set.
    void setEnumerationThrows(bool throws);

    int printersCalls() const;
    int paperSizeCalls() const;
    int paperSizeCalls(const QString& paperName) const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<PrinterDescription> printers_;
    QHash<QString, Size> sizes_;
    QHash<QString, QString> pdfFiles_;
    bool held_ = false;
    bool throws_ = false;
    int blocked_ = 0;
    int printersCalls_ = 0;
    QHash<QString, int> paperSizeCalls_;
    int totalPaperSizeCalls_ = 0;
};

} // namespace kit::print
