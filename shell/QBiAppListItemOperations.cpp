// The list controller's item operations: validated renames, folder renames,
// moves between folders with their packages and directories, duplicating
// and exporting folders.
#include "shell/QBiAppListController.h"

#include "common/QBLocalizedString.h"
#include "kit/foundation/Archive.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Paths.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignTemplate.h"
#include "shell/QBiAppDocumentController.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

const QString kSeparator = QStringLiteral("/");
const QString kUnknownPath = QStringLiteral(":unknown:");
const QString kCompressedDesignExtension = QStringLiteral("qmkdz");
const QString kCounterFormat = QStringLiteral("%1%2"); // "%@%d"

const QString kErrorAlertTitleKey = QStringLiteral("ErrorAlertTitle");
const QString kNameInvalidTitleKey = QStringLiteral("DesignNameInvalidTitle");
const QString kNameInvalidSolutionNameKey = QStringLiteral("DesignNameInvalidSolutionName");
const QString kNameInvalidSolutionKey = QStringLiteral("DesignNameInvalidSolution");
const QString kNameUsedTitleKey = QStringLiteral("DesignNameUsedTitle");
const QString kNameUsedSolutionKey = QStringLiteral("DesignNameUsedSolution");
const QString kNameChangeFailedKey = QStringLiteral("DesignNameChangeFailed");
const QString kCopyFormatKey = QStringLiteral("DesignNameCopyFormat");

const QString kPathMismatchLog = QStringLiteral("Document path: %1 should have contained path: %2");
const QString kNotChildOfDocLog = QStringLiteral("Can't add items as child of document");
const QString kDocNotInListLog = QStringLiteral("Document %1 not in list despite just inserting");
const QString kFolderNotInListLog = QStringLiteral("Folder %1 not in list despite just inserting");
const QString kFolderMoveFailedLog =
    QStringLiteral("Failed to update file system when adding previously removed folder");

// An empty side is left out together with the separator. A design at the top level, whose folder
// path is empty, therefore becomes "Beach" and not "/Beach", while "Trips" in front of it gives
// "Trips/Beach".
QString joinPath(const QString& a, const QString& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a + kSeparator + b;
}

// Puts the argument in place of every "%@" of the localized text. A text without that mark comes
// back as it is, so a translation may leave the name out.
QString formatted(const QString& key, const QString& argument)
{
    QString text = QBLocalizedString(key);
    if (text.contains(QLatin1String("%@")))
        return text.replace(QLatin1String("%@"), argument);
    return text;
}

// Judged by the type in the entry's attributes; a path that yields no attributes counts as no
// directory. It is asked before a directory is moved or copied, because a folder of the list need
// not have one on disk.
bool isRealDirectory(const QString& path)
{
    const auto attributes = kit::FileManager::defaultManager().attributesOfItemAtPath(path);
    return attributes && attributes->type == kit::FileType::Directory;
}

bool existsNoFollow(const QString& path)
{
    return kit::FileManager::defaultManager().attributesOfItemAtPath(path).has_value();
}

// Writes a design as a compressed design file, behind the main thread: the
// package is taken now and archived in memory, and the file writer writes
// it (a failure there is logged: the name was promised already).
bool writeCompressedDesign(const QBiAppDocumentPtr& document, const QString& path)
{
    const auto design = std::dynamic_pointer_cast<QBDesignDocument>(document);
    if (!design)
        return false;
    // The package has to be in memory before it can be archived, so a design not read yet is read
    // here. The callback holds the path by value because it can run after this function has
    // returned.
    design->loadIfNecessary();
    return QBDesignTemplate::saveDesignDocument(design, path, [path](const kit::FileResult& result) {
        if (!result)
            kit::log(QStringLiteral("Could not export %1: %2").arg(path, result.message()));
    });
}

// Holds the one function recursivelyExportItems uses to write a design. It is a static, so a
// writer set through setDesignArchiveWriter counts for every later export of the process.
QBiAppListController::DesignArchiveWriter& archiveWriter()
{
    static QBiAppListController::DesignArchiveWriter writer = writeCompressedDesign;
    return writer;
}

} // namespace

