#include "model/QBDesignTemplate.h"

#include "common/QBLocalizedString.h"
#include "kit/foundation/Archive.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/PropertyList.h"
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
#include <cerrno>

const QString QBDesignTemplate::kPropertiesFile = QStringLiteral("properties.plist");
const QString QBDesignTemplate::kPreviewFile = QStringLiteral("preview.jpg");
const QString QBDesignTemplate::kDataFile = QStringLiteral("data.xml");
const QString QBDesignTemplate::kTopFolder = QStringLiteral("design");
const QString QBDesignTemplate::kTitleKey = QStringLiteral("title");
const QString QBDesignTemplate::kEmailKey = QStringLiteral("email");
const QString QBDesignTemplate::kWebsiteKey = QStringLiteral("website");
const QString QBDesignTemplate::kAuthorKey = QStringLiteral("author");
const QString QBDesignTemplate::kDescriptionKey = QStringLiteral("description");
const QString QBDesignTemplate::kLocaleKey = QStringLiteral("locale");
const QString QBDesignTemplate::kUUIDKey = QStringLiteral("uuid");
const QString QBDesignTemplate::kDesignElementsKey = QStringLiteral("designElements");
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
constexpr int kFolderMode = 0775;
constexpr int kFileMode = 0664;
constexpr int kPrivateFolderMode = 0700;

kit::FileManager& fm()
{
    return kit::FileManager::defaultManager();
}

// Removes a temporary item when the scope ends, whatever happened.
struct RemoveOnExit {
    QString path;
    ~RemoveOnExit()
    {
        if (!path.isEmpty() && fm().fileExistsAtPath(path))
            (void)fm().removeFileAtPath(path);
    }
};

// A fresh private folder for work in progress; empty on failure.
QString makePrivateFolder(const char* name)
{
    const QString path = kit::Paths::temporaryPath(QLatin1String(name));
    if (path.isEmpty() || !fm().createDirectoryAtPath(path, false, kPrivateFolderMode))
        return {};
    return path;
}

std::optional<QVariantMap> readProperties(const QString& path)
{
    // Only a regular file is read: readFile refuses anything else.
    const std::optional<QVariant> value = kit::PropertyList::readFile(path);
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
    return templateWithFile(path, true, true, false, nullptr);
}

QBDesignTemplate::Ptr QBDesignTemplate::designTemplateProxyFromFile(const QString& path,
                                                                    const std::shared_ptr<QBTemplateCategory>& category)
{
    return templateWithFile(path, false, true, true, category);
}

std::shared_ptr<QBDesignDocument> QBDesignTemplate::designDocumentFromFile(const QString& path)
{
    Ptr t = templateWithFile(path, true, false, false, nullptr);
    return t ? t->instantiateDesign() : nullptr;
}

QBDesignTemplate::Ptr QBDesignTemplate::templateWithFile(const QString& path, bool compressed, bool templateRequired,
                                                         bool delayed, const std::shared_ptr<QBTemplateCategory>& category)
{
    auto t = std::make_shared<QBDesignTemplate>();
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
        if (delayed) {
            kit::log(QLatin1String(kDelayIgnored));
            delayed = false;
        }
    }
    if (!QFileInfo(package).isDir())
        return nullptr;
    if (delayed) {
        t->documentPathname_ = package;
        t->madeAsProxy_ = true;
    }
    if (!t->readPackage(package, !delayed, templateRequired))
        return nullptr;
    t->category_ = category;
    return t;
}

