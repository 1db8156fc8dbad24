/*
 * Loads, holds, saves and packs design templates: packages with a design description, string
 * properties and a JPEG preview, kept as a folder or as an archive. A template either holds its
 * document or is a proxy that knows only its package path and reads the document when design() is
 * called. Saving has two halves: takePackage() gathers everything into a TakenPackage, and
 * writeTakenPackage() puts that on disk, at once or later from the shared write queue. Loading
 * asks the same queue first, so a template still waiting to be written can already be read.
 * stateMutex_ guards the document, path, properties, preview, identity and category, while lock_
 * lets one caller at a time load a proxy's design.
 */
#include "model/QBDesignTemplate.h"

#include "common/QBLocalizedString.h"
#include "kit/foundation/Archive.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/WriteQueue.h"
#include "kit/graphics/ImageRep.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignDrawing.h"
#include "model/QBTemplateCategory.h"
#include "model/services/QBShellServices.h"
#include "model/services/WFCategoryUpdaterInterface.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <any>
#include <cerrno>

const QString QBDesignTemplate::kPropertiesFile = QStringLiteral("properties.plist");
const QString QBDesignTemplate::kPreviewFile = QStringLiteral("preview.jpg");
const QString QBDesignTemplate::kDataFile = QStringLiteral("data.xml");
// The folder name inside an archive. Packing and unpacking both pass it, so a changed value would
// leave existing archives unreadable here.
const QString QBDesignTemplate::kTopFolder = QStringLiteral("design");
const QString QBDesignTemplate::kTitleKey = QStringLiteral("title");
const QString QBDesignTemplate::kEmailKey = QStringLiteral("email");
const QString QBDesignTemplate::kWebsiteKey = QStringLiteral("website");
const QString QBDesignTemplate::kAuthorKey = QStringLiteral("author");
const QString QBDesignTemplate::kDescriptionKey = QStringLiteral("description");
const QString QBDesignTemplate::kLocaleKey = QStringLiteral("locale");
const QString QBDesignTemplate::kUUIDKey = QStringLiteral("uuid");
// Holds a comma-separated list that takePackage() refreshes from the design on each save and
// hasDesignElement() splits again.
const QString QBDesignTemplate::kDesignElementsKey = QStringLiteral("designElements");
// A decimal byte count kept as a string, because propertiesOf() drops values of other types.
const QString QBDesignTemplate::kFileSizeKey = QStringLiteral("filesize");
const QString QBDesignTemplate::kWillChangeNotification = QStringLiteral("QBDesignTemplateWillChange");
const QString QBDesignTemplate::kDidChangeNotification = QStringLiteral("QBDesignTemplateDidChange");

namespace {

constexpr char kLibArchiveName[] = "libarchive";
constexpr char kTempDesignName[] = "tempdesign.XXXX";
constexpr char kTempSaveName[] = "tempSave.XXX";
constexpr char kFailedLoading[] = "Failed loading: %1";
constexpr char kDelayIgnored[] =
    "***Delayed template loading a compressed template are incompatible options***delay ignored";
constexpr char kKBytesKey[] = "KBytes";
// Octal, rwxrwxr-x: folders need the execute bits so that they can be entered. Plain files get
// 0664, the same without them.
constexpr int kFolderMode = 0775;
constexpr int kFileMode = 0664;

kit::FileManager& fm()
{
    return kit::FileManager::defaultManager();
}

// Removes a temporary item when the scope ends, whatever happened.
struct RemoveOnExit {
    // An empty path means there is nothing to remove, so the guard can be declared before the
    // temporary name is known.
    QString path;
    ~RemoveOnExit()
    {
        if (!path.isEmpty() && fm().fileExistsAtPath(path))
            (void)fm().removeFileAtPath(path);
    }
};

std::optional<QVariantMap> propertiesOf(const std::optional<QVariant>& value);

// Returns the property map of a properties file, or none if it can't be read or isn't a map. The
// queue is asked first, since the file on disk may still be older than the last saveProperties().
std::optional<QVariantMap> readProperties(const QString& path)
{
    // What is on its way to the disk is what the file holds.
    const std::any pending = kit::WriteQueue::files().pendingSnapshot(path);
    // The cast succeeds only for exactly this pointer type, const included. saveProperties() must
    // therefore hand the queue a shared_ptr<const QByteArray>; with another type this would
    // quietly fall back to the disk.
    if (const auto* bytes = std::any_cast<std::shared_ptr<const QByteArray>>(&pending); bytes && *bytes)
        return propertiesOf(kit::PropertyList::fromData(**bytes));
    // Only a regular file is read: readFile refuses anything else.
    return propertiesOf(kit::PropertyList::readFile(path));
}

std::optional<QVariantMap> propertiesOf(const std::optional<QVariant>& value)
{
    // None means there was no usable property list, while an empty map is a valid answer. Callers
    // that require a template reject only the first.
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    // Every value is a string; anything else is no property of ours.
    QVariantMap map;
    const QVariantMap read = value->toMap();
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QString)
            map.insert(it.key(), it.value());
    }
    return map;
}

// A preview is a small picture; one past this is not read at all (the
// template shows the plain preview), whatever the archive's own caps allow.
constexpr qint64 kMaxPreviewBytes = 8 * 1024 * 1024;

// Accepts hex digits in groups of 8-4-4-4-12 with hyphens between them. An empty string, braces or
// a path separator make it fail.
bool isCanonicalUUID(const QString& s)
{
    static const QRegularExpression re(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return re.match(s).hasMatch();
}

} // namespace

