/*
 * Keeps the process-wide table of template categories, finds or makes a folder for each and reads
 * the template packages in it on first request. That request goes through the folder lookup, which
 * may fill the folder with shipped templates, to a filtered, sorted and parallel read. Removal
 * takes two steps: a package is renamed and noted, and a later sweep deletes what was noted. The
 * table has its own mutex; in a category, lock_ guards the template list and infoMutex_ the path,
 * service name and extra info.
 */
#include "model/QBTemplateCategory.h"

#include "model/services/QBTemplateFunctionViewInterface.h"
#include "model/services/QBTemplateViewInterface.h"
#include "model/services/WFCategoryUpdaterInterface.h"
#include "common/WFQuillmarkPrefs.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Parallel.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/WriteQueue.h"
#include "model/QBDesignTemplate.h"
#include "model/QBPathWithAttributes.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <algorithm>

const QString QBTemplateCategory::kTemplateExtension = QStringLiteral("qmkt");
const QString QBTemplateCategory::kEraseExtension = QStringLiteral("erase");
const QString QBTemplateCategory::kMyTemplatesFolder = QStringLiteral("My Templates");
const QString QBTemplateCategory::kTemplatesFolder = QStringLiteral("Templates");
const QString QBTemplateCategory::kRendezvousFolder = QStringLiteral("Rendezvous");
const QString QBTemplateCategory::kTemplateVersionKey = QStringLiteral("TemplateVersion");

namespace {

constexpr char kTextTemplatesName[] = "text";
constexpr char kShippedType[] = "qmkt";
constexpr char kTextTemplateType[] = "qmkx";
constexpr char kLocalShippedType[] = "qmkt_ls";
constexpr char kShortVersionKey[] = "CFBundleShortVersionString";
constexpr char kFailedLoadingTemplate[] = "Failed loading template: %1";
constexpr char kOthersTemplates[] = "Category %1: %2 templates of other users are left out";
constexpr char kTooManyTemplates[] = "Category %1: only the first %2 templates are read";
constexpr int kLocalShippedID = 99;
// Folders others write into get the sticky bit, so nobody removes what
// another user put there.
constexpr int kSharedSystemFolderMode = 01777;
constexpr int kUserFolderMode = 0775;
// Longest peer folder name kept readable; longer ones are hashed.
constexpr int kMaxReadableServiceBytes = 200;

kit::FileManager& fm()
{
    return kit::FileManager::defaultManager();
}

// The mutex guards the other members; the functions below hold it for the table access alone and
// not during disk work.
struct Table {
    std::mutex mutex;
    std::vector<QBTemplateCategory::Ptr> categories;
    QStringList removeItems;
    bool hasRemoveItems = false;
};

// Takes no lock: the caller holds the mutex or, while the table is being made, is the only one
// that knows it. The text templates get number -1 and so the first slot.
void registerTextTemplates(Table& t)
{
    t.categories.clear();
    t.categories.push_back(std::make_shared<QBTemplateCategory>(-1, -1, QLatin1String(kTextTemplatesName),
                                                                kQBTextTemplatesCategory));
}

Table& table()
{
    // Made on first use, by one thread only, and never deleted, so code that runs while the
    // program shuts down can still use it.
    static Table* t = [] {
        auto* made = new Table;
        registerTextTemplates(*made);
        return made;
    }();
    return *t;
}

// The shared folder is a system folder unless it is the per-user fallback.
bool sharedFolderIsSystemFolder()
{
    return kit::Paths::resolvedPath(kit::Paths::sharedFolder())
        != kit::Paths::resolvedPath(kit::Paths::userApplicationFolder() + QStringLiteral("/Shared"));
}

bool isUnderSharedFolder(const QString& path)
{
    return kit::Paths::isUnder(path, kit::Paths::sharedFolder(), true);
}

int folderModeFor(const QString& path)
{
    // The sticky 01777 needs both: a path under the shared folder, and a shared folder that is not
    // the per-user fallback. In the fallback the folders get 0775.
    return isUnderSharedFolder(path) && sharedFolderIsSystemFolder() ? kSharedSystemFolderMode : kUserFolderMode;
}

QString sharedBase()
{
    return kit::Paths::sharedFolder();
}

QString myTemplatesPath()
{
    return kit::Paths::userApplicationFolder() + QLatin1Char('/') + QBTemplateCategory::kMyTemplatesFolder;
}

QString baseTemplatesPath()
{
    return sharedBase() + QLatin1Char('/') + QBTemplateCategory::kTemplatesFolder;
}

QString rendezvousPath()
{
    return sharedBase() + QLatin1Char('/') + QBTemplateCategory::kRendezvousFolder;
}

// Makes the shared base and its parents; false when that fails.
bool ensureSharedBase()
{
    const QString base = sharedBase();
    if (base.isEmpty())
        return false;
    bool isDir = false;
    if (fm().fileExistsAtPath(base, &isDir))
        return isDir;
    return fm().createDirectoryAtPath(base, true, kUserFolderMode).ok();
}

// A package others may have written into: the package and what it holds
// directly must belong to root or this user.
bool packageIsTrusted(const QString& path, const kit::FileAttributes& attrs)
{
    if (!attrs.isOwnedByRootOrUser())
        return false;
    for (const QString& name : fm().contentsOfDirectoryAtPath(path).value_or(QStringList())) {
        const std::optional<kit::FileAttributes> inner = fm().attributesOfItemAtPath(path + QLatin1Char('/') + name);
        if (!inner || !inner->isOwnedByRootOrUser())
            return false;
    }
    return true;
}

// Removes an item, but only inside the category folders.
bool removeInside(const QString& path, const QString& root)
{
    if (!kit::Paths::isUnder(path, root))
        return false;
    return fm().removeFileAtPath(path).ok();
}

} // namespace