void QBiAppListController::setDesignArchiveWriter(DesignArchiveWriter writer)
{
    // An empty writer puts the default back, so the export always has a function to call.
    archiveWriter() = writer ? std::move(writer) : DesignArchiveWriter(writeCompressedDesign);
}

// ---- renaming

bool QBiAppListController::renameItem(const QBiAppItem& item, const QString& newName, bool fromScript)
{
    // An empty name is handled apart from a malformed one because it gets its own advice in the
    // alert. Both checks come before anything is changed.
    if (newName.isEmpty()) {
        showAlert(formatted(kNameInvalidTitleKey, newName), QBLocalizedString(kNameInvalidSolutionNameKey));
        return false;
    }
    if (!isValidItemName(newName, item.isFolder())) {
        showAlert(formatted(kNameInvalidTitleKey, newName), QBLocalizedString(kNameInvalidSolutionKey));
        return false;
    }
    if (item.isDesign()) {
        const QBiAppDocumentPtr& design = item.document();
        if (!isItemInDocList(item))
            return false;
        const QString folder = folderPathOfItem(item);
        // A design's name carries its folders: "Beach" typed for a design in "Trips" becomes
        // "Trips/Beach". The clash test and the rename both work with this full name.
        const QString full = kit::Paths::canonicalName(joinPath(folder, newName));
        // Reserved names are refused only at the top level, where the folder path is empty. Inside
        // a folder the same name is allowed.
        if (isNameAlreadyUsed(full, design.get()) || (folder.isEmpty() && isReservedName(newName))) {
            showAlert(formatted(kNameUsedTitleKey, newName), QBLocalizedString(kNameUsedSolutionKey));
            return false;
        }
        if (full == design->name())
            return true;
        // Has to come before the package moves, as it deals with removed items that still have a
        // claim on the target path. renameFolder, addItems and duplicateFolder keep the same
        // order.
        holdRemovedItemsAt(QBDesignDocument::computedFilenameWithName(full));
        if (!design->renameDocument(full)) {
            showAlert(QBLocalizedString(kErrorAlertTitleKey), formatted(kNameChangeFailedKey, design->name()));
            return false;
        }
        // Only a script's rename takes the design out and enters it again under its full name, and
        // then tells the observers. For other callers the list is left as it is.
        if (fromScript) {
            removeDocument(design, false);
            addDocument(design, full, false);
            kit::NotificationCenter::defaultCenter().postNotification(kDocumentRenamedNotification, this);
        }
        return true;
    }
    if (item.isFolder()) {
        const QBiAppFolderPtr& folder = item.folder();
        // Asked before the clash test, because the siblings include this folder itself and its own
        // name would be found as already used.
        if (newName == folder->folderName())
            return true;
        const QBiAppItemList* siblings = subListForItem(item);
        if (!siblings)
            return false;
        // The address of the sibling list tells whether the folder is at the top level, the only
        // place where reserved names are refused.
        if (isFolderNameAlreadyUsed(newName, *siblings)
            || (siblings == &documentList_ && isReservedName(newName))) {
            showAlert(formatted(kNameUsedTitleKey, newName), QBLocalizedString(kNameUsedSolutionKey));
            return false;
        }
        if (!renameFolder(folder, newName)) {
            showAlert(QBLocalizedString(kErrorAlertTitleKey), formatted(kNameChangeFailedKey, folder->folderName()));
            return false;
        }
        return true;
    }
    return false;
}