QBDesignTemplate::QBDesignTemplate() = default;

QBDesignTemplate::QBDesignTemplate(std::shared_ptr<QBDesignDocument> design, std::optional<QVariantMap> properties,
                                   QByteArray previewData)
    : document_(std::move(design)), properties_(std::move(properties)), previewData_(std::move(previewData))
{
}

QBDesignTemplate::~QBDesignTemplate() = default;

// ---- making templates

QBDesignTemplate::Ptr QBDesignTemplate::designTemplateFromDocument(const std::shared_ptr<QBDesignDocument>& design,
                                                                   const QVariantMap& properties)
{
    // Stays empty when there is no design or no picture could be made of it; the template is still
    // created.
    QByteArray preview;
    if (design) {
        if (auto bytes = design->bestImageRepresentationForSize(kit::Size(kPreviewSize, kPreviewSize),
                                                                 kQBDesignDocumentPreviewImage,
                                                                 design->bestDesignElementForPreview(), nullptr))
            preview = *bytes;
    }
    return std::make_shared<QBDesignTemplate>(design, properties, preview);
}

QBDesignTemplate::Ptr QBDesignTemplate::designTemplateFromFile(const QString& path)
{
    // An archive that must hold properties and a preview, with its design read at once.
    return templateWithFile(path, true, true, false, nullptr);
}

QBDesignTemplate::Ptr QBDesignTemplate::designTemplateProxyFromFile(const QString& path,
                                                                    const std::shared_ptr<QBTemplateCategory>& category)
{
    // A package folder whose design is left unread until it is asked for; properties and preview
    // are still required and read now.
    return templateWithFile(path, false, true, true, category);
}

std::shared_ptr<QBDesignDocument> QBDesignTemplate::designDocumentFromFile(const QString& path)
{
    // Properties and preview are optional here, so the archives made by saveDesignDocument() open
    // too. The template serves only as a carrier: instantiateDesign() takes the document out
    // before it goes away.
    Ptr t = templateWithFile(path, true, false, false, nullptr);
    return t ? t->instantiateDesign() : nullptr;
}

// The common loader. A package waiting in the write queue comes first; otherwise an archive is
// unpacked to a temporary folder, or the given folder is used directly. It returns null on a
// failed step, so a caller never gets a half-read template.
QBDesignTemplate::Ptr QBDesignTemplate::templateWithFile(const QString& path, bool compressed, bool templateRequired,
                                                         bool delayed, const std::shared_ptr<QBTemplateCategory>& category)
{
    auto t = std::make_shared<QBDesignTemplate>();
    // A template on its way to the disk is read from what is being written.
    const std::any pending = kit::WriteQueue::files().pendingSnapshot(path);
    if (const auto* folder = std::any_cast<std::shared_ptr<const kit::FileWrapper>>(&pending); folder && *folder) {
        // The design is read now even for a proxy request, as the bytes are already in memory.
        // Such a template has both a document and a path, so isProxy() becomes true only after
        // instantiateDesign() has taken the document out.
        if (!t->readPackageWrapper(**folder, true, templateRequired))
            return nullptr;
        // The package's path, as a proxy of it has.
        if (delayed && !compressed)
            t->documentPathname_ = path;
        t->category_ = category;
        return t;
    }
    // Declared before unpacking and given its path before extract() runs, so a partly unpacked
    // folder is removed as well.
    RemoveOnExit cleanup;
    QString package = path;
    if (compressed) {
        if (tarTaskName().isEmpty())
            return nullptr;
        const QString target = kit::Paths::temporaryPath(QLatin1String(kTempDesignName));
        if (target.isEmpty())
            return nullptr;
        cleanup.path = target;
        if (!kit::Archive::extract(path, target, kTopFolder).ok())
            return nullptr;
        package = target;
        // The unpacked folder is removed when this function returns, so a proxy would be left
        // pointing at nothing. The design is read at once instead.
        if (delayed) {
            kit::log(QLatin1String(kDelayIgnored));
            delayed = false;
        }
    }
    if (!QFileInfo(package).isDir())
        return nullptr;
    if (delayed) {
        // The path is what makes this template a proxy: isProxy() looks for a path without a
        // document.
        t->documentPathname_ = package;
        t->madeAsProxy_ = true;
    }
    if (!t->readPackage(package, !delayed, templateRequired))
        return nullptr;
    t->category_ = category;
    return t;
}

// Fills a new document through the given reader and keeps it only if reading succeeded, so a
// failure leaves document_ as it was. The members are set without stateMutex_, which fits
// templateWithFile(), where the template is still local to the call.
bool QBDesignTemplate::takeDesign(const std::function<kit::FileResult(QBDesignDocument&)>& read)
{
    auto design = std::make_shared<QBDesignDocument>();
    if (!read(*design).ok())
        return false;
    design->setFileType(QBDesignDocument::kDesignDocumentType);
    document_ = design;
    return true;
}