QBTemplateCategory::QBTemplateCategory(int categoryNo, int categoryID, const QString& name, int categoryType)
    : categoryNo_(categoryNo), categoryID_(categoryID), localizedName_(name), categoryType_(categoryType)
{
}

// ---- the table

std::vector<QBTemplateCategory::Ptr> QBTemplateCategory::categories()
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    // A copy of the list, so the caller can walk it without the lock while others add or remove;
    // the categories in it are shared.
    return t.categories;
}

QBTemplateCategory::Ptr QBTemplateCategory::categoryNo(int categoryNo, int categoryID, const QString& name,
                                                       int categoryType)
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    // Numbers start at -1, so number n lies in slot n + 1. The slot just past the end is allowed
    // and appends: with the text templates alone in the table, 0 is accepted and 1 gives null. On
    // a used slot the new category goes in before the old one, which moves up.
    const int index = categoryNo + 1;
    if (index < 0 || size_t(index) > t.categories.size())
        return nullptr;
    auto made = std::make_shared<QBTemplateCategory>(categoryNo, categoryID, name, categoryType);
    t.categories.insert(t.categories.begin() + index, made);
    return made;
}

QBTemplateCategory::Ptr QBTemplateCategory::categoryNo(int categoryNo)
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    const int index = categoryNo + 1;
    if (index < 0 || size_t(index) >= t.categories.size())
        return nullptr;
    return t.categories[size_t(index)];
}

void QBTemplateCategory::removeCategoryNo(int categoryNo)
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    // The categories behind it move down one slot, and numbers out of range are ignored. Whoever
    // still holds the category can go on using it.
    const int index = categoryNo + 1;
    if (index >= 0 && size_t(index) < t.categories.size())
        t.categories.erase(t.categories.begin() + index);
}

QBTemplateCategory::Ptr QBTemplateCategory::categoryByID(int categoryID)
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    for (const Ptr& c : t.categories) {
        if (c->categoryID() == categoryID)
            return c;
    }
    return nullptr;
}

void QBTemplateCategory::resetForTesting()
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    registerTextTemplates(t);
    t.removeItems.clear();
    t.hasRemoveItems = false;
}

QString QBTemplateCategory::dotExtension()
{
    return QLatin1Char('.') + kTemplateExtension;
}

// ---- folders