// Moves the directory first, then renames the designs inside, and sets the folder's own name last.
// When the directory cannot be moved, the names in the tree are still the old ones.
bool QBiAppListController::renameFolder(const QBiAppFolderPtr& folder, const QString& newName)
{
    if (!folder || !isItemInDocList(folder) || !isValidItemName(newName, true))
        return false;
    const QString name = kit::Paths::canonicalName(newName);
    // The result of pathToItem is used without a test, which relies on the isItemInDocList check
    // above. For "Rome" inside "Trips" renamed to "Paris", the parent path is "Trips", the old
    // path "Trips/Rome" and the new one "Trips/Paris".
    const QString parentPath = pathToItem(folder)->join(kSeparator);
    const QString oldPath = joinPath(parentPath, folder->folderName());
    const QString newPath = joinPath(parentPath, name);
    const QString oldDir = computedFilenameWithName(oldPath);
    const QString newDir = computedFilenameWithName(newPath);
    if (isRealDirectory(oldDir)) {
        holdRemovedItemsAt(newDir);
        if (!kit::FileManager::defaultManager().movePath(oldDir, newDir))
            return false;
    }
    // The designs' names follow the folder even when it had no directory,
    // so that every name keeps saying where its design lies.
    recursiveChangeDocPathsInList(folder->folderDocs(), oldPath, newPath);
    folder->setFolderName(name);
    return true;
}

void QBiAppListController::recursiveChangeDocPathsInList(const QBiAppItemList& list, const QString& fromPath,
                                                         const QString& toPath)
{
    // Subfolders keep their own names; only the leading part of the design names below them
    // changes. The same two paths are therefore passed down at every level.
    for (const QBiAppItem& entry : list) {
        if (entry.isFolder()) {
            recursiveChangeDocPathsInList(entry.folder()->folderDocs(), fromPath, toPath);
            continue;
        }
        if (!entry.isDesign())
            continue;
        const QBiAppDocumentPtr& design = entry.document();
        const QString name = design->name();
        QString remainder = name;
        if (!fromPath.isEmpty()) {
            // Whole components only: "Trips" does not lead "Trips2/Beach".
            if (!name.startsWith(fromPath + kSeparator)) {
                kit::log(kPathMismatchLog.arg(name, fromPath));
                continue;
            }
            // The extra 1 skips the separator. From "Trips" to "Travel", the name "Trips/Rome/Day"
            // loses 6 characters, leaves "Rome/Day" and becomes "Travel/Rome/Day". With an empty
            // fromPath the whole name is the remainder.
            remainder = name.mid(fromPath.size() + 1);
        }
        const QString renamed = joinPath(toPath, remainder);
        // When the document cannot rename itself, the name is set directly, so it still agrees
        // with the folder that holds the design.
        if (renamed != name && !design->renameDocument(renamed))
            design->setName(renamed);
    }
}

// ---- moving