// Reads a package folder in the order design, properties, preview. With templateRequired, a
// missing properties file or preview fails the load; without it both may be absent.
bool QBDesignTemplate::readPackage(const QString& packagePath, bool readDesign, bool templateRequired)
{
    if (readDesign && !takeDesign([&](QBDesignDocument& design) {
            return design.readFromFile(packagePath, QBDesignDocument::kDesignDocumentType);
        }))
        return false;
    properties_ = readProperties(packagePath + QLatin1Char('/') + kPropertiesFile);
    if (templateRequired && !properties_)
        return false;
    if (properties_ || !templateRequired) {
        kit::FileResult failure;
        std::optional<QByteArray> preview =
            fm().contentsAtPath(packagePath + QLatin1Char('/') + kPreviewFile, kMaxPreviewBytes, &failure);
        // EFBIG marks a preview over the 8 MiB cap. It is turned into an empty but present
        // preview, so the templateRequired check below still passes and the template loads without
        // a picture.
        if (!preview && failure.errorCode() == EFBIG) {
            kit::log(QStringLiteral("The preview of %1 is too large to show").arg(packagePath));
            preview = QByteArray();
        }
        if (templateRequired && !preview)
            return false;
        if (preview)
            previewData_ = *preview;
    }
    return true;
}

// The in-memory twin of readPackage(), for packages still in the write queue. Both must accept the
// same packages, or a template could load before its write and fail after it.
bool QBDesignTemplate::readPackageWrapper(const kit::FileWrapper& package, bool readDesign, bool templateRequired)
{
    if (!package.isDirectory())
        return false;
    // Finds a direct child by name and answers null for one that is missing or is not a regular
    // file, as the disk version refuses such files too.
    const auto member = [&](const QString& name) -> const kit::FileWrapper* {
        const auto it = package.fileWrappers().find(name);
        return it != package.fileWrappers().end() && it->second && it->second->isRegularFile() ? it->second.get()
                                                                                              : nullptr;
    };
    if (readDesign && !takeDesign([&](QBDesignDocument& design) {
            return design.readFromFileWrapper(package, QBDesignDocument::kDesignDocumentType);
        }))
        return false;
    const kit::FileWrapper* properties = member(kPropertiesFile);
    properties_ = properties ? propertiesOf(kit::PropertyList::fromData(properties->regularFileContents()))
                             : std::nullopt;
    if (templateRequired && !properties_)
        return false;
    const kit::FileWrapper* preview = member(kPreviewFile);
    if (templateRequired && !preview)
        return false;
    // A preview over the cap is skipped but not treated as missing, matching the EFBIG case in
    // readPackage().
    if (preview && preview->regularFileContents().size() <= kMaxPreviewBytes)
        previewData_ = preview->regularFileContents();
    return true;
}

// ---- saving

bool QBDesignTemplate::saveDesignTemplate(const Ptr& designTemplate, const QString& path, SaveDone done)
{
    // Archived without track data and with the archive's size among the properties, which are the
    // defaults of the shorter saveToFileBehind(). A null template answers false and done is not
    // called.
    return designTemplate && designTemplate->saveToFileBehind(path, true, std::move(done));
}

bool QBDesignTemplate::saveDesignDocument(const std::shared_ptr<QBDesignDocument>& design, const QString& path,
                                          SaveDone done)
{
    if (!design)
        return false;
    // A bare wrapper with no properties and no preview, so the archive holds the design's files
    // alone. Loaders that set templateRequired refuse it; designDocumentFromFile() reads it.
    // Tracks are saved here, unlike in a template.
    auto wrapper = std::make_shared<QBDesignTemplate>(design, std::nullopt, QByteArray());
    // The wrapper lives until its write has ended.
    return wrapper->saveToFileBehind(path, true, true, false,
                                     [wrapper, done = std::move(done)](const kit::FileResult& result) {
                                         if (done)
                                             done(result);
                                     });
}

// What a save of a template writes, taken on the main thread: the package
// as a folder wrapper (the design's files, properties.plist, preview.jpg).
struct QBDesignTemplate::TakenPackage {
    // Also handed to the write queue as the snapshot that templateWithFile() reads, so it must not
    // change once the save is queued.
    std::shared_ptr<kit::FileWrapper> folder;
    bool compressed = false;
    // A compressed save with properties carries the size of its archive.
    bool withSize = false;
    // A copy taken under the lock, so the writer can add the size without touching the live
    // template.
    std::optional<QVariantMap> properties;
    // Set by the writer: the "filesize" written into the archive.
    std::optional<qint64> writtenSize;
};

// The first half of a save: collects the design's files, properties and preview in memory. As a
// side effect it refreshes the design element list in the template's own properties, and that
// stays even if the write fails later. On failure it returns null and, where the caller passed
// error, a message.
std::shared_ptr<QBDesignTemplate::TakenPackage> QBDesignTemplate::takePackage(bool compressed, bool saveTracks,
                                                                              bool withSize, kit::FileResult* error)
{
    const auto fail = [&](const QString& message) -> std::shared_ptr<TakenPackage> {
        if (error)
            *error = kit::FileResult::failure(message);
        return nullptr;
    };
    // The document is copied out under the lock and used after it is released, so stateMutex_
    // isn't held while the whole design is turned into files.
    std::shared_ptr<QBDesignDocument> design;
    {
        std::lock_guard<std::mutex> g(stateMutex_);
        design = document_;
    }
    if (!design)
        return fail(QStringLiteral("The template has no design."));
    if (compressed && tarTaskName().isEmpty())
        return fail(QStringLiteral("Archives cannot be made here."));
    design->setFileType(QBDesignDocument::kDesignDocumentType);
    // Applies to the document itself, not just to this save, hence the guard below that sets it to
    // true again.
    design->doesSaveTracks(saveTracks);
    std::shared_ptr<kit::FileWrapper> files;
    {
        // Track saving is switched back on whatever happens.
        struct TracksBackOn {
            QBDesignDocument* d;
            ~TracksBackOn() { d->doesSaveTracks(true); }
        } back{design.get()};
        // An exception while writing the design ends as an ordinary failed save, through the check
        // on files below.
        try {
            files = design->fileWrapperRepresentation(QBDesignDocument::kDesignDocumentType, error);
        } catch (...) {
            files.reset();
        }
    }
    if (!files || !files->isDirectory())
        return fail(QStringLiteral("The design could not be written."));
    auto taken = std::make_shared<TakenPackage>();
    taken->compressed = compressed;
    // A copy of the child list, so adding the two template files leaves the design's own wrapper
    // unchanged.
    kit::FileWrapper::Children children = files->fileWrappers();
    {
        std::lock_guard<std::mutex> g(stateMutex_);
        if (properties_) {
            properties_->insert(kDesignElementsKey, design->commaSeparatedDesignElements());
            const std::optional<QByteArray> plist = kit::PropertyList::toData(*properties_);
            if (!plist)
                return fail(QStringLiteral("The template's properties could not be written."));
            children[kPropertiesFile] = kit::FileWrapper::regularFile(*plist);
            taken->properties = properties_;
            // The size only makes sense for an archive, so a folder save drops the request.
            taken->withSize = withSize && compressed;
        }
        if (!previewData_.isEmpty())
            children[kPreviewFile] = kit::FileWrapper::regularFile(previewData_);
    }
    taken->folder = kit::FileWrapper::directory(children);
    return taken;
}

