/*
 * Answers the printer and paper questions of a backend from values a test has set, and counts the
 * questions as they come. One mutex guards all the state, so a test thread can script or inspect
 * while another thread asks. One condition variable serves both directions of a held enumeration:
 * the blocked caller announces itself on it, then waits on it for the release. A test therefore
 * holds first, starts the asking thread, waits until it is blocked, and then releases.
 */
#include "kit/print/FakePrinterBackend.h"

#include <stdexcept>

namespace kit::print {

std::vector<PrinterDescription> FakePrinterBackend::printers()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Counted before the hold and the throw, so a call that blocks or fails counts too.
    ++printersCalls_;
    if (held_) {
        ++blocked_;
        changed_.notify_all();
        // The wait gives up the mutex, so the setters still work meanwhile; a list or a throw set
        // during the hold takes effect on release.
        changed_.wait(lock, [this] { return !held_; });
        --blocked_;
    }
    if (throws_)
        throw std::runtime_error("scripted printer enumeration failure");
    return printers_;
}

std::optional<Size> FakePrinterBackend::paperSize(const QString& paperName, const QString& printerName)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++totalPaperSizeCalls_;
    ++paperSizeCalls_[paperName];
    // A standard name wins over a scripted size of the same name.
    if (auto standard = standardPaperSize(paperName))
        return standard;
    const auto it = sizes_.constFind(paperName);
    if (it == sizes_.constEnd())
        return std::nullopt;
    return *it;
}

void FakePrinterBackend::setPrinters(std::vector<PrinterDescription> printers)
{
    // Replaces the whole list, PDF printers included, so those are added afterwards.
    std::lock_guard<std::mutex> lock(mutex_);
    printers_ = std::move(printers);
}

void FakePrinterBackend::setPaperSize(const QString& paperName, Size size)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sizes_.insert(paperName, size);
}

void FakePrinterBackend::addPdfFilePrinter(const QString& name, const QString& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    printers_.push_back({name, QString::fromLatin1(kPdfFilePrinterType), false});
    pdfFiles_.insert(name, path);
}

std::optional<QString> FakePrinterBackend::pdfFileForPrinter(const QString& printerName)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = pdfFiles_.constFind(printerName);
    if (it == pdfFiles_.constEnd())
        return std::nullopt;
    return *it;
}

void FakePrinterBackend::holdEnumeration()
{
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
}

void FakePrinterBackend::releaseEnumeration()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
    }
    changed_.notify_all();
}

bool FakePrinterBackend::waitUntilEnumerationBlocked(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A caller blocked before this call is seen at once; false means the time ran out.
    return changed_.wait_for(lock, timeout, [this] { return blocked_ > 0; });
}

void FakePrinterBackend::setEnumerationThrows(bool throws)
{
    std::lock_guard<std::mutex> lock(mutex_);
    throws_ = throws;
}

int FakePrinterBackend::printersCalls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return printersCalls_;
}

int FakePrinterBackend::paperSizeCalls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return totalPaperSizeCalls_;
}

int FakePrinterBackend::paperSizeCalls(const QString& paperName) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A name that was never asked about gives 0.
    return paperSizeCalls_.value(paperName);
}

} // namespace kit::print