bool QBTemplateCategory::createDir(const QString& path)
{
    const std::optional<kit::FileAttributes> attrs = fm().attributesOfItemAtPath(path);
    // False also means that the folder was there already, so the callers look at the disk again
    // instead of relying on the answer.
    if (attrs && attrs->type == kit::FileType::Directory)
        return false;
    if (attrs && !fm().removeFileAtPath(path).ok())
        return false;
    const int mode = folderModeFor(path);
    // Creation gets the plain permission bits only, 0777 for a mode of 01777; the sticky bit comes
    // with the exact mode set below.
    if (!fm().createDirectoryAtPath(path, false, mode & 0777).ok())
        return false;
    // Exactly this mode, whatever the umask; never through a link (the
    // folder was just made, so it is none).
    kit::FileAttributeChanges changes;
    changes.posixPermissions = mode;
    return fm().setAttributes(changes, path).ok();
}

QString QBTemplateCategory::ensureBaseDirectoryExists()
{
    if (!ensureSharedBase())
        return {};
    const QString path = baseTemplatesPath();
    bool isDir = false;
    if (!(fm().fileExistsAtPath(path, &isDir) && isDir))
        createDir(path);
    // Looked at again, since another process may have made the folder in between, and createDir()
    // then answers false.
    if (!(fm().fileExistsAtPath(path, &isDir) && isDir))
        return {};
    return path;
}

QString QBTemplateCategory::rendezvousFolderName(const QString& serviceName)
{
    // Readable when harmless: letters, digits and a few marks pass, every
    // other byte is %-escaped; long or empty names become a hash.
    QByteArray escaped;
    for (const char c : serviceName.toUtf8()) {
        const uchar u = uchar(c);
        // The percent sign is escaped too, so different names stay different. "Bob/2" becomes
        // "Bob%2F2" and ".." becomes "%2E%2E", so a service name adds no path step.
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ' ' || u == '-'
            || u == '_' || u == '(' || u == ')')
            escaped.append(c);
        else
            escaped.append('%').append(QByteArray::number(u, 16).rightJustified(2, '0').toUpper());
    }
    // The length is counted after escaping: 70 slashes make 210 bytes and get the hash, while 200
    // letters stay readable. The hash has a fixed length of 64 hex digits.
    if (escaped.isEmpty() || escaped.size() > kMaxReadableServiceBytes)
        return QStringLiteral("peer-")
            + QString::fromLatin1(QCryptographicHash::hash(serviceName.toUtf8(), QCryptographicHash::Sha256).toHex());
    return QString::fromLatin1(escaped);
}

QString QBTemplateCategory::ensureRendezvousDirectoryExists(const std::optional<QString>& serviceName, bool empty)
{
    if (!ensureSharedBase())
        return {};
    const QString root = rendezvousPath();
    if (!kit::Paths::isUnder(root, sharedBase()))
        return {};
    // Emptying without a service clears out the folders of all peers; the path is answered
    // although the folder has not been made again.
    if (!serviceName && empty) {
        if (fm().attributesOfItemAtPath(root))
            (void)fm().removeFileAtPath(root);
        return root;
    }
    bool isDir = false;
    if (!(fm().fileExistsAtPath(root, &isDir) && isDir))
        createDir(root);
    if (!serviceName)
        return (fm().fileExistsAtPath(root, &isDir) && isDir) ? root : QString();
    const QString folder = root + QLatin1Char('/') + rendezvousFolderName(*serviceName);
    if (!kit::Paths::isUnder(folder, root))
        return {};
    // Removing comes before the existence check, so that an emptied folder is made afresh by the
    // lines below.
    if (empty && fm().attributesOfItemAtPath(folder))
        (void)removeInside(folder, root);
    if (!(fm().fileExistsAtPath(folder, &isDir) && isDir))
        createDir(folder);
    if (!(fm().fileExistsAtPath(folder, &isDir) && isDir))
        return {};
    return folder;
}

// ---- shipped templates

