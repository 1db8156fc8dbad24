// Template categories: the class-wide table, each category's folder (made
// and, for shipped categories, filled on first request), its templates as
// lazy proxies, saving, and removal in two steps so that it can be undone.
//
// Folders: My Templates in the user's application folder; "Templates/<ID>"
// and "Rendezvous/<peer>" in the shared folder. Everything read from the
// shared folder is untrusted: archives go through kit::Archive, peer names
// never become path components unescaped, and erasing stays inside the
// category folders.
#pragma once

#include "kit/foundation/FileManager.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QBDesignTemplate;

enum QBTemplateCategoryType : int {
    kQBMyTemplatesCategory = 1,
    kQBLocalTemplatesCategory = 2,
    kQBServerTemplatesCategory = 3,
    kQBBonjourTemplatesCategory = 4,
    kQBExternalTemplatesCategory = 5,
    kQBTemplatePackCategory = 6,
    kQBTextTemplatesCategory = 7,
    kQBDotMacTemplatesCategory = 8,
};

class QBTemplateCategory : public std::enable_shared_from_this<QBTemplateCategory> {
public:
    using Ptr = std::shared_ptr<QBTemplateCategory>;
    using Templates = std::vector<std::shared_ptr<QBDesignTemplate>>;

    static const QString kTemplateExtension;  // "qmkt"
    static const QString kEraseExtension;     // "erase"
    static const QString kMyTemplatesFolder;  // "My Templates"
    static const QString kTemplatesFolder;    // "Templates"
    static const QString kRendezvousFolder;   // "Rendezvous"
    static const QString kTemplateVersionKey; // "TemplateVersion"
    // The most templates a server category, a template pack or a peer
    // brings in: more are neither fetched nor read from the folder.
    static constexpr int kMaxNetworkTemplates = 1000;

    QBTemplateCategory(int categoryNo, int categoryID, const QString& name, int categoryType);

    // ---- the table (number N at index N + 1)
    static std::vector<Ptr> categories();
    // Makes a category and inserts it at number + 1 (later entries move up);
    // none when that position lies beyond the end of the table.
    static Ptr categoryNo(int categoryNo, int categoryID, const QString& name, int categoryType);
    static Ptr categoryNo(int categoryNo);
    static void removeCategoryNo(int categoryNo);
    static Ptr categoryByID(int categoryID);
    static Ptr myTemplates() { return categoryNo(0); }
    static Ptr textTemplates() { return categoryNo(-1); }
    // Tests: back to the text templates alone, nothing waiting to be erased.
    static void resetForTesting();

    // ".qmkt".
    static QString dotExtension();

    // ---- folders
    // False when a folder is already there; a file there is removed first.
    static bool createDir(const QString& path);
    // The shared "Templates" folder, made when missing; empty on failure.
    static QString ensureBaseDirectoryExists();
    // The Bonjour folder of a peer's service name, or "Rendezvous" itself
    // (see the source); empty on failure.
    static QString ensureRendezvousDirectoryExists(const std::optional<QString>& serviceName, bool empty);
    // The folder name that stands for a peer's service name.
    static QString rendezvousFolderName(const QString& serviceName);

    // ---- shipped templates
    static bool isNewVersionOfApplication();
    static void copyInitialTemplates(const QString& resourceType, const QString& folder);

    // ---- removal in two steps
    static void doRemove(const QString& pathWithoutExtension);
    static void doNotRemove(const QString& pathWithoutExtension);
    // Erases every recorded template's ".erase" package that lies in a
    // category folder, then forgets the list.
    static void eraseRemovedTemplates();
    static QStringList removeItems();

    // ---- the category
    int categoryNo() const { return categoryNo_; }
    int categoryID() const { return categoryID_; }
    QString localizedName() const { return localizedName_; }
    int categoryType() const { return categoryType_; }
    // The Bonjour peer's service name of a type-4 category.
    QString netService() const;
    void setNetService(const QString& serviceName);
    QVariantMap additionalInfo() const;
    void setAdditionalInfo(const QVariantMap& info);

    QString directoryPath();
    void setDirectoryPath(const QString& path);

    // A copy of the list, read from the folder when absent or when a reload
    // is pending. Safe from any thread. In the shared folder only packages
    // owned by root or this user are read; the first read after a start
    // removes what an interrupted unpack left in the folder.
    Templates templates();
    void loadNewTemplates();
    void addTemplateProxy(const std::shared_ptr<QBDesignTemplate>& designTemplate);
    void addTemplateProxyWithPath(const QString& path);
    // Forgets every template of the list (a category filled from messages
    // rather than a folder); nothing on disk changes.
    void removeAllTemplateProxies();

    static QString getNextNameInDirectory(const QString& folder);
    // Saves the template into the category's folder under the next free
    // name, written behind (QBDesignTemplate::saveToFileBehind); once it is
    // on the disk a loaded list takes it and `done` runs, on the main thread,
    // with the outcome. False, without `done`, when nothing could be queued.
    bool saveDesignTemplate(const std::shared_ptr<QBDesignTemplate>& designTemplate,
                            std::function<void(const kit::FileResult&)> done);
    bool removeTemplate(const std::shared_ptr<QBDesignTemplate>& designTemplate);
    bool doNotRemoveTemplate(const std::shared_ptr<QBDesignTemplate>& designTemplate);

private:
    void loadNewTemplatesLocked();
    QString findDirectory();

    const int categoryNo_;
    const int categoryID_;
    const QString localizedName_;
    const int categoryType_;

    mutable std::mutex lock_; // the list and its folder
    mutable std::mutex infoMutex_;
    QString directoryPath_;
    std::optional<Templates> templates_;
    bool reloadTemplateList_ = false;
    QString netService_;
    QVariantMap additionalInfo_;
};