// The second half of a save. It works only from its arguments and not from the template, so the
// queue can run it after the template is gone. An archive replaces what is at the path, whereas a
// folder package fails if something is already there.
kit::FileResult QBDesignTemplate::writeTakenPackage(const QString& path, TakenPackage& taken)
{
    if (path.isEmpty())
        return kit::FileResult::failure(QStringLiteral("Cannot write a template to an empty path"), EINVAL);
    if (taken.compressed) {
        kit::FileResult error;
        std::optional<QByteArray> bytes = kit::Archive::createDataOfWrapper(*taken.folder, kTopFolder,
                                                                             kit::Archive::MemberNames::DotSlash, &error);
        // The archive is built twice. If the first is 20480 bytes, "filesize" becomes "20480" and
        // the second archive is made with that property inside. The second may differ in length;
        // the recorded number stays that of the first. If the new property list can't be made, the
        // first archive is written without a size.
        if (bytes && taken.withSize && taken.properties) {
            // The archive says how large it is: the size of the one made
            // without it, as a reader's download would count it.
            QVariantMap properties = *taken.properties;
            properties.insert(kFileSizeKey, QString::number(bytes->size()));
            const std::optional<QByteArray> plist = kit::PropertyList::toData(properties);
            if (plist) {
                // The new properties go into a copy of the child list and a new directory wrapper,
                // because taken.folder is also the snapshot others may be reading.
                kit::FileWrapper::Children children = taken.folder->fileWrappers();
                children[kPropertiesFile] = kit::FileWrapper::regularFile(*plist);
                const qint64 size = bytes->size();
                bytes = kit::Archive::createDataOfWrapper(*kit::FileWrapper::directory(children), kTopFolder,
                                                         kit::Archive::MemberNames::DotSlash, &error);
                // Set only when the second archive exists, so tookWrittenPackage() doesn't record
                // a size that went into no archive.
                if (bytes)
                    taken.writtenSize = size;
            }
        }
        // Archiving can come back without bytes while error still says ok; a failure is then made
        // up so that the save isn't reported as done.
        if (!bytes)
            return error.ok() ? kit::FileResult::failure(QStringLiteral("Cannot archive %1").arg(path)) : error;
        // Written atomically: an old archive at the target stays until the
        // new one is complete, and a link there is replaced, not followed.
        return fm().createFileAtPath(path, *bytes, 0666);
    }
    // The target must not exist: the package is assembled beside it and
    // moves there complete, never over what is there.
    const QString temporary = kit::FileManager::temporarySiblingPath(path);
    if (temporary.isEmpty())
        return kit::FileResult::failure(QStringLiteral("Cannot write %1: no free temporary name").arg(path), EEXIST);
    kit::FileResult result = taken.folder->writeToFile(temporary, false, false);
    // The rename refuses an existing target, so a package that appeared there in the meantime is
    // kept and this save fails.
    if (result)
        result = fm().renameNoReplace(temporary, path);
    if (!result) {
        // A failed write or rename leaves the temporary package behind unless it is removed here.
        // The result returned is that of the failed step, not of the clean-up.
        if (fm().attributesOfItemAtPath(temporary))
            (void)fm().removeFileAtPath(temporary);
        return result;
    }
    // Syncs the parent folder, since the rename is a change to that folder's entries. By now the
    // package is in place.
    return kit::FileManager::syncFolder(QFileInfo(path).path());
}

// Brings the size recorded in the archive back into the live properties, so both agree. Folder
// saves and saves without properties have no written size and change nothing.
void QBDesignTemplate::tookWrittenPackage(const TakenPackage& taken)
{
    if (!taken.writtenSize)
        return;
    std::lock_guard<std::mutex> g(stateMutex_);
    if (properties_)
        properties_->insert(kFileSizeKey, QString::number(*taken.writtenSize));
}

bool QBDesignTemplate::saveToFile(const QString& path, bool compressed, bool saveTracks)
{
    // Checked before takePackage(), which would otherwise already have altered the properties for
    // a save that can't happen.
    if (path.isEmpty())
        return false;
    const std::shared_ptr<TakenPackage> taken = takePackage(compressed, saveTracks, false, nullptr);
    return taken && writeTakenPackage(path, *taken).ok();
}