bool QBiAppListController::addItems(const QBiAppItemList& items, const QBiAppFolderPtr& parent, int index)
{
    // Only folders that are in the tree can take items. Without a parent, the items go to the top
    // level.
    if (parent && !isItemInDocList(parent)) {
        kit::log(kNotChildOfDocLog);
        return false;
    }
    QBiAppItemList& target = parent ? parent->folderDocs() : documentList_;
    const QString parentPath = parent ? folderPathOfItem(parent) : QString();
    // A negative index or one past the end means the end: in a list of 3 items, both -1 and 7 give
    // 3.
    size_t at = index < 0 || index > int(target.size()) ? target.size() : size_t(index);

    // What was done, undone in reverse order when a later step fails.
    const std::vector<Removed> removedBefore = removed_;
    // Each step that changed the disk, a name or a folder's stored keys adds its own reversal. The
    // closures copy the old values, since the originals have been overwritten or erased by the
    // time they run.
    std::vector<std::function<void()>> undo;
    QBiAppItemList inserted;
    bool failed = false;
    QString failedName;
    kit::FileManager& fm = kit::FileManager::defaultManager();

    for (const QBiAppItem& item : items) {
        // An item already in the tree is skipped, so one given twice in the same call is added
        // once.
        if (!item || isItemInDocList(item))
            continue;
        // The position advances with each insertion, so the items end up in the order given. The
        // item goes in before its files move, and the rollback below takes it out again if they
        // cannot.
        target.insert(target.begin() + long(at++), item);
        treeChanged();
        inserted.push_back(item);
        if (item.isDesign()) {
            const QBiAppDocumentPtr& design = item.document();
            if (!isItemInDocList(item)) {
                kit::log(kDocNotInListLog.arg(item.ownName()));
                failed = true;
                failedName = design->name();
                break;
            }
            const QString newName = kit::Paths::canonicalName(joinPath(parentPath, item.ownName()));
            auto removed = std::find_if(removed_.begin(), removed_.end(),
                                        [&item](const Removed& r) { return r.item == item; });
            // A copy, because the entry in removed_ is erased further down while the undo step
            // still needs its held path.
            const Removed before = removed != removed_.end() ? *removed : Removed{};
            const QString oldName = design->name();
            if (!before.heldPath.isEmpty()) {
                // Its package waits in the holding folder since a save.
                const QString destination = QBDesignDocument::computedFilenameWithName(newName);
                holdRemovedItemsAt(destination);
                (void)fm.createDirectoryAtPath(QFileInfo(destination).path(), true);
                // The rename refuses to replace, so a package that already lies at the destination
                // is not overwritten; the whole call then fails and is rolled back.
                if (destination.isEmpty() || !fm.renameNoReplace(before.heldPath, destination)) {
                    failed = true;
                    failedName = oldName;
                    break;
                }
                removed_.erase(std::find_if(removed_.begin(), removed_.end(),
                                            [&item](const Removed& r) { return r.item == item; }));
                design->setName(newName);
                undo.push_back([this, design, before, destination, oldName, &fm] {
                    (void)fm.renameNoReplace(destination, before.heldPath);
                    design->setName(oldName);
                });
                continue;
            }
            if (newName != oldName) {
                holdRemovedItemsAt(QBDesignDocument::computedFilenameWithName(newName));
                if (!design->renameDocument(newName)) {
                    failed = true;
                    failedName = oldName;
                    break;
                }
                undo.push_back([design, oldName] {
                    if (!design->renameDocument(oldName))
                        design->setName(oldName);
                });
            }
            if (removed != removed_.end())
                removed_.erase(std::find_if(removed_.begin(), removed_.end(),
                                            [&item](const Removed& r) { return r.item == item; }));
            continue;
        }
        if (!item.isFolder())
            continue;
        const QBiAppFolderPtr& folder = item.folder();
        if (!isItemInDocList(item)) {
            kit::log(kFolderNotInListLog.arg(folder->folderName()));
            failed = true;
            failedName = folder->folderName();
            break;
        }
        const QVariant storedParent = folder->objectForKey(kFolderPathBeforeRemoving);
        // A folder with no stored parent gets a marker that differs from a real parent path, so it
        // counts as coming from elsewhere. Further down the marker turns into an empty prefix, and
        // the new parent path is then put in front of the whole design names.
        const QString oldParentPath = storedParent.isValid() ? storedParent.toString() : kUnknownPath;
        const QString storedDir = folder->objectForKey(kFileSysPathBeforeRemoving).toString();
        auto removed = std::find_if(removed_.begin(), removed_.end(),
                                    [&item](const Removed& r) { return r.item == item; });
        const QString heldDir = removed != removed_.end() ? removed->heldPath : QString();
        const QString source = heldDir.isEmpty() ? storedDir : heldDir;
        const QString newDir = computedFilenameWithName(joinPath(parentPath, folder->folderName()));
        // The directory moves only if it exists, is not at its target already, and either had
        // another parent path or waits in a held place. A folder taken out of "Trips" and put back
        // there, with nothing held, keeps its directory where it is.
        const bool moves = !source.isEmpty() && (oldParentPath != parentPath || !heldDir.isEmpty())
                           && isRealDirectory(source) && source != newDir;
        if (moves) {
            holdRemovedItemsAt(newDir);
            (void)fm.createDirectoryAtPath(QFileInfo(newDir).path(), true);
            if (newDir.isEmpty() || !fm.movePath(source, newDir)) {
                kit::log(kFolderMoveFailedLog);
                failed = true;
                failedName = folder->folderName();
                break;
            }
            // Both paths name the parent, not the folder. A design "Old/Rome/Day" becomes
            // "New/Rome/Day", and the folder's own name in the middle stays.
            const QString from = oldParentPath == kUnknownPath ? QString() : oldParentPath;
            recursiveChangeDocPathsInList(folder->folderDocs(), from, parentPath);
            undo.push_back([this, folder, source, newDir, from, parentPath, &fm] {
                (void)fm.movePath(newDir, source);
                recursiveChangeDocPathsInList(folder->folderDocs(), parentPath, from);
            });
        }
        if (removed != removed_.end())
            removed_.erase(removed);
        const QVariant keptParent = storedParent;
        const QString keptDir = storedDir;
        folder->removeObjectForKey(kFolderPathBeforeRemoving);
        folder->removeObjectForKey(kFileSysPathBeforeRemoving);
        undo.push_back([folder, keptParent, keptDir] {
            if (keptParent.isValid())
                folder->setObject(keptParent, kFolderPathBeforeRemoving);
            if (!keptDir.isEmpty())
                folder->setObject(keptDir, kFileSysPathBeforeRemoving);
        });
    }
    if (!failed)
        return true;

    // Back as before: the disk first, then the tree; the items are removed
    // ones again.
    for (auto it = undo.rbegin(); it != undo.rend(); ++it)
        (*it)();
    // Entries of removed_ for these items are dropped and taken again from the copy made at the
    // start, so an item is not listed twice and regains the held path it had then.
    for (const QBiAppItem& item : inserted) {
        target.erase(std::remove(target.begin(), target.end(), item), target.end());
        treeChanged();
        removed_.erase(std::remove_if(removed_.begin(), removed_.end(),
                                      [&item](const Removed& r) { return r.item == item; }),
                       removed_.end());
        for (const Removed& r : removedBefore)
            if (r.item == item)
                removed_.push_back(r);
    }
    showAlert(QBLocalizedString(kErrorAlertTitleKey), formatted(kNameChangeFailedKey, failedName));
    return false;
}

