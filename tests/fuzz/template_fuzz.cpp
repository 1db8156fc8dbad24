// Feeds arbitrary templates to the template reader, in both forms it reads:
// a compressed template (the bytes after the first are the archive) or a
// template package (data.xml, then side files, each introduced by the bytes
// "\0\0FILE" and its name up to a line feed, as in design_package_fuzz).
// What reads must give a design, a preview within the picture caps, and
// survive a save: written again as a package, it reads back with the same
// properties.
#include "FuzzApplication.h"
#include "FuzzInput.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/PropertyList.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignTemplate.h"
#include "model/QBImageItem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition, int line = __builtin_LINE())
{
    fuzz::check(condition, "TEMPLATE_FUZZ_VERBOSE", line);
}

QTemporaryDir* gFolder = nullptr;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The side files of a package: names that are plain names only.
void writePackage(const QString& folder, const QByteArray& bytes)
{
    check(QDir().mkpath(folder));
    for (const auto& [name, fileBytes] : fuzz::packageFiles(bytes))
        if (kit::Paths::isValidName(name))
            (void)writeFile(folder + QLatin1Char('/') + name, fileBytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::startGuiApplication(argc, argv);
    kit::setLogSink([](const QString&) {});
    QBImageItem::registerItemClass();
    gFolder = new QTemporaryDir;
    check(gFolder->isValid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool compressed = data[0] & 1;
    const bool templateRequired = data[0] & 2;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    kit::FileManager& fm = kit::FileManager::defaultManager();
    const QString input = gFolder->filePath(compressed ? QStringLiteral("in.qmktz") : QStringLiteral("in.qmkt"));
    const QString output = gFolder->filePath(QStringLiteral("out.qmkt"));
    (void)fm.removeFileAtPath(input);
    (void)fm.removeFileAtPath(output);
    if (compressed)
        check(writeFile(input, bytes));
    else
        writePackage(input, bytes);

    QBDesignTemplate::Ptr read = QBDesignTemplate::templateWithFile(input, compressed, templateRequired, false, nullptr);
    if (!read)
        return 0;
    check(read->design() != nullptr);
    const QImage preview = read->previewImage();
    check(preview.isNull() || qint64(preview.width()) * preview.height() <= 64'000'000);
    (void)read->previewImageForDisplay();
    const QVariantMap properties = read->properties();

    if (!read->saveToFile(output, false))
        return 0;
    QBDesignTemplate::Ptr again = QBDesignTemplate::templateWithFile(output, false, false, false, nullptr);
    // What this program wrote, it reads.
    check(again != nullptr && again->design() != nullptr);
    QVariantMap before = properties, after = again->properties();
    // Saving records the elements the design holds.
    before.remove(QStringLiteral("designElements"));
    after.remove(QStringLiteral("designElements"));
    // Compared as written: a NaN is not equal to itself.
    check(kit::PropertyList::toData(before) == kit::PropertyList::toData(after));
    return 0;
}