bool QBTemplateCategory::isNewVersionOfApplication()
{
    const QString shortVersion =
        kit::Bundle::mainBundle()->objectForInfoDictionaryKey(QLatin1String(kShortVersionKey)).toString();
    const QStringList words = shortVersion.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString current = words.isEmpty() ? QString() : words.last();
    auto defaults = kit::Defaults::standard();
    const QString stored = defaults->stringForKey(kTemplateVersionKey);
    if (!current.isEmpty())
        defaults->setObject(current, kTemplateVersionKey);
    // Answers false only when both versions are known and equal; a first start, with nothing
    // stored, counts as new.
    return !(!current.isEmpty() && !stored.isEmpty() && stored == current);
}

void QBTemplateCategory::copyInitialTemplates(const QString& resourceType, const QString& folder)
{
    QStringList resources = kit::Bundle::mainBundle()->pathsForResourcesOfType(resourceType);
    std::sort(resources.begin(), resources.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).fileName().compare(QFileInfo(b).fileName(), Qt::CaseInsensitive) < 0;
    });
    // Asked once, ahead of the loop: the question also records the version, so with a known
    // version it would answer false from the second file on if asked per file.
    const bool newVersion = isNewVersionOfApplication();
    for (const QString& resource : std::as_const(resources)) {
        // The copy gets the package extension whatever the resource type, because the loader reads
        // only that one: "Plain.qmkx" lands as "Plain.qmkt".
        const QString target = folder + QLatin1Char('/') + QFileInfo(resource).completeBaseName() + dotExtension();
        if (!kit::Paths::isUnder(target, folder))
            continue;
        // A missing template is copied on each call; one that is there is replaced only for a new
        // version.
        if (fm().attributesOfItemAtPath(target)) {
            if (!newVersion)
                continue;
            // The new copy is finished before it takes the old one's place.
            const QString fresh = kit::FileManager::temporarySiblingPath(target);
            if (!fm().copyPath(resource, fresh).ok())
                continue;
            if (!fm().replaceItemAtPath(target, fresh).ok())
                (void)fm().removeFileAtPath(fresh);
        } else {
            (void)fm().copyPath(resource, target);
        }
        QBDesignTemplate::setPermissionsForPath(target);
    }
}

// ---- removal in two steps

void QBTemplateCategory::doRemove(const QString& pathWithoutExtension)
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    // Kept without extension, since the package changes between the two endings. The disk is not
    // touched here; removeTemplate() has renamed the package before.
    t.removeItems.append(pathWithoutExtension);
    t.hasRemoveItems = true;
}

void QBTemplateCategory::doNotRemove(const QString& pathWithoutExtension)
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    t.removeItems.removeAll(pathWithoutExtension);
}

QStringList QBTemplateCategory::removeItems()
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    return t.removeItems;
}

void QBTemplateCategory::eraseRemovedTemplates()
{
    QStringList items;
    {
        Table& t = table();
        std::lock_guard<std::mutex> g(t.mutex);
        // Swapped out under the lock, so that deleting runs without it; what is noted meanwhile
        // waits for the next sweep.
        items.swap(t.removeItems);
        t.hasRemoveItems = false;
    }
    const QStringList roots{myTemplatesPath(), baseTemplatesPath(), rendezvousPath()};
    for (const QString& item : std::as_const(items)) {
        const QString path = item + QLatin1Char('.') + kEraseExtension;
        // Only a path inside one of the three template folders is deleted, and the first folder
        // that fits ends the search; other paths are passed over.
        for (const QString& root : roots) {
            if (kit::Paths::isUnder(path, root)) {
                (void)fm().removeFileAtPath(path);
                break;
            }
        }
    }
}

// ---- the category

QString QBTemplateCategory::netService() const
{
    std::lock_guard<std::mutex> g(infoMutex_);
    return netService_;
}

void QBTemplateCategory::setNetService(const QString& serviceName)
{
    // Whatever the folder of this service held is deleted here. Set the service before
    // directoryPath() is first asked: a path once found is kept and does not follow a later change
    // of service.
    ensureRendezvousDirectoryExists(serviceName, true);
    std::lock_guard<std::mutex> g(infoMutex_);
    netService_ = serviceName;
}

