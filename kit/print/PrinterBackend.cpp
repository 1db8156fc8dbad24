/*
 * Keeps the process's one printer backend in a slot behind a mutex, and a table of Qt's standard
 * paper sizes in points. current() fills the slot with the Qt backend when it finds it empty, and
 * setCurrent() replaces what it holds.
 */
#include "kit/print/PrinterBackend.h"

#include "kit/print/QtPrinterBackend.h"

#include <QHash>
#include <QPageSize>
#include <QSizeF>
#include <mutex>

namespace kit::print {

namespace {

std::mutex& backendMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<PrinterBackend>& installed()
{
    static std::shared_ptr<PrinterBackend> backend;
    return backend;
}

} // namespace

PrinterBackend::~PrinterBackend() = default;

// The caller shares ownership, so a backend that setCurrent() replaces meanwhile lives on until
// its last user lets go of it.
std::shared_ptr<PrinterBackend> PrinterBackend::current()
{
    std::lock_guard<std::mutex> lock(backendMutex());
    if (!installed())
        installed() = std::make_shared<QtPrinterBackend>();
    return installed();
}

void PrinterBackend::setCurrent(std::shared_ptr<PrinterBackend> backend)
{
    std::lock_guard<std::mutex> lock(backendMutex());
    installed() = std::move(backend);
}

std::optional<Size> PrinterBackend::standardPaperSize(const QString& key)
{
    // Built once: Qt's table does not change while the process runs.
    static const QHash<QString, QSizeF> table = [] {
        QHash<QString, QSizeF> t;
        for (int id = 0; id <= int(QPageSize::LastPageSize); ++id) {
            const auto pageId = QPageSize::PageSizeId(id);
            // Custom stands for no fixed size, so it gets no entry and a lookup of its key finds
            // nothing.
            if (pageId == QPageSize::Custom)
                continue;
            t.insert(QPageSize::key(pageId), QPageSize::size(pageId, QPageSize::Point));
        }
        return t;
    }();
    const auto it = table.constFind(key);
    if (it == table.constEnd())
        return std::nullopt;
    return Size(float(it->width()), float(it->height()));
}

} // namespace kit::print