bool QBDesignTemplate::readPackage(const QString& packagePath, bool readDesign, bool templateRequired)
{
    if (readDesign) {
        auto design = std::make_shared<QBDesignDocument>();
        if (!design->readFromFile(packagePath, QBDesignDocument::kDesignDocumentType).ok())
            return false;
        design->setFileType(QBDesignDocument::kDesignDocumentType);
        document_ = design;
    }
    properties_ = readProperties(packagePath + QLatin1Char('/') + kPropertiesFile);
    if (templateRequired && !properties_)
        return false;
    if (properties_ || !templateRequired) {
        kit::FileResult failure;
        std::optional<QByteArray> preview =
            fm().contentsAtPath(packagePath + QLatin1Char('/') + kPreviewFile, kMaxPreviewBytes, &failure);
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

// ---- saving

bool QBDesignTemplate::saveDesignTemplate(const Ptr& designTemplate, const QString& path)
{
    return designTemplate && designTemplate->saveToFile(path, true);
}

bool QBDesignTemplate::saveDesignDocument(const std::shared_ptr<QBDesignDocument>& design, const QString& path)
{
    if (!design)
        return false;
    QBDesignTemplate wrapper(design, std::nullopt, QByteArray());
    return wrapper.saveToFile(path, true, true);
}

bool QBDesignTemplate::saveToFile(const QString& path, bool compressed, bool saveTracks)
{
    std::shared_ptr<QBDesignDocument> design;
    {
        std::lock_guard<std::mutex> g(stateMutex_);
        design = document_;
    }
    if (!design || path.isEmpty())
        return false;
    if (compressed && tarTaskName().isEmpty())
        return false;
    const QString temp = compressed ? makePrivateFolder(kTempSaveName) : kit::Paths::temporaryPath(QLatin1String(kTempSaveName));
    if (temp.isEmpty())
        return false;
    RemoveOnExit cleanup{temp};
    const QString package = compressed ? temp + QLatin1Char('/') + kTopFolder : temp;

    design->setFileType(QBDesignDocument::kDesignDocumentType);
    design->doesSaveTracks(saveTracks);
    bool ok = false;
    {
        // Track saving is switched back on whatever happens.
        struct TracksBackOn {
            QBDesignDocument* d;
            ~TracksBackOn() { d->doesSaveTracks(true); }
        } back{design.get()};
        try {
            ok = design->writeToFile(package, QBDesignDocument::kDesignDocumentType).ok();
        } catch (...) {
            ok = false;
        }
        if (ok) {
            std::lock_guard<std::mutex> g(stateMutex_);
            if (properties_) {
                properties_->insert(kDesignElementsKey, design->commaSeparatedDesignElements());
                ok = kit::PropertyList::writeFile(package + QLatin1Char('/') + kPropertiesFile, *properties_);
            }
            if (ok && !previewData_.isEmpty())
                ok = fm().createFileAtPath(package + QLatin1Char('/') + kPreviewFile, previewData_).ok();
        }
    }
    if (!ok)
        return false;
    if (compressed) {
        kit::FileResult error;
        const std::optional<QByteArray> bytes =
            kit::Archive::createData(package, kTopFolder, kit::Archive::MemberNames::DotSlash, &error);
        // Written atomically: an old archive at the target stays until the new
        // one is complete.
        return bytes && fm().createFileAtPath(path, *bytes).ok();
    }
    // The target must not exist; the package moves there complete.
    if (!fm().movePath(temp, path).ok())
        return false;
    cleanup.path.clear();
    return true;
}

bool QBDesignTemplate::saveToFile(const QString& path, bool compressed)
{
    if (!saveToFile(path, compressed, false))
        return false;
    if (!compressed || !hasProperties())
        return true;
    const qint64 size = sizeOfFileAtPath(path);
    if (size < 0)
        return true;
    std::optional<QVariant> before;
    {
        std::lock_guard<std::mutex> g(stateMutex_);
        if (properties_->contains(kFileSizeKey))
            before = properties_->value(kFileSizeKey);
        properties_->insert(kFileSizeKey, QString::number(size));
    }
    if (saveToFile(path, compressed, false))
        return true;
    // The first archive is in place and whole, only without its size: the
    // save did happen, and the properties say again what that file holds.
    std::lock_guard<std::mutex> g(stateMutex_);
    if (before)
        properties_->insert(kFileSizeKey, *before);
    else
        properties_->remove(kFileSizeKey);
    return true;
}

// ---- file services

QString QBDesignTemplate::tarTaskName()
{
    return kit::Archive::isAvailable() ? QString::fromLatin1(kLibArchiveName) : QString();
}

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
        const kit::ArchiveLimits limits;
        if (f.size() > limits.maxTotalSize)
            return false;
        bytes = f.readAll();
    }
    if (!kit::Archive::extractData(bytes, destination, kTopFolder, options).ok())
        return false;
    if (target && destination != archivePath && fm().fileExistsAtPath(archivePath))
        (void)fm().removeFileAtPath(archivePath);
    return setPermissionsForPath(destination);
}

bool QBDesignTemplate::setPermissionsForPath(const QString& path)
{
    const std::optional<kit::FileAttributes> attrs = fm().attributesOfItemAtPath(path);
    if (!attrs)
        return false;
    if (attrs->type == kit::FileType::SymbolicLink || attrs->type == kit::FileType::Other)
        return true;
    kit::FileAttributeChanges changes;
    changes.posixPermissions = attrs->type == kit::FileType::Directory ? kFolderMode : kFileMode;
    if (!fm().setAttributes(changes, path).ok())
        return false;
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
    return !document_ && !documentPathname_.isEmpty();
}