QVariantMap QBTemplateCategory::additionalInfo() const
{
    std::lock_guard<std::mutex> g(infoMutex_);
    return additionalInfo_;
}

void QBTemplateCategory::setAdditionalInfo(const QVariantMap& info)
{
    std::lock_guard<std::mutex> g(infoMutex_);
    additionalInfo_ = info;
}

QString QBTemplateCategory::directoryPath()
{
    {
        std::lock_guard<std::mutex> g(infoMutex_);
        if (!directoryPath_.isEmpty())
            return directoryPath_;
    }
    // Runs without the lock, since findDirectory() can call netService(), which takes the same
    // mutex and would block forever. Two threads may therefore both search; the first path stored
    // wins. A failed search leaves the path empty, so the next call tries again.
    const QString found = findDirectory();
    std::lock_guard<std::mutex> g(infoMutex_);
    if (directoryPath_.isEmpty())
        directoryPath_ = found;
    return directoryPath_;
}

void QBTemplateCategory::setDirectoryPath(const QString& path)
{
    std::lock_guard<std::mutex> g(infoMutex_);
    directoryPath_ = path;
}

QString QBTemplateCategory::findDirectory()
{
    bool isDir = false;
    // Number 0 lives in the user's own folder, a Bonjour category in the folder of its peer, and
    // the rest under Templates by ID, such as Templates/99. An empty answer means that the folder
    // could not be made.
    if (categoryNo_ == 0) {
        const QString user = kit::Paths::userApplicationFolder();
        if (!fm().createDirectoryAtPath(user, true, kit::Paths::kOwnFolderMode).ok())
            return {};
        const QString path = myTemplatesPath();
        if (!(fm().fileExistsAtPath(path, &isDir) && isDir))
            createDir(path);
        return (fm().fileExistsAtPath(path, &isDir) && isDir) ? path : QString();
    }
    if (categoryType_ == kQBBonjourTemplatesCategory)
        return ensureRendezvousDirectoryExists(netService(), false);
    if (ensureBaseDirectoryExists().isEmpty())
        return {};
    const QString path = QStringLiteral("%1/%2").arg(baseTemplatesPath()).arg(categoryID_);
    if (!(fm().fileExistsAtPath(path, &isDir) && isDir))
        createDir(path);
    if (!(fm().fileExistsAtPath(path, &isDir) && isDir))
        return {};
    // Number 1, number -1 and ID 99 each have their own shipped type; the other categories get
    // nothing copied. As directoryPath() keeps the path once found, this does not run again with
    // each request.
    if (categoryNo_ == 1)
        copyInitialTemplates(QLatin1String(kShippedType), path);
    else if (categoryNo_ == -1)
        copyInitialTemplates(QLatin1String(kTextTemplateType), path);
    else if (categoryID_ == kLocalShippedID)
        copyInitialTemplates(QLatin1String(kLocalShippedType), path);
    return path;
}

QBTemplateCategory::Templates QBTemplateCategory::templates()
{
    std::lock_guard<std::mutex> g(lock_);
    // The list is read on the first request or after a mark set by a removal or its undoing. The
    // caller gets a copy, and waits while another thread is loading.
    if (!templates_ || reloadTemplateList_)
        loadNewTemplatesLocked();
    return *templates_;
}

void QBTemplateCategory::loadNewTemplates()
{
    std::lock_guard<std::mutex> g(lock_);
    loadNewTemplatesLocked();
}