bool QBiAppListController::moveItems(const QBiAppItemList& items, const QBiAppFolderPtr& parent, int index)
{
    // Where an item stood when it was taken out. The index counts in the list as it was at that
    // moment, after the items before it had already gone.
    struct Place {
        QBiAppItem item;
        QBiAppFolderPtr parent;
        size_t index;
        bool beingDeleted;
    };
    std::vector<Place> places;
    for (const QBiAppItem& item : items) {
        QBiAppItemList* list = subListForItem(item);
        if (!list)
            continue;
        const size_t position = size_t(std::find(list->begin(), list->end(), item) - list->begin());
        const QBiAppFolderPtr from = parentOfItem(item);
        places.push_back({item, from, position, item.isDesign() && item.document()->beingDeleted()});
        // Taking out an item before the target shifts the target down by one. Moving A to index 3
        // in A, B, C, D leaves B, C, D and index 2, which gives B, C, A, D.
        if (from == parent && index > int(position))
            --index;
        (void)removeItem(item, false);
    }
    QBiAppItemList moving;
    for (const Place& p : places)
        moving.push_back(p.item);
    const bool ok = addItems(moving, parent, index);
    if (!ok) {
        // Each item back at its former place: the places were taken one
        // after the other, so they are given back in the reverse order.
        for (auto it = places.rbegin(); it != places.rend(); ++it) {
            // With A and B taken from A, B, C, both have index 0. B goes back first, giving B, C,
            // then A, giving A, B, C; the other order would swap them.
            const Place& p = *it;
            QBiAppItemList& list = p.parent ? p.parent->folderDocs() : documentList_;
            list.insert(list.begin() + long(std::min(p.index, list.size())), p.item);
            treeChanged();
            // The item is in the tree again, so the record that its removal left behind must go,
            // and so must the folder's notes of where it was.
            removed_.erase(std::remove_if(removed_.begin(), removed_.end(),
                                          [&p](const Removed& r) { return r.item == p.item; }),
                           removed_.end());
            if (p.item.isFolder()) {
                p.item.folder()->removeObjectForKey(kFolderPathBeforeRemoving);
                p.item.folder()->removeObjectForKey(kFileSysPathBeforeRemoving);
            }
        }
    }
    // A design moved inside the library is not being deleted: the sheet and
    // the thumbnails keep it.
    for (const Place& p : places)
        if (p.item.isDesign())
            p.item.document()->setBeingDeleted(p.beingDeleted);
    return ok;
}

// ---- duplicating

