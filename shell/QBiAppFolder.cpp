/*
 * Models a library folder as a name, an open state and an ordered list of items, each a design or
 * a nested folder, and turns that tree into nested dictionaries for saving. The scripting methods
 * do not edit the item list themselves: they go through the shared list controller, handing it
 * this folder or a path built from it. The removal methods all end in removeFromItems(), and a
 * replacement is a removal followed by an addition.
 */
#include "shell/QBiAppFolder.h"

#include "kit/foundation/Paths.h"
#include "shell/QBiAppDocumentController.h"
#include "shell/QBiAppListController.h"

#include <algorithm>

const QString QBiAppFolder::kNameKey = QStringLiteral("NAME_KEY");
const QString QBiAppFolder::kOpenKey = QStringLiteral("OPEN_KEY");
const QString QBiAppFolder::kDocsKey = QStringLiteral("DOCS_KEY");

QBiAppFolderPtr QBiAppFolder::folderWithName(const QString& name)
{
    return std::make_shared<QBiAppFolder>(name);
}

QBiAppFolderPtr QBiAppFolder::folderWithName(const QString& name, QBiAppItemList docs, bool open)
{
    auto folder = std::make_shared<QBiAppFolder>(name);
    folder->setFolderDocs(std::move(docs));
    folder->setIsOpen(open);
    return folder;
}

QBiAppFolder::QBiAppFolder(const QString& name)
{
    setFolderName(name);
}

// The canonical form is what is kept, so folderName_ can differ from the text passed in, and the
// saved dictionary carries the canonical one.
void QBiAppFolder::setFolderName(const QString& name)
{
    folderName_ = kit::Paths::canonicalName(name);
}

// Returns a filtered copy in list order, so positions count designs only: for folder A, design B,
// folder C, design index 0 is B and folder index 1 is C.
std::vector<QBiAppDocumentPtr> QBiAppFolder::designs() const
{
    std::vector<QBiAppDocumentPtr> result;
    for (const QBiAppItem& item : folderDocs_)
        if (item.isDesign())
            result.push_back(item.document());
    return result;
}

std::vector<QBiAppFolderPtr> QBiAppFolder::folders() const
{
    std::vector<QBiAppFolderPtr> result;
    for (const QBiAppItem& item : folderDocs_)
        if (item.isFolder())
            result.push_back(item.folder());
    return result;
}

// A design is written as a string and a folder as a nested map. An empty `skip` keeps every
// design. With designs A and B and a `skip` that is true for B, DOCS_KEY holds only A's own name.
// The predicate is not asked about folders, so a folder whose designs are all skipped is still
// written, with an empty list.
QVariantMap QBiAppFolder::folderAsDictionary(const std::function<bool(const QBiAppDocument&)>& skip) const
{
    QVariantList docs;
    for (const QBiAppItem& item : folderDocs_) {
        if (item.isDesign()) {
            if (!skip || !skip(*item.document()))
                docs.append(item.ownName());
        } else if (item.isFolder()) {
            docs.append(item.folder()->folderAsDictionary(skip));
        }
    }
    return {{kNameKey, folderName_}, {kOpenKey, isOpen_}, {kDocsKey, docs}};
}

// ---- scripting containers

namespace {

QBiAppListController* library()
{
    return QBiAppListController::listController();
}

} // namespace

// The folder must be owned by a shared_ptr, as folderWithName() makes it, because
// shared_from_this() throws otherwise.
void QBiAppFolder::addInFolders(const QString& folderName)
{
    if (QBiAppListController* list = library()) {
        try {
            list->addFolderNamed(folderName, shared_from_this(), false, false);
        } catch (const QBFolderCreationError&) {
            // Logged where the folder was made; the folder stays in the tree.
        }
    }
}

// The design's present name is not used: it goes in under the next untitled name, appended to this
// folder's path after a slash.
void QBiAppFolder::addInDesigns(const QBiAppDocumentPtr& design)
{
    QBiAppListController* list = library();
    QBiAppDocumentController* controller = QBiAppDocumentController::shared();
    if (!list || !controller || !design)
        return;
    const QString path = list->folderPathOfItem(shared_from_this());
    list->addDocument(design, path + QLatin1Char('/') + controller->computeUntitledNameFromBaseOrNil({}), false,
                      false);
}

void QBiAppFolder::addInItems(const QBiAppItem& item)
{
    if (item.isFolder()) {
        // Only the name is passed on, not the folder object or its contents.
        addInFolders(item.folder()->folderName());
        return;
    }
    QBiAppListController* list = library();
    if (!list || !item.isDesign())
        return;
    // A design given to the mixed element lands in this folder, not at the
    // top level, under its own name (an untitled one when that is taken).
    const QString path = list->folderPathOfItem(shared_from_this());
    list->addDocument(item.document(), path + QLatin1Char('/') + item.ownName(), false, false);
}

// Looks at direct entries only, not inside nested folders; an empty item is never held.
bool QBiAppFolder::holds(const QBiAppItem& item) const
{
    return item && std::find(folderDocs_.begin(), folderDocs_.end(), item) != folderDocs_.end();
}

bool QBiAppFolder::removeFromItems(const QBiAppItem& item)
{
    // Only an entry of this folder: an item elsewhere in the library, or
    // the folder itself, stays where it is.
    QBiAppListController* list = library();
    if (!list || !holds(item))
        return false;
    list->removeItem(item, true);
    return true;
}

bool QBiAppFolder::removeFromFolders(const QBiAppFolderPtr& folder)
{
    return folder && removeFromItems(QBiAppItem(folder));
}

bool QBiAppFolder::removeFromDesigns(const QBiAppDocumentPtr& design)
{
    return design && removeFromItems(QBiAppItem(design));
}

bool QBiAppFolder::removeFromFoldersAtIndex(int index)
{
    const std::vector<QBiAppFolderPtr> list = folders();
    // The local list holds its own shared pointers, so the folder outlives its removal from the
    // tree. The lower bound is tested before the cast, which would turn -1 into a huge index.
    return index >= 0 && index < int(list.size()) && removeFromFolders(list[size_t(index)]);
}

bool QBiAppFolder::removeFromDesignsAtIndex(int index)
{
    const std::vector<QBiAppDocumentPtr> list = designs();
    return index >= 0 && index < int(list.size()) && removeFromDesigns(list[size_t(index)]);
}

bool QBiAppFolder::removeFromItemsAtIndex(int index)
{
    // The item is copied because removeFromItems() takes a reference, and one into folderDocs_
    // could dangle once the removal changes that list.
    return index >= 0 && index < int(folderDocs_.size()) && removeFromItems(QBiAppItem(folderDocs_[size_t(index)]));
}

bool QBiAppFolder::replaceInFolders(const QString& folderName, int index)
{
    // Removal comes first, so an index out of range returns false with nothing added. The index
    // chooses what goes; it is not handed to the addition.
    if (!removeFromFoldersAtIndex(index))
        return false;
    addInFolders(folderName);
    return true;
}

bool QBiAppFolder::replaceInDesigns(const QBiAppDocumentPtr& design, int index)
{
    if (!removeFromDesignsAtIndex(index))
        return false;
    addInDesigns(design);
    return true;
}

bool QBiAppFolder::replaceInItems(const QBiAppItem& item, int index)
{
    if (!removeFromItemsAtIndex(index))
        return false;
    addInItems(item);
    return true;
}