bool QBDesignTemplate::saveToFile(const QString& path, bool compressed)
{
    if (path.isEmpty())
        return false;
    // This overload leaves tracks out and asks for the archive size, while the three-argument one
    // lets the caller choose the tracks and records no size.
    const std::shared_ptr<TakenPackage> taken = takePackage(compressed, false, true, nullptr);
    if (!taken || !writeTakenPackage(path, *taken).ok())
        return false;
    tookWrittenPackage(*taken);
    return true;
}

// Takes the package now and leaves the writing to the queue. True means only that the write was
// queued; its outcome comes through done. When false is returned, done is not called.
bool QBDesignTemplate::saveToFileBehind(const QString& path, bool compressed, bool saveTracks, bool withSize,
                                        SaveDone done)
{
    if (path.isEmpty())
        return false;
    kit::FileResult error;
    const std::shared_ptr<TakenPackage> taken = takePackage(compressed, saveTracks, withSize, &error);
    if (!taken) {
        kit::log(QStringLiteral("Could not save the template %1: %2").arg(path, error.message()));
        return false;
    }
    // The writer captures the taken package and the path, not the template. The completion holds
    // only a weak pointer, so a waiting save doesn't keep the template alive; if it is gone, the
    // size is simply not copied back. done runs after that step, on success and on failure.
    kit::WriteQueue::files().enqueue(
        {path, [path, taken]() -> kit::FileResult { return writeTakenPackage(path, *taken); },
         std::shared_ptr<const kit::FileWrapper>(taken->folder), false,
         [weak = weak_from_this(), path, taken, done = std::move(done)](const kit::FileResult& result) {
             if (!result)
                 kit::log(QStringLiteral("Could not save the template %1: %2").arg(path, result.message()));
             else if (const Ptr self = weak.lock())
                 self->tookWrittenPackage(*taken);
             if (done)
                 done(result);
         }});
    return true;
}

bool QBDesignTemplate::saveToFileBehind(const QString& path, bool compressed, SaveDone done)
{
    return saveToFileBehind(path, compressed, false, true, std::move(done));
}

// ---- file services

QString QBDesignTemplate::tarTaskName()
{
    // An empty name means archives can't be made or read here; the callers test for exactly that
    // before archive work.
    return kit::Archive::isAvailable() ? QString::fromLatin1(kLibArchiveName) : QString();
}

// Unpacks an archive into a package at target, or in place of the archive itself when no target is
// given. False can also mean that only the permissions failed, with the package already unpacked.
bool QBDesignTemplate::expandCompressedFileAtPath(const QString& archivePath, const std::optional<QString>& target)
{
    if (tarTaskName().isEmpty())
        return false;
    const QString destination = target ? *target : archivePath;
    kit::ArchiveExtractOptions options;
    options.replaceExisting = true;
    // The archive is read before anything is replaced, so unpacking over
    // the archive itself is safe; the new package replaces the old item only
    // once it is complete.
    QByteArray bytes;
    {
        QFile f(archivePath);
        if (!QFileInfo(archivePath).isFile() || !f.open(QIODevice::ReadOnly))
            return false;
        // The file is read whole into memory, so its size is checked against the default archive
        // limit first.
        const kit::ArchiveLimits limits;
        if (f.size() > limits.maxTotalSize)
            return false;
        bytes = f.readAll();
    }
    if (!kit::Archive::extractData(bytes, destination, kTopFolder, options).ok())
        return false;
    // The archive goes only after unpacking succeeded, and only if it isn't the place the package
    // was written to. Failing to remove it doesn't fail the call.
    if (target && destination != archivePath && fm().fileExistsAtPath(archivePath))
        (void)fm().removeFileAtPath(archivePath);
    return setPermissionsForPath(destination);
}

// Sets the modes for path and, for a folder, everything below it, stopping at the first failure.
// Items changed before that keep their new modes.
bool QBDesignTemplate::setPermissionsForPath(const QString& path)
{
    const std::optional<kit::FileAttributes> attrs = fm().attributesOfItemAtPath(path);
    if (!attrs)
        return false;
    // Links and special files are left alone and count as success, so one of them doesn't stop the
    // walk.
    if (attrs->type == kit::FileType::SymbolicLink || attrs->type == kit::FileType::Other)
        return true;
    kit::FileAttributeChanges changes;
    changes.posixPermissions = attrs->type == kit::FileType::Directory ? kFolderMode : kFileMode;
    if (!fm().setAttributes(changes, path).ok())
        return false;
    // The folder's own mode was set first, which gives the owner the right to list and enter it
    // before its contents are visited.
    if (attrs->type == kit::FileType::Directory) {
        const std::optional<QStringList> names = fm().contentsOfDirectoryAtPath(path);
        if (!names)
            return false;
        for (const QString& name : *names) {
            if (!setPermissionsForPath(path + QLatin1Char('/') + name))
                return false;
        }
    }
    return true;
}

// Returns the size of a file, or the sum of the files below a folder, without the folders' own
// sizes. A missing item gives -1.
qint64 QBDesignTemplate::sizeOfFileAtPath(const QString& path)
{
    const std::optional<kit::FileAttributes> attrs = fm().attributesOfItemAtPath(path);
    if (!attrs)
        return -1;
    if (attrs->type != kit::FileType::Directory)
        return attrs->size;
    qint64 total = 0;
    if (const std::optional<QStringList> names = fm().contentsOfDirectoryAtPath(path)) {
        for (const QString& name : *names) {
            const qint64 s = sizeOfFileAtPath(path + QLatin1Char('/') + name);
            // Leaves out the -1 of an item that can't be examined: 1000, 500 and -1 add up to
            // 1500, not 1499.
            if (s > 0)
                total += s;
        }
    }
    return total;
}