bool QBDesignTemplate::proxyIsNetworkProxy() const
{
    const QString path = documentPathname();
    return !path.isEmpty() && !QFileInfo::exists(path + QLatin1Char('/') + kDataFile);
}

QString QBDesignTemplate::documentPathname() const
{
    std::lock_guard<std::mutex> g(stateMutex_);
    return documentPathname_;
}

std::shared_ptr<QBDesignDocument> QBDesignTemplate::design()
{
    if (kit::isMainThread())
        return designOnMainThread();
    std::shared_ptr<QBDesignDocument> result;
    auto self = shared_from_this();
    kit::performOnMainThread([self, &result] { result = self->designOnMainThread(); }, true);
    return result;
}

std::shared_ptr<QBDesignDocument> QBDesignTemplate::designOnMainThread()
{
    std::lock_guard<std::mutex> readOnce(lock_);
    if (!isProxy()) {
        std::lock_guard<std::mutex> g(stateMutex_);
        return document_;
    }
    if (proxyIsNetworkProxy())
        WFCategoryUpdaterInterface::loadTemplate(pathWithoutExtension(), category());
    const QString path = documentPathname();
    auto design = std::make_shared<QBDesignDocument>();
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
    std::shared_ptr<QBDesignDocument> d = design();
    std::lock_guard<std::mutex> g(stateMutex_);
    document_.reset();
    return d;
}

std::shared_ptr<QBDesignDocument> QBDesignTemplate::handleCreateDesignCommand()
{
    std::shared_ptr<QBDesignDocument> made = instantiateDesign();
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
    document_ = std::move(design);
}

// ---- properties

QVariantMap QBDesignTemplate::properties() const
{
    std::lock_guard<std::mutex> g(stateMutex_);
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
    if (previewImage_.isNull() && !previewData_.isEmpty()) {
        // Decoded only within the picture caps: a small file may still
        // claim a huge image.
        QBuffer buffer(&previewData_);
        // Previews are JPEGs: naming the format spares asking every image
        // plug-in whether it can read the bytes.
        const bool jpeg = previewData_.startsWith("\xFF\xD8\xFF");
        QImageReader reader(&buffer, jpeg ? QByteArrayLiteral("jpeg") : QByteArray());
        const QSize size = reader.size();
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
    return kit::PropertyList::writeFile(path + QLatin1Char('/') + kPropertiesFile, props);
}

bool QBDesignTemplate::hasDesignElement(const QString& type) const
{
    return property(kDesignElementsKey).split(QLatin1Char(','), Qt::SkipEmptyParts).contains(type);
}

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
    if (stored)
        (void)saveProperties();
}

QString QBDesignTemplate::pathWithoutExtension() const
{
    const QString path = documentPathname();
    const QFileInfo info(path);
    if (info.suffix().isEmpty())
        return path;
    return path.left(path.size() - info.suffix().size() - 1);
}

bool QBDesignTemplate::renameWithPathExtension(const QString& extension)
{
    const QString base = pathWithoutExtension();
    if (base.isEmpty())
        return false;
    const QString to = base + QLatin1Char('.') + extension;
    if (!fm().renameNoReplace(documentPathname(), to).ok())
        return false;
    std::lock_guard<std::mutex> g(stateMutex_);
    documentPathname_ = to;
    return true;
}

std::shared_ptr<QBTemplateCategory> QBDesignTemplate::category() const
{
    std::lock_guard<std::mutex> g(stateMutex_);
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
    return c && c == QBTemplateCategory::myTemplates();
}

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
    QPainter painter(&copy);
    static const QFont font = [] {
        QFont f;
        f.setPointSizeF(9);
        return f;
    }();
    painter.setFont(font);
    painter.setPen(Qt::black);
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

bool QBDesignTemplate::writePackageArchive(const QString& path, bool previewOnly, const kit::Archive::Sink& sink)
{
    if (tarTaskName().isEmpty() || path.isEmpty() || !QFileInfo(path).isDir())
        return false;
    const QStringList members = previewOnly ? QStringList{kPreviewFile, kPropertiesFile} : QStringList();
    return kit::Archive::createToSink(path, kTopFolder, members, kit::Archive::MemberNames::Plain, sink).ok();
}
