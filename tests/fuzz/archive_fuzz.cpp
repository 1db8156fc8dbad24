// Feeds arbitrary bytes to the archive lister and extractor, with both
// writers and small caps. Besides not crashing: nothing is ever written
// outside the target, a refused archive leaves nothing, and what is unpacked
// keeps to the caps.
#include "kit/foundation/Archive.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// Aborting is what the fuzzer records as a finding. Unlike assert(), this stays in force when
// NDEBUG is defined.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// One folder serves every input of the process, so each run has to leave it as it found it.
std::unique_ptr<QTemporaryDir> gRoot;

// Every entry below `folder`, links not followed.
QStringList entriesBelow(const QString& folder)
{
    QStringList out;
    // Hidden and System bring in dot files and broken links, which a plain listing would miss and
    // which must count as leftovers too.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kit::setLogSink([](const QString&) {});
    gRoot = std::make_unique<QTemporaryDir>();
    check(gRoot->isValid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Small caps let short inputs reach them. Two entries of the full 64 KiB fill the total of 128
    // KiB exactly, and one more byte exceeds it.
    kit::ArchiveLimits limits;
    limits.maxEntrySize = 64 << 10;
    limits.maxTotalSize = 128 << 10;
    limits.maxEntries = 64;

    kit::FileResult error;
    // A refusal is a valid outcome for arbitrary bytes; only a list that was accepted is held to
    // the cap.
    if (const auto listed = kit::Archive::listData(bytes, &error, limits))
        check(listed->size() <= limits.maxEntries);

    const QString root = gRoot->path();
    const QString target = root + QStringLiteral("/target/Design.qmkd");
    // Only the parent is made; the target itself must come from the extractor.
    check(QDir().mkpath(root + QStringLiteral("/target")));
    for (bool ownWriter : {false, true}) {
        kit::Archive::setSeparateWorkingFolderUnavailableForTesting(ownWriter);
        kit::ArchiveExtractOptions options;
        options.limits = limits;
        const kit::FileResult result = kit::Archive::extractData(bytes, target, QStringLiteral("design"), options);
        const QStringList all = entriesBelow(root);
        if (!result.ok()) {
            // Nothing at all is left behind.
            check(all == QStringList{root + QStringLiteral("/target")});
            continue;
        }
        qint64 total = 0;
        int count = 0;
        for (const QString& path : all) {
            check(path.startsWith(root + QStringLiteral("/target")));
            const QFileInfo info(path);
            // This comes before isFile() and isDir(), which follow a link and would judge what it
            // points to.
            check(!info.isSymLink());
            if (path == root + QStringLiteral("/target"))
                continue;
            // The target may be a single file or a folder. The slash keeps a neighbour such as
            // Design.qmkd2 from passing as something inside it.
            check(path == target || path.startsWith(target + QLatin1Char('/')));
            if (info.isFile()) {
                check(info.size() <= limits.maxEntrySize);
                total += info.size();
                ++count;
            } else {
                check(info.isDir());
            }
        }
        check(total <= limits.maxTotalSize);
        check(count <= limits.maxEntries);
        // The second writer and the next input both need an empty parent folder; a leftover would
        // make a later refusal look like a failure.
        check(kit::FileManager::defaultManager().removeFileAtPath(target).ok());
    }
    // The switch outlasts this call, so it is put back for the next input.
    kit::Archive::setSeparateWorkingFolderUnavailableForTesting(false);
    return 0;
}