// ---- the design

bool QBDesignTemplate::isProxy() const
{
    std::lock_guard<std::mutex> g(stateMutex_);
    // A template with neither document nor path is no proxy, as there is nothing to load it from.
    return !document_ && !documentPathname_.isEmpty();
}

bool QBDesignTemplate::proxyIsNetworkProxy() const
{
    const QString path = documentPathname();
    // A package folder without data.xml has only its description on this machine; the design must
    // be fetched before it can be read.
    return !path.isEmpty() && !QFileInfo::exists(path + QLatin1Char('/') + kDataFile);
}

QString QBDesignTemplate::documentPathname() const
{
    std::lock_guard<std::mutex> g(stateMutex_);
    return documentPathname_;
}

std::shared_ptr<QBDesignDocument> QBDesignTemplate::design()
{
    // Documents are loaded on the main thread only. Other threads hand the work over and wait,
    // which they must, because the task writes into a local variable of this call. A caller must
    // not hold a lock that the main thread may need meanwhile.
    if (kit::isMainThread())
        return designOnMainThread();
    std::shared_ptr<QBDesignDocument> result;
    auto self = shared_from_this();
    kit::performOnMainThread([self, &result] { result = self->designOnMainThread(); }, true);
    return result;
}

std::shared_ptr<QBDesignDocument> QBDesignTemplate::designOnMainThread()
{
    // Held for the whole load, so a second caller waits and then finds the document instead of
    // reading it again. stateMutex_ can't serve here, since isProxy(), documentPathname() and
    // category() each lock it themselves. Nothing called during the load may ask for this
    // template's design again, as lock_ is not recursive.
    std::lock_guard<std::mutex> readOnce(lock_);
    if (!isProxy()) {
        std::lock_guard<std::mutex> g(stateMutex_);
        return document_;
    }
    // The read below follows straight on, so data.xml has to be in place when this call returns.
    // The path is asked for afterwards, so one changed by the call is picked up.
    if (proxyIsNetworkProxy())
        WFCategoryUpdaterInterface::loadTemplate(pathWithoutExtension(), category());
    const QString path = documentPathname();
    auto design = std::make_shared<QBDesignDocument>();
    // On failure document_ stays empty, so the template remains a proxy and the next request tries
    // again.
    if (!design->readFromFile(path, QBDesignDocument::kDesignDocumentType).ok()) {
        kit::log(QString::fromLatin1(kFailedLoading).arg(path));
        return nullptr;
    }
    design->setFileType(QBDesignDocument::kDesignDocumentType);
    std::lock_guard<std::mutex> g(stateMutex_);
    document_ = design;
    return design;
}

std::shared_ptr<QBDesignDocument> QBDesignTemplate::instantiateDesign()
{
    // Hands the document over and forgets it, so the caller's edits don't reach the template. With
    // a package path, the next call reads a fresh document; without one, it returns null.
    std::shared_ptr<QBDesignDocument> d = design();
    std::lock_guard<std::mutex> g(stateMutex_);
    document_.reset();
    return d;
}

std::shared_ptr<QBDesignDocument> QBDesignTemplate::handleCreateDesignCommand()
{
    std::shared_ptr<QBDesignDocument> made = instantiateDesign();
    // The document goes to the shell before it is returned. Null means it couldn't be loaded or
    // the shell didn't take it.
    if (!made || !QBShellServices::shared().addDocument(made))
        return nullptr;
    return made;
}

bool QBDesignTemplate::willForwardSelector(const QString& selector)
{
    return selector != QLatin1String("handleCreateDesignCommand:");
}

void QBDesignTemplate::setDocument(std::shared_ptr<QBDesignDocument> design)
{
    std::lock_guard<std::mutex> g(stateMutex_);
    // Passing null to a template that has a package path turns it back into a proxy.
    document_ = std::move(design);
}

// ---- properties

QVariantMap QBDesignTemplate::properties() const
{
    std::lock_guard<std::mutex> g(stateMutex_);
    // No properties and an empty map look the same here; hasProperties() tells them apart.
    return properties_.value_or(QVariantMap());
}

bool QBDesignTemplate::hasProperties() const
{
    std::lock_guard<std::mutex> g(stateMutex_);
    return properties_.has_value();
}

QByteArray QBDesignTemplate::previewData() const
{
    std::lock_guard<std::mutex> g(stateMutex_);
    return previewData_;
}

QImage QBDesignTemplate::previewImage()
{
    std::lock_guard<std::mutex> g(stateMutex_);
    // The picture is decoded on first use and kept. One that is refused or fails to decode stays
    // null and is tried again on the next call.
    if (previewImage_.isNull() && !previewData_.isEmpty()) {
        // Decoded only within the picture caps: a small file may still
        // claim a huge image.
        QBuffer buffer(&previewData_);
        // Previews are JPEGs: naming the format spares asking every image
        // plug-in whether it can read the bytes.
        const bool jpeg = previewData_.startsWith("\xFF\xD8\xFF");
        QImageReader reader(&buffer, jpeg ? QByteArrayLiteral("jpeg") : QByteArray());
        const QSize size = reader.size();
        // The size comes from the reader before any pixels are decoded. The product is taken in 64
        // bits because two int sides can overflow: 65536 by 65536 is 4294967296, beyond a 32-bit
        // int.
        if (size.isValid() && qint64(size.width()) * size.height() <= kit::ImageRep::kMaxPixelCount
            && size.width() <= kit::ImageRep::kMaxPixelDimension && size.height() <= kit::ImageRep::kMaxPixelDimension)
            previewImage_ = reader.read();
    }
    return previewImage_;
}

