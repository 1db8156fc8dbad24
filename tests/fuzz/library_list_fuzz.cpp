// Feeds arbitrary library list files ("docsfolders.plist") to the library's
// loader, in a library that also holds a design and a folder on disk that the
// list may or may not name. Whatever the list says, nothing is made outside
// the library, every design gets a valid name and a package path inside it,
// and a list saved after loading loads again to the same library.
#include "FuzzInput.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Paths.h"
#include "kit/ui/DocumentController.h"
#include "model/QBDesignDocument.h"
#include "model/services/QBShellServices.h"
#include "shell/QBiAppDocumentController.h"
#include "shell/QBiAppListController.h"
#include "shell/QBiAppShellServices.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void check(bool condition, int line = __builtin_LINE())
{
    fuzz::check(condition, "LIBRARY_FUZZ_VERBOSE", line);
}

QTemporaryDir* gData = nullptr;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

const QByteArray kDesign = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE QuillmarkDoc SYSTEM \"quillmarkdoc.dtd\">\n"
                           "<Design version=\"2.0\"></Design>\n";

// One run of the library: the controllers made fresh, the list loaded, and
// the names of every design and folder in list order.
struct Run {
    Run()
    {
        QBiAppListController::resetForTesting();
        kit::DocumentController::resetSharedForTesting();
        controller = std::make_unique<QBiAppDocumentController>();
        QBShellServices::setShared(&services);
        list = &QBiAppListController::makeListController();
        list->awakeFromNib();
        controller->loadDocumentList();
    }
    ~Run()
    {
        QBShellServices::setShared(nullptr);
        QBiAppListController::resetForTesting();
        controller.reset();
        kit::DocumentController::resetSharedForTesting();
    }
    QStringList names() const
    {
        QStringList out;
        for (const QBiAppDocumentPtr& d : list->listAllDocuments())
            out << d->name();
        return out;
    }
    QBiAppShellServices services;
    std::unique_ptr<QBiAppDocumentController> controller;
    QBiAppListController* list = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    gData = new QTemporaryDir;
    check(gData->isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(gData->path()));
    static QApplication app(*argc, *argv);
    kit::setLogSink([](const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString base = kit::Paths::userApplicationFolder();
    (void)kit::FileManager::defaultManager().removeFileAtPath(base);
    check(writeFile(base + QStringLiteral("/docsfolders.plist"),
                    QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))));
    check(writeFile(base + QStringLiteral("/Summer.qmkd/data.xml"), kDesign));
    check(writeFile(base + QStringLiteral("/My Folders/Trips/Beach.qmkd/data.xml"), kDesign));

    QStringList first;
    {
        Run run;
        first = run.names();
        for (const QBiAppDocumentPtr& d : run.list->listAllDocuments()) {
            check(!d->name().isEmpty());
            const QString path = d->computedFilename();
            check(!path.isEmpty() && kit::Paths::isUnder(path, base));
        }
        (void)run.controller->saveDocumentList();
        run.list->purgeRemovedItems();
    }
    // Nothing beside the library.
    check(QDir(gData->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
          == QStringList{QStringLiteral("quillmark")});
    {
        Run again;
        check(again.names() == first);
    }
    return 0;
}