// The caller holds lock_, which stays held throughout. directoryPath() takes infoMutex_ inside it,
// so code that holds infoMutex_ must not ask for lock_.
void QBTemplateCategory::loadNewTemplatesLocked()
{
    reloadTemplateList_ = false;
    const QString folder = directoryPath();
    if (folder.isEmpty()) {
        // The empty list counts as loaded, so the folder is not looked for again until a reload is
        // asked for.
        templates_ = Templates();
        return;
    }
    // Nothing of this process writes into a shared category folder before
    // its first read, so a half-unpacked package found then was left by a
    // process that was stopped. (The user's own folders are repaired with the
    // library; folders the user added are not ours to clean.)
    const bool shared = isUnderSharedFolder(folder);
    if (!templates_ && shared)
        (void)fm().recoverInterruptedReplacements(folder);
    const bool othersMayWrite = shared && sharedFolderIsSystemFolder();
    int others = 0;
    QStringList names = fm().contentsOfDirectoryAtPath(folder).value_or(QStringList());
    std::vector<QBPathWithAttributes> entries;
    // Walked from the back; the stable sort below keeps this order for entries that compare as
    // equal.
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        if (!it->endsWith(dotExtension()))
            continue;
        const QString path = folder + QLatin1Char('/') + *it;
        std::optional<kit::FileAttributes> attrs = fm().attributesOfItemAtPath(path);
        // Links in a shared folder could lead anywhere.
        if (!attrs || attrs->type == kit::FileType::SymbolicLink || attrs->type == kit::FileType::Other)
            continue;
        if (othersMayWrite && !attrs->isOwnedByRootOrUser()) {
            ++others;
            continue;
        }
        if (attrs->type == kit::FileType::Regular) {
            // A compressed template that arrived under the package name.
            if (!QBDesignTemplate::expandCompressedFileAtPath(path, std::nullopt))
                continue;
            // The attributes read before describe the compressed file; what counts from here on
            // are those of the unpacked folder.
            attrs = fm().attributesOfItemAtPath(path);
            if (!attrs || attrs->type != kit::FileType::Directory)
                continue;
        }
        if (othersMayWrite && !packageIsTrusted(path, *attrs)) {
            ++others;
            continue;
        }
        entries.emplace_back(path, *attrs);
    }
    if (others > 0)
        kit::log(QString::fromLatin1(kOthersTemplates).arg(localizedName_).arg(others));
    std::stable_sort(entries.begin(), entries.end(), [](const QBPathWithAttributes& a, const QBPathWithAttributes& b) {
        return a.sortByDateSelector(b) < 0;
    });
    const bool fromNetwork = categoryType_ == kQBServerTemplatesCategory || categoryType_ == kQBBonjourTemplatesCategory
                             || categoryType_ == kQBTemplatePackCategory;
    // Cut after sorting, so which templates remain depends on the sort order and not on the order
    // of the listing.
    if (fromNetwork && entries.size() > size_t(kMaxNetworkTemplates)) {
        kit::log(QString::fromLatin1(kTooManyTemplates).arg(localizedName_).arg(kMaxNetworkTemplates));
        entries.erase(entries.begin() + kMaxNetworkTemplates, entries.end());
    }
    if (templates_ && templates_->size() == entries.size())
        return;
    const Ptr self = shared_from_this();
    // Each package is read on its own (a few files each), so a big folder is
    // spread over the cores; the list keeps the sorted order.
    std::vector<std::shared_ptr<QBDesignTemplate>> read(entries.size());
    kit::forEachIndexInParallel(entries.size(), [&](std::size_t i) {
        read[i] = QBDesignTemplate::designTemplateProxyFromFile(entries[i].pathname(), self);
    });
    Templates list;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (read[i])
            list.push_back(std::move(read[i]));
        else
            kit::log(QString::fromLatin1(kFailedLoadingTemplate).arg(entries[i].pathname()));
    }
    templates_ = std::move(list);
    // lock_ is still held, so the updater must not come back to templates() or addTemplateProxy()
    // within this call.
    if (fromNetwork && QBTemplateFunctionViewInterface::useInternet())
        WFCategoryUpdaterInterface::updateCategory(self);
}

void QBTemplateCategory::addTemplateProxy(const std::shared_ptr<QBDesignTemplate>& designTemplate)
{
    if (!designTemplate)
        return;
    {
        std::lock_guard<std::mutex> g(lock_);
        // A list begun here holds just this one template and counts as loaded, so templates()
        // would not read the folder for the others. Callers such as saveDesignTemplate() therefore
        // check for a loaded list first.
        if (!templates_)
            templates_ = Templates();
        templates_->push_back(designTemplate);
    }
    // Download threads call this: the view reloads later on the main thread.
    std::weak_ptr<QBTemplateCategory> weak = shared_from_this();
    // The queued call does not keep the category alive: if it is gone by then, or there is no
    // view, nothing happens.
    kit::performOnMainThread([weak] {
        Ptr c = weak.lock();
        QBTemplateViewInterface* view = QBTemplateViewInterface::templateView();
        if (c && view)
            view->reloadDataForCategory(c);
    }, false);
}