QString QBDesignTemplate::property(const QString& key) const
{
    std::lock_guard<std::mutex> g(stateMutex_);
    return properties_ ? properties_->value(key).toString() : QString();
}

// Returns whether the stored value changed and leaves saving to the caller. A null value neither
// stores nor removes anything, whereas an empty but non-null string is a value like any other. The
// map is created even when the answer is false.
bool QBDesignTemplate::setProperty(const QString& value, const QString& key)
{
    std::lock_guard<std::mutex> g(stateMutex_);
    if (!properties_)
        properties_ = QVariantMap();
    if (properties_->contains(key)) {
        if (value.isNull() || properties_->value(key).toString() == value)
            return false;
    } else if (value.isNull()) {
        return false;
    }
    properties_->insert(key, value);
    return true;
}

// Queues the properties for writing into the package folder and returns before they are on disk.
// False means there is no package path or the map couldn't be encoded. It takes stateMutex_
// itself, so callers must have released it.
bool QBDesignTemplate::saveProperties()
{
    QString path;
    QVariantMap props;
    {
        std::lock_guard<std::mutex> g(stateMutex_);
        path = documentPathname_;
        props = properties_.value_or(QVariantMap());
    }
    if (path.isEmpty())
        return false;
    const std::optional<QByteArray> bytes = kit::PropertyList::toData(props);
    if (!bytes)
        return false;
    // Written behind, after any write of the package queued before it; a
    // later change replaces one not yet written. Delete sets the package
    // aside by renaming it, and Undo brings it back, possibly before this is
    // written: it is then written where the package has gone.
    const QString file = path + QLatin1Char('/') + kPropertiesFile;
    // Queued under the properties file's own path, the key readProperties() looks up. The task
    // shares moved_ with the template, so it sees a rename made after queuing. If writing into
    // "a.x" fails and moved_ names "a.y", it tries there next. It gives up when no newer place is
    // known, or after four attempts (0 to 3).
    kit::WriteQueue::files().enqueue(
        {file, [path, moved = moved_, bytes = *bytes] {
             QString package = path;
             for (int attempt = 0;; ++attempt) {
                 const kit::FileResult result =
                     fm().createFileAtPath(package + QLatin1Char('/') + kPropertiesFile, bytes, 0666);
                 QString now;
                 {
                     std::lock_guard<std::mutex> g(moved->mutex);
                     now = moved->path;
                 }
                 if (result || now.isEmpty() || now == package || attempt == 3)
                     return result;
                 package = now;
             }
         },
         std::shared_ptr<const QByteArray>(std::make_shared<QByteArray>(*bytes)), true,
         [file](const kit::FileResult& result) {
             if (!result)
                 kit::log(QStringLiteral("Could not save the template's properties %1: %2").arg(file, result.message()));
         }});
    return true;
}

bool QBDesignTemplate::hasDesignElement(const QString& type) const
{
    // Compares whole entries: with "text,image" stored, "image" matches and "ima" does not.
    return property(kDesignElementsKey).split(QLatin1Char(','), Qt::SkipEmptyParts).contains(type);
}

// Returns the template's identity, reading it from the properties on first use or making and
// storing a new one. Without a package path the new identity can't be saved and lasts only as long
// as this object.
QBUUID QBDesignTemplate::uuid()
{
    bool save = false;
    QBUUID answer;
    {
        std::lock_guard<std::mutex> g(stateMutex_);
        if (!uuid_) {
            if (!properties_)
                properties_ = QVariantMap();
            const QString stored = properties_->value(kUUIDKey).toString();
            if (!stored.isEmpty()) {
                uuid_ = QBUUID::uuidWithString(stored);
            } else {
                uuid_ = QBUUID::uuid();
                properties_->insert(kUUIDKey, uuid_->uuidString());
                save = true;
            }
        }
        answer = *uuid_;
    }
    // Done after the block above has released stateMutex_, because saveProperties() locks it
    // again.
    if (save)
        (void)saveProperties();
    return answer;
}

void QBDesignTemplate::clearUUID()
{
    // The stored identity goes too, whether or not it was asked for in this
    // run: otherwise the next run, or the next use, reads it back and the
    // template keeps the identity its old content had.
    bool stored = false;
    {
        std::lock_guard<std::mutex> g(stateMutex_);
        uuid_.reset();
        stored = properties_ && properties_->remove(kUUIDKey) > 0;
    }
    // Written only if an identity was really removed, so clearing a template that had none causes
    // no write.
    if (stored)
        (void)saveProperties();
}

QString QBDesignTemplate::pathWithoutExtension() const
{
    const QString path = documentPathname();
    const QFileInfo info(path);
    if (info.suffix().isEmpty())
        return path;
    // Removes the last suffix and its dot: "/t/a.b.c" becomes "/t/a.b".
    return path.left(path.size() - info.suffix().size() - 1);
}

