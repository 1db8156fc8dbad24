/*
 * Chooses the default paper, keeps the process's shared print info behind a lock, and checks paper
 * names with the current printer backend. Callers get and set whole copies, so changing one has no
 * effect on the shared info until it is set back.
 */
#include "kit/print/PrintInfo.h"

#include "kit/print/PrinterBackend.h"

#include <QLocale>
#include <QPageSize>
#include <QSizeF>
#include <mutex>
#include <optional>

namespace kit::print {

namespace {

std::mutex& sharedMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<PrintInfo>& sharedInfo()
{
    static std::optional<PrintInfo> info;
    return info;
}

} // namespace

PrintInfo::PrintInfo()
{
    const bool us = QLocale::system().measurementSystem() == QLocale::ImperialUSSystem;
    const QPageSize::PageSizeId id = us ? QPageSize::Letter : QPageSize::A4;
    paperName_ = QPageSize::key(id);
    paperSize_ = Size::fromQSizeF(QPageSize::size(id, QPageSize::Point));
}

PrintInfo PrintInfo::shared()
{
    std::lock_guard<std::mutex> lock(sharedMutex());
    // Made on first use, under the same lock, so two threads cannot both create it.
    if (!sharedInfo())
        sharedInfo() = PrintInfo();
    return *sharedInfo();
}

void PrintInfo::setShared(const PrintInfo& info)
{
    std::lock_guard<std::mutex> lock(sharedMutex());
    sharedInfo() = info;
}

bool PrintInfo::setPaperName(const QString& name)
{
    if (name.isEmpty())
        return false;
    // Name and size change only after the backend has answered, so they stay a matching pair.
    const std::optional<Size> size = PrinterBackend::current()->paperSize(name, printerName_);
    if (!size)
        return false;
    paperName_ = name;
    paperSize_ = *size;
    return true;
}

} // namespace kit::print