void QBTemplateCategory::addTemplateProxyWithPath(const QString& path)
{
    addTemplateProxy(QBDesignTemplate::designTemplateProxyFromFile(path, shared_from_this()));
}

QString QBTemplateCategory::getNextNameInDirectory(const QString& folder)
{
    const int count = int(fm().contentsOfDirectoryAtPath(folder).value_or(QStringList()).size());
    // Starting at the count skips the low numbers: with packages 0, 1 and 3 in the folder it tries
    // 3, finds it taken and answers 4. Erased names count as taken, so that undoing a removal
    // finds its old name free.
    for (int n = count;; ++n) {
        const QString package = QStringLiteral("%1/%2%3").arg(folder).arg(n).arg(dotExtension());
        const QString erased = QStringLiteral("%1/%2.%3").arg(folder).arg(n).arg(kEraseExtension);
        // A name with a save on its way is taken, though not yet on disk.
        if (!fm().attributesOfItemAtPath(package) && !fm().attributesOfItemAtPath(erased)
            && !kit::WriteQueue::files().isPending(package))
            return package;
    }
}

bool QBTemplateCategory::saveDesignTemplate(const std::shared_ptr<QBDesignTemplate>& designTemplate,
                                            std::function<void(const kit::FileResult&)> done)
{
    const QString folder = directoryPath();
    if (!designTemplate || folder.isEmpty())
        return false;
    const QString path = getNextNameInDirectory(folder);
    std::weak_ptr<QBTemplateCategory> weak = shared_from_this();
    return designTemplate->saveToFileBehind(
        path, false, [weak, path, done = std::move(done)](const kit::FileResult& result) {
            if (const Ptr category = weak.lock(); category && result) {
                // When the list was not read yet, the next templates() finds the new package on
                // disk by itself; adding it here would begin a list of one. The lock is let go
                // before the adding, which takes it again.
                bool loaded = false;
                {
                    std::lock_guard<std::mutex> g(category->lock_);
                    loaded = category->templates_.has_value();
                }
                if (loaded)
                    category->addTemplateProxyWithPath(path);
            }
            if (done)
                done(result);
        });
}

void QBTemplateCategory::removeAllTemplateProxies()
{
    std::lock_guard<std::mutex> g(lock_);
    // An empty list, not a missing one: templates() then answers it without reading the folder.
    // The packages stay on disk.
    templates_ = Templates();
    reloadTemplateList_ = false;
}

bool QBTemplateCategory::removeTemplate(const std::shared_ptr<QBDesignTemplate>& designTemplate)
{
    // Renaming comes first: if it fails, nothing is noted and the package stays in use. Once
    // renamed, it no longer has the extension the loader looks for.
    if (!designTemplate || !designTemplate->renameWithPathExtension(kEraseExtension))
        return false;
    doRemove(designTemplate->pathWithoutExtension());
    if (categoryNo_ == 0)
        kit::NotificationCenter::defaultCenter().postNotification(
            QLatin1String(WFQuillmarkPrefsDotMacMyTemplatesChanged));
    std::lock_guard<std::mutex> g(lock_);
    reloadTemplateList_ = true;
    return true;
}

bool QBTemplateCategory::doNotRemoveTemplate(const std::shared_ptr<QBDesignTemplate>& designTemplate)
{
    // The order matters here too: a failed rename leaves the path noted for the sweep.
    if (!designTemplate || !designTemplate->renameWithPathExtension(kTemplateExtension))
        return false;
    doNotRemove(designTemplate->pathWithoutExtension());
    std::lock_guard<std::mutex> g(lock_);
    reloadTemplateList_ = true;
    return true;
}