// Moves the package folder to the same name with another extension, then updates the path. An
// existing item at the new name makes it fail with nothing changed.
bool QBDesignTemplate::renameWithPathExtension(const QString& extension)
{
    const QString base = pathWithoutExtension();
    if (base.isEmpty())
        return false;
    const QString to = base + QLatin1Char('.') + extension;
    // The writer must not write into a package that has moved (rare: a
    // template removed right after it was saved).
    if (kit::WriteQueue::files().isPending(documentPathname()))
        (void)kit::WriteQueue::files().waitFor(documentPathname(), 10000);
    if (!fm().renameNoReplace(documentPathname(), to).ok())
        return false;
    {
        // moved_ has its own mutex because queued property writes read it without the template. It
        // is set only after the rename succeeded, so a write that retries finds the package there.
        std::lock_guard<std::mutex> g(moved_->mutex);
        moved_->path = to;
    }
    std::lock_guard<std::mutex> g(stateMutex_);
    documentPathname_ = to;
    return true;
}

std::shared_ptr<QBTemplateCategory> QBDesignTemplate::category() const
{
    std::lock_guard<std::mutex> g(stateMutex_);
    // The category is held weakly, so this is null once nothing else keeps it alive.
    return category_.lock();
}

void QBDesignTemplate::setCategory(const std::shared_ptr<QBTemplateCategory>& category)
{
    std::lock_guard<std::mutex> g(stateMutex_);
    category_ = category;
}

bool QBDesignTemplate::isMyTemplate() const
{
    const std::shared_ptr<QBTemplateCategory> c = category();
    // The first test keeps a template without a category from matching a null on the other side.
    return c && c == QBTemplateCategory::myTemplates();
}

// Stores and saves a property, for templates of the user's own category only; others are silently
// left alone. Both notifications are posted without stateMutex_ held, since an observer reading
// the template through its getters would otherwise deadlock.
void QBDesignTemplate::setMyTemplateProperty(const QString& value, const QString& key)
{
    if (!isMyTemplate())
        return;
    auto& center = kit::NotificationCenter::defaultCenter();
    center.postNotification(kWillChangeNotification, this);
    {
        std::lock_guard<std::mutex> g(stateMutex_);
        if (!properties_)
            properties_ = QVariantMap();
        properties_->insert(key, value);
    }
    (void)saveProperties();
    center.postNotification(kDidChangeNotification, this);
}

// The preview with the download size drawn on it, for a package whose design isn't on this machine
// yet. In every other case, or if the size is not a number, the plain preview comes back.
QImage QBDesignTemplate::previewImageForDisplay()
{
    QImage image = previewImage();
    const QString size = property(kFileSizeKey);
    if (image.isNull() || size.isEmpty() || !proxyIsNetworkProxy())
        return image;
    bool ok = false;
    const qint64 bytes = size.toLongLong(&ok);
    if (!ok)
        return image;
    // A decoded JPEG is already a format the painter draws into; only others
    // are converted.
    QImage copy = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Shares its pixels with the cached preview until painting starts; QImage then makes its own
    // copy, so the label doesn't end up in previewImage_.
    QPainter painter(&copy);
    static const QFont font = [] {
        QFont f;
        f.setPointSizeF(9);
        return f;
    }();
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Whole kilobytes, rounded down: 20480 gives 20 and 1500 gives 1. The localized unit follows
    // directly.
    const QString text = QStringLiteral("%1%2").arg(bytes / 1024).arg(QBLocalizedString(QLatin1String(kKBytesKey)));
    // At the image's origin, which is its bottom-left corner in y-up terms.
    painter.drawText(QPointF(0, copy.height() - painter.fontMetrics().descent()), text);
    painter.end();
    return copy;
}

// ---- payloads

std::optional<QByteArray> QBDesignTemplate::proxy()
{
    return payload(true);
}

std::optional<QByteArray> QBDesignTemplate::templateForDownload()
{
    return payload(false);
}

// The archive bytes for sending a template: only preview and properties, or the whole package. The
// identity is taken as already loaded, so uuid() has to have been called before; otherwise the
// text is empty and the answer is none.
std::optional<QByteArray> QBDesignTemplate::payload(bool previewOnly)
{
    QString uuidText;
    QString path;
    {
        std::lock_guard<std::mutex> g(stateMutex_);
        if (uuid_)
            uuidText = uuid_->uuidString();
        path = documentPathname_;
    }
    // The identity came from a file others may have written: only a real
    // UUID names a payload.
    if (!isCanonicalUUID(uuidText))
        return std::nullopt;
    return packageArchive(path, previewOnly);
}

// Packs the folder as it is on disk, so changes still waiting in the write queue aren't included.
std::optional<QByteArray> QBDesignTemplate::packageArchive(const QString& path, bool previewOnly)
{
    if (tarTaskName().isEmpty() || path.isEmpty() || !QFileInfo(path).isDir())
        return std::nullopt;
    // Made in memory straight from the package, so nothing is written at all.
    if (previewOnly)
        return kit::Archive::createDataOfMembers(path, kTopFolder, {kPreviewFile, kPropertiesFile},
                                                 kit::Archive::MemberNames::Plain);
    return kit::Archive::createData(path, kTopFolder, kit::Archive::MemberNames::Plain);
}

// Does the work of packageArchive() but passes the bytes to sink, so the caller needn't hold the
// whole archive. After false, the sink may already have received part of it.
bool QBDesignTemplate::writePackageArchive(const QString& path, bool previewOnly, const kit::Archive::Sink& sink)
{
    if (tarTaskName().isEmpty() || path.isEmpty() || !QFileInfo(path).isDir())
        return false;
    const QStringList members = previewOnly ? QStringList{kPreviewFile, kPropertiesFile} : QStringList();
    return kit::Archive::createToSink(path, kTopFolder, members, kit::Archive::MemberNames::Plain, sink).ok();
}
