/*
 * Supplies the window-free base of a document: its shown name, change count, undo manager, and
 * saving and loading. writeToFile asks fileWrapperRepresentation, which wraps the bytes of
 * dataRepresentation; readFromFile goes the other way, through readFromFileWrapper to
 * loadDataRepresentation. The two byte hooks fail with ENOTSUP here, so a subclass must override
 * them, or the wrapper hooks above them, before a save or load can succeed.
 */
#include "kit/foundation/Document.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/UndoManager.h"

#include <QFileInfo>

#include <atomic>
#include <cerrno>

namespace kit {

namespace {

constexpr char kUntitledKey[] = "Untitled";

// Untitled documents are numbered for the whole process, as the user sees
// them side by side.
std::atomic<int> gUntitledCount{0};

} // namespace

Document::Document() = default;

// Defined here, where UndoManager.h is included, because deleting ownUndoManager_ needs the
// complete type that the header merely declares.
Document::~Document() = default;

QString Document::displayName() const
{
    // "/a/report.v2.txt" gives "report.v2": the last extension alone is dropped.
    if (!fileName_.isEmpty())
        return QFileInfo(fileName_).completeBaseName();
    // 0 means no number yet. The number is drawn at the first request for a name, not at
    // construction, and a document with a file name draws none.
    if (untitledNumber_ == 0)
        untitledNumber_ = ++gUntitledCount;
    const QString untitled = Bundle::mainBundle()->localizedString(QLatin1String(kUntitledKey),
                                                                   QLatin1String(kUntitledKey));
    return untitledNumber_ == 1 ? untitled : QStringLiteral("%1 %2").arg(untitled).arg(untitledNumber_);
}

void Document::updateChangeCount(ChangeType change)
{
    switch (change) {
    case ChangeDone:
        ++changeCount_;
        break;
    case ChangeUndone:
        --changeCount_;
        break;
    case ChangeCleared:
        changeCount_ = 0;
        break;
    default:
        log(QStringLiteral("Document: unknown change kind %1 ignored").arg(int(change)));
        break;
    }
}

UndoManager* Document::undoManager()
{
    // setUndoManager(nullptr) also clears hasUndoManager_, so no manager is made here after it
    // until setHasUndoManager(true).
    if (!undoManager_ && hasUndoManager_) {
        ownUndoManager_ = std::make_unique<UndoManager>();
        undoManager_ = ownUndoManager_.get();
    }
    return undoManager_;
}

void Document::setUndoManager(UndoManager* manager)
{
    // Being handed its own manager back must not delete it, or undoManager_ would dangle.
    if (manager != ownUndoManager_.get())
        ownUndoManager_.reset();
    undoManager_ = manager;
    hasUndoManager_ = manager != nullptr;
}

void Document::setHasUndoManager(bool hasUndoManager)
{
    hasUndoManager_ = hasUndoManager;
    if (!hasUndoManager) {
        undoManager_ = nullptr;
        ownUndoManager_.reset();
    }
}

std::optional<QByteArray> Document::dataRepresentation(const QString& type, FileResult* error)
{
    if (error)
        *error = FileResult::failure(QStringLiteral("Documents of type \"%1\" cannot be written").arg(type), ENOTSUP);
    return std::nullopt;
}

FileResult Document::loadDataRepresentation(const QByteArray&, const QString& type)
{
    return FileResult::failure(QStringLiteral("Documents of type \"%1\" cannot be read").arg(type), ENOTSUP);
}

std::shared_ptr<FileWrapper> Document::fileWrapperRepresentation(const QString& type, FileResult* error)
{
    FileResult failure;
    const std::optional<QByteArray> data = dataRepresentation(type, &failure);
    if (!data) {
        // An override may return nothing without filling in the error; a general message then
        // keeps *error from reading as success.
        if (error)
            *error = failure.ok() ? FileResult::failure(QStringLiteral("The document could not be written as \"%1\"").arg(type)) : failure;
        return nullptr;
    }
    return FileWrapper::regularFile(*data);
}

FileResult Document::readFromFileWrapper(const FileWrapper& wrapper, const QString& type)
{
    if (!wrapper.isRegularFile())
        return FileResult::failure(QStringLiteral("Documents of type \"%1\" are not read from folders").arg(type), EISDIR);
    return loadDataRepresentation(wrapper.regularFileContents(), type);
}

FileResult Document::writeToFile(const QString& path, const QString& type)
{
    FileResult failure;
    const std::shared_ptr<FileWrapper> wrapper = fileWrapperRepresentation(type, &failure);
    if (!wrapper) {
        return failure.ok() ? FileResult::failure(QStringLiteral("The document could not be written as \"%1\"").arg(type))
                            : failure;
    }
    return wrapper->writeToFile(path, true, false);
}

FileResult Document::readFromFile(const QString& path, const QString& type)
{
    FileResult failure;
    const std::shared_ptr<FileWrapper> wrapper = FileWrapper::initWithPath(path, &failure);
    if (!wrapper)
        return failure;
    return readFromFileWrapper(*wrapper, type);
}

const std::vector<WindowController*>& Document::windowControllers() const
{
    // Static, so the returned reference stays valid after the call.
    static const std::vector<WindowController*> none;
    return none;
}

} // namespace kit
