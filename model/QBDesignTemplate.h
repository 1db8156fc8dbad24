// A design on disk with what a template adds to it: a properties dictionary
// and a preview picture. Reads and writes both storage forms (the package
// folder and the gzip tar archive of a folder named "design"), makes the
// network payloads of a template, and offers the small file services that go
// with them.
//
// In a category a template is first only a path (a lazy proxy) whose design is
// read on first need. That read happens on the main thread: a call of design()
// from another thread waits for the main thread to do it, so the read-once
// lock is only ever taken there.
//
// Archives are made and unpacked in-process (kit::Archive), so there is no
// archiver to find and no running archiver to wait for.
#pragma once

#include "kit/foundation/Archive.h"
#include "kit/foundation/Document.h"
#include "model/QBUUID.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QBDesignDocument;
class QBTemplateCategory;

class QBDesignTemplate : public kit::Document, public std::enable_shared_from_this<QBDesignTemplate> {
public:
    using Ptr = std::shared_ptr<QBDesignTemplate>;

    static const QString kPropertiesFile; // "properties.plist"
    static const QString kPreviewFile;    // "preview.jpg"
    static const QString kDataFile;       // "data.xml"
    static const QString kTopFolder;      // "design"
    // Property keys.
    static const QString kTitleKey, kEmailKey, kWebsiteKey, kAuthorKey, kDescriptionKey, kLocaleKey, kUUIDKey,
        kDesignElementsKey, kFileSizeKey;
    // Notifications (object: the template).
    static const QString kWillChangeNotification; // "QBDesignTemplateWillChange"
    static const QString kDidChangeNotification;  // "QBDesignTemplateDidChange"
    // The preview's size in points.
    static constexpr float kPreviewSize = 128;

    QBDesignTemplate();
    // Takes the design, the dictionary (absent: the template has no
    // properties) and the preview bytes as they are.
    QBDesignTemplate(std::shared_ptr<QBDesignDocument> design, std::optional<QVariantMap> properties,
                     QByteArray previewData);
    ~QBDesignTemplate() override;

    // ---- making templates
    // The design, the dictionary and a 128-point JPEG preview of the design.
    static Ptr designTemplateFromDocument(const std::shared_ptr<QBDesignDocument>& design, const QVariantMap& properties);
    // A compressed template archive; properties and preview required.
    static Ptr designTemplateFromFile(const QString& path);
    // A lazy proxy for a template package; properties and preview required.
    static Ptr designTemplateProxyFromFile(const QString& path, const std::shared_ptr<QBTemplateCategory>& category);
    // The design of a compressed design or template archive; nothing else
    // is required.
    static std::shared_ptr<QBDesignDocument> designDocumentFromFile(const QString& path);
    // Reads a template or design (initWithFile:compressed:templateRequired:
    // delayed:category:); none on failure.
    static Ptr templateWithFile(const QString& path, bool compressed, bool templateRequired, bool delayed,
                                const std::shared_ptr<QBTemplateCategory>& category);

    // ---- saving
    // The outcome of a save written behind, on the main thread once the
    // file is on the disk (or the write failed).
    using SaveDone = std::function<void(const kit::FileResult&)>;
    // Compressed, written behind (saveToFileBehind); false when nothing
    // could be taken (then `done` is not called).
    static bool saveDesignTemplate(const Ptr& designTemplate, const QString& path, SaveDone done);
    // The design alone (no properties, no preview), compressed, with tracks,
    // written behind the same way.
    static bool saveDesignDocument(const std::shared_ptr<QBDesignDocument>& design, const QString& path,
                                   SaveDone done);

    // ---- file services
    // The archiver: answers "libarchive" when gzip tar archives can be made
    // and read here (probed once), else an empty string.
    static QString tarTaskName();
    // Unpacks an archive into a package folder at `target`, or in place of
    // the archive itself when no target is given. The new package is complete
    // before it replaces anything.
    static bool expandCompressedFileAtPath(const QString& archivePath, const std::optional<QString>& target);
    // Folders 0775 and files 0664, recursively, never through a symbolic
    // link (links are left alone); stops at the first failure.
    static bool setPermissionsForPath(const QString& path);
    // Bytes of a file, of everything below a folder, or -1 without
    // attributes. Links count as themselves.
    static qint64 sizeOfFileAtPath(const QString& path);

    // ---- the design
    bool isProxy() const;
    // A package without "data.xml": a preview that came over the network.
    bool proxyIsNetworkProxy() const;
    // The design, read first when the template is a proxy.
    std::shared_ptr<QBDesignDocument> design();
    // Hands the design over and forgets it.
    std::shared_ptr<QBDesignDocument> instantiateDesign();
    void setDocument(std::shared_ptr<QBDesignDocument> design);

    // ---- scripting
    // The create command: the design is made and joins the library (under a
    // fresh name, not selected); answers it, or none when the template holds
    // no design or the library does not take it.
    std::shared_ptr<QBDesignDocument> handleCreateDesignCommand();
    // Whether an operation sent to a template goes on to its design: all but
    // the create command, which the template answers itself.
    static bool willForwardSelector(const QString& selector);
    QString documentPathname() const;