QBiAppFolderPtr QBiAppListController::duplicateFolder(const QBiAppFolderPtr& folder)
{
    if (!folder || !isItemInDocList(folder))
        return nullptr;
    const QBiAppItemList& siblings = *subListForItem(folder);
    const QString base = formatted(kCopyFormatKey, folder->folderName());
    QString copyName = base;
    // If the copy format gives "Trips copy", the names tried are "Trips copy", "Trips copy1",
    // "Trips copy2" and so on, until no sibling folder has that name.
    for (int n = 1; isFolderNameAlreadyUsed(copyName, siblings); ++n)
        copyName = kCounterFormat.arg(base).arg(n);
    if (!isValidItemName(copyName, true))
        return nullptr;
    const QBiAppFolderPtr parent = parentOfItem(folder);
    const QString parentPath = parent ? folderPathOfItem(parent) : QString();
    const QString source = computedFilenameWithName(joinPath(parentPath, folder->folderName()));
    const QString destination = computedFilenameWithName(joinPath(parentPath, kit::Paths::canonicalName(copyName)));
    // A folder without a directory on disk cannot be duplicated; the result is then null and the
    // tree is unchanged.
    if (!isRealDirectory(source) || destination.isEmpty())
        return nullptr;
    holdRemovedItemsAt(destination);
    if (!kit::FileManager::defaultManager().copyPath(source, destination))
        return nullptr;
    QBiAppFolderPtr copy;
    try {
        copy = addFolderNamed(copyName, parent, false, false);
    } catch (const QBFolderCreationError&) {
        return nullptr;
    }
    // The new folder object starts from the original's listing, not from a scan of the copied
    // directory. The document controller turns that listing into documents under the copy's path;
    // without a controller the folder is returned without them.
    const QVariantMap listing = folder->folderAsDictionary(
        [this](const QBiAppDocument& d) { return isPseudoDocument(&d); });
    if (QBiAppDocumentController* controller = QBiAppDocumentController::shared())
        controller->loadListedDocuments(listing.value(QBiAppFolder::kDocsKey).toList(), folderPathOfItem(copy),
                                        copy);
    return copy;
}

// ---- exporting

std::optional<QString> QBiAppListController::exportFolder(const QBiAppFolderPtr& folder, const QString& intoPath)
{
    // The name doubles as the sign that an export is running. A call made meanwhile starts nothing
    // and answers the name of the running one.
    if (!exportingFolderName_.isEmpty())
        return exportingFolderName_;
    if (!folder)
        return std::nullopt;
    exportingFolderName_ = folder->folderName();
    QString name = folder->folderName();
    QString directory = QDir(intoPath).filePath(name);
    // Existing entries are not written into: with "Trips" and "Trips1" present, the export goes to
    // "Trips2". The caller gets the name that was used.
    for (int n = 1; existsNoFollow(directory); ++n) {
        name = kCounterFormat.arg(folder->folderName()).arg(n);
        directory = QDir(intoPath).filePath(name);
    }
    bool ok = bool(kit::FileManager::defaultManager().createDirectoryAtPath(directory, false));
    if (ok)
        ok = recursivelyExportItems(folder->folderDocs(), directory);
    exportingFolderName_.clear();
    if (!ok)
        return std::nullopt;
    return name;
}

bool QBiAppListController::recursivelyExportItems(const QBiAppItemList& items, const QString& intoPath)
{
    kit::FileManager& fm = kit::FileManager::defaultManager();
    // Stops at the first design or directory that cannot be written and answers false; what was
    // written before stays on disk. Subfolders are made before their contents, as the files need a
    // directory to go into.
    for (const QBiAppItem& entry : items) {
        if (entry.isDesign()) {
            const QString file = QDir(intoPath).filePath(entry.ownName() + QLatin1Char('.') + kCompressedDesignExtension);
            if (!archiveWriter()(entry.document(), file))
                return false;
        } else if (entry.isFolder()) {
            const QString sub = QDir(intoPath).filePath(entry.folder()->folderName());
            if (!fm.createDirectoryAtPath(sub, false) || !recursivelyExportItems(entry.folder()->folderDocs(), sub))
                return false;
        }
    }
    return true;
}