    // ---- properties and preview
    QVariantMap properties() const;
    bool hasProperties() const;
    QByteArray previewData() const;
    QImage previewImage();
    // Answers false without change when the key has a value and `value` is
    // null or equal to it; otherwise sets it (a null value on a new key is
    // refused).
    bool setProperty(const QString& value, const QString& key);
    QString property(const QString& key) const;
    bool saveProperties();
    bool hasDesignElement(const QString& type) const;
    QBUUID uuid();
    void clearUUID();
    QString pathWithoutExtension() const;
    bool renameWithPathExtension(const QString& extension);

    QString title() const { return property(kTitleKey); }
    QString email() const { return property(kEmailKey); }
    QString website() const { return property(kWebsiteKey); }
    QString author() const { return property(kAuthorKey); }
    QString templateDescription() const { return property(kDescriptionKey); }
    QString locale() const { return property(kLocaleKey); }
    // These act only in My Templates.
    void setTitle(const QString& v) { setMyTemplateProperty(v, kTitleKey); }
    void setEmail(const QString& v) { setMyTemplateProperty(v, kEmailKey); }
    void setWebsite(const QString& v) { setMyTemplateProperty(v, kWebsiteKey); }
    void setAuthor(const QString& v) { setMyTemplateProperty(v, kAuthorKey); }
    void setTemplateDescription(const QString& v) { setMyTemplateProperty(v, kDescriptionKey); }
    void setLocale(const QString& v) { setMyTemplateProperty(v, kLocaleKey); }

    std::shared_ptr<QBTemplateCategory> category() const;
    // Whether the template belongs to My Templates, the only category whose
    // templates take property changes.
    bool isMyTemplate() const;
    void setCategory(const std::shared_ptr<QBTemplateCategory>& category);

    // The preview; for a network proxy with a "filesize", a copy with the
    // size in kilobytes written on it.
    QImage previewImageForDisplay();

    // ---- writing
    // Written and synced before they answer, on the calling thread: for
    // tests and tools, not for the main thread of the application.
    bool saveToFile(const QString& path, bool compressed, bool saveTracks);
    // Without tracks; a compressed archive carries the "filesize" of the
    // archive made without it.
    bool saveToFile(const QString& path, bool compressed);
    // The same written behind: the package (the design's files, the
    // properties and the preview) is taken now, on the main thread, and the
    // file writer (kit::WriteQueue::files()) archives it, writes it and
    // makes it durable; a reader of `path` meanwhile gets the package taken
    // (templateWithFile). A compressed file replaces what is at `path` only
    // once it is complete (a link there is replaced, never followed); an
    // uncompressed package is moved to `path` complete and never over
    // anything there. `done` runs on the main thread once the file is on the
    // disk or the write failed; false, without `done`, when nothing could be
    // taken.
    bool saveToFileBehind(const QString& path, bool compressed, bool saveTracks, bool withSize, SaveDone done);
    // Without tracks, with the size as saveToFile(path, compressed).
    bool saveToFileBehind(const QString& path, bool compressed, SaveDone done);

    // ---- network payloads ("design/..." members without "./")
    // Only design/preview.jpg and design/properties.plist.
    std::optional<QByteArray> proxy();
    // The whole package.
    std::optional<QByteArray> templateForDownload();
    // The same of the package at `path`, from any thread (a worker packs
    // from the path it was given, not from the live template).
    static std::optional<QByteArray> packageArchive(const QString& path, bool previewOnly);
    // The same archive handed to `sink` as it is made (a peer is sent a
    // large package without its being held in memory); false when it could
    // not be made whole.
    static bool writePackageArchive(const QString& path, bool previewOnly, const kit::Archive::Sink& sink);

private:
    struct TakenPackage;
    std::shared_ptr<TakenPackage> takePackage(bool compressed, bool saveTracks, bool withSize, kit::FileResult* error);
    // From any thread: touches nothing of the template.
    static kit::FileResult writeTakenPackage(const QString& path, TakenPackage& taken);
    void tookWrittenPackage(const TakenPackage& taken);
    bool readPackageWrapper(const kit::FileWrapper& package, bool readDesign, bool templateRequired);
    void setMyTemplateProperty(const QString& value, const QString& key);
    std::shared_ptr<QBDesignDocument> designOnMainThread();
    bool readPackage(const QString& packagePath, bool readDesign, bool templateRequired);
    // The design read by `read` into a new document becomes the template's;
    // false, and nothing taken, when it could not be read.
    bool takeDesign(const std::function<kit::FileResult(QBDesignDocument&)>& read);
    std::optional<QByteArray> payload(bool previewOnly);

    std::mutex lock_; // the read-once lock, main thread only
    mutable std::mutex stateMutex_;
    std::shared_ptr<QBDesignDocument> document_;
    std::weak_ptr<QBTemplateCategory> category_;
    QString documentPathname_;
    // Where the package was last renamed to, for writes behind queued before
    // the rename: they follow the package instead of failing on its old path.
    struct Moved {
        std::mutex mutex;
        QString path;
    };
    std::shared_ptr<Moved> moved_ = std::make_shared<Moved>();
    std::optional<QVariantMap> properties_;
    QByteArray previewData_;
    QImage previewImage_;
    std::optional<QBUUID> uuid_;
    bool madeAsProxy_ = false;
};
