/*
 * Keeps the tree of designs and folders behind the source list and matches it with the packages on
 * disk and the attached outline views. Look-ups start from an item's address and go through an
 * index that is checked on use and rebuilt when stale. An added entry goes into the tree first;
 * then its name is settled, its files are moved or created, and the views are refreshed. A removed
 * entry leaves a record, and its files stay put until their place is needed or the final purge
 * deletes them. Reading a whole library belongs between beginLoadingLibrary and endLoadingLibrary,
 * which replace tree walks with a name count and hold back view updates.
 */
#include "shell/QBiAppListController.h"

#include "browsers/QBFactoryFunctionViewInterface.h"
#include "model/services/QBTemplateViewInterface.h"
#include "common/QBLocalizedString.h"
#include "kit/foundation/Workers.h"
#include "kit/foundation/WriteQueue.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Paths.h"
#include "kit/ui/Alert.h"
#include "model/QBDesignDocument.h"
#include "model/QBLabelSpec.h"
#include "model/services/QBShellServices.h"
#include "printing/WFPrintControllerInterface.h"
#include "printing/WFPrintLabelViewInterface.h"
#include "printing/WFPrintPaperViewInterface.h"
#include "controls/QBHorizontalSplitView.h"
#include "shell/QBiAppDocumentController.h"
#include "shell/QBiAppDocumentViewInterface.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <functional>

// Directory in the base folder whose sub-directories mirror the folders of the tree;
// computedFilenameWithName builds paths below it.
const QString QBiAppListController::kMyFoldersFolder = QStringLiteral("My Folders");
const QString QBiAppListController::kDesignExtension = QStringLiteral(".qmkd");
// Keys into a folder's transient values. removeItem stores the parent's tree path under this one
// and the folder's directory under the next, both worked out while the folder is still in its
// list.
const QString QBiAppListController::kFolderPathBeforeRemoving = QStringLiteral("folderPathBeforeRemoving");
const QString QBiAppListController::kFileSysPathBeforeRemoving = QStringLiteral("fileSysPathBeforeRemoving");
const QString QBiAppListController::kDocumentRenamedNotification = QStringLiteral("QBiAppListDocumentRenamed");
const QString QBiAppListController::kDesignListWidthKey = QStringLiteral("designListWidth");
const QString QBiAppListController::kSelectedDesignKey = QStringLiteral("selecteddesign");

namespace {

const QString kSeparator = QStringLiteral("/");
// Lies beside "My Folders", not inside it, so set-aside packages cannot collide with the directory
// of a folder in the tree.
const QString kHoldingFolderName = QStringLiteral(".removed");
const QString kUnknownPath = QStringLiteral(":unknown:");
const QString kCompressedDesignExtension = QStringLiteral("qmkdz");

// Localized keys.
const QString kTemplateModeKey = QStringLiteral("Template mode");
const QString kFactoryKey = QStringLiteral("Factory");
const QString kUntitledFolderKey = QStringLiteral("Untitled Folder");
const QString kUntitledKey = QStringLiteral("Untitled");
const QString kErrorAlertTitleKey = QStringLiteral("ErrorAlertTitle");
const QString kFolderCreationErrorKey = QStringLiteral("Folder Creation Error w/name");
const QString kNameInvalidTitleKey = QStringLiteral("DesignNameInvalidTitle");
const QString kNameInvalidSolutionNameKey = QStringLiteral("DesignNameInvalidSolutionName");
const QString kNameInvalidSolutionKey = QStringLiteral("DesignNameInvalidSolution");
const QString kNameUsedTitleKey = QStringLiteral("DesignNameUsedTitle");
const QString kNameUsedSolutionKey = QStringLiteral("DesignNameUsedSolution");
const QString kNameChangeFailedKey = QStringLiteral("DesignNameChangeFailed");
const QString kRestoreFailedKey = QStringLiteral("DesignRestoreFailed");
const QString kCopyFormatKey = QStringLiteral("DesignNameCopyFormat");

// Log lines.
const QString kMissingPathLog = QStringLiteral("Document list does not contain path: %1, could not find: %2");
const QString kNoMyFoldersLog = QStringLiteral("Couldn't create My Folders directory");
const QString kNoFolderDirLog = QStringLiteral("Couldn't create directory for folder %1");
const QString kFileAsFolderLog = QStringLiteral("File with same name as folder %1 already exists");
const QString kNewFolderMissingLog = QStringLiteral("new directory item not in list we just added it to. %1");
const QString kPathMismatchLog = QStringLiteral("Document path: %1 should have contained path: %2");
const QString kNotChildOfDocLog = QStringLiteral("Can't add items as child of document");
const QString kDocNotInListLog = QStringLiteral("Document %1 not in list despite just inserting");
const QString kFolderNotInListLog = QStringLiteral("Folder %1 not in list despite just inserting");
const QString kFolderMoveFailedLog =
    QStringLiteral("Failed to update file system when adding previously removed folder");

// Hands out a reference to the one pointer, so creation, reset and the destructor all change the
// same variable. It is null until makeListController runs.
QBiAppListController*& instanceSlot()
{
    static QBiAppListController* instance = nullptr;
    return instance;
}

// The process-wide counter of untitled folder names.
int gUntitledCount = 0;
// Designs named while no document controller exists (tests of the tree).
int gFallbackDesignCount = 0;

QString baseFolder()
{
    return kit::Paths::userApplicationFolder();
}

// An empty side adds no separator: joining "" and "Disc" gives "Disc", not "/Disc", so top-level
// names need no special case in the callers.
QString joinPath(const QString& a, const QString& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a + kSeparator + b;
}

// "A/B/Disc" gives "Disc"; a name without a separator comes back whole.
QString lastComponent(const QString& name)
{
    return name.section(kSeparator, -1);
}

// "A/B/Disc" gives "A/B", and "Disc" gives an empty string, which stands for the top level.
QString folderPart(const QString& name)
{
    const int slash = name.lastIndexOf(kSeparator);
    return slash < 0 ? QString() : name.left(slash);
}

// A localized text used as a format with one "%@".
QString formatted(const QString& key, const QString& argument)
{
    // A text without the placeholder is returned as it is and the argument is dropped, so a
    // translation may leave the name out.
    QString text = QBLocalizedString(key);
    if (text.contains(QLatin1String("%@")))
        return text.replace(QLatin1String("%@"), argument);
    return text;
}

// Something real (no link) lies at the path.
bool isRealDirectory(const QString& path)
{
    const auto attributes = kit::FileManager::defaultManager().attributesOfItemAtPath(path);
    return attributes && attributes->type == kit::FileType::Directory;
}

// True for an entry of any type, where isRealDirectory wants a directory. Used together, they tell
// a free place from one occupied by something that is not a directory.
bool existsNoFollow(const QString& path)
{
    return kit::FileManager::defaultManager().attributesOfItemAtPath(path).has_value();
}

// Whether `path` lies inside the base folder (judged on the resolved path).
bool insideBase(const QString& path)
{
    return !path.isEmpty() && kit::Paths::isUnder(path, baseFolder());
}

// Each call of the fallback uses up a number, so a caller that loops until a name is free makes
// progress: with the base "Disc" it gives "Disc1", then "Disc2".
QString untitledDesignName(const QString& base)
{
    if (QBiAppDocumentController* controller = QBiAppDocumentController::shared())
        return controller->computeUntitledNameFromBaseOrNil(base);
    ++gFallbackDesignCount;
    return (base.isEmpty() ? QBLocalizedString(kUntitledKey) : base) + QString::number(gFallbackDesignCount);
}

// Depth-first search for the list holding an item; `chain` receives the
// folders around it, outermost first.
QBiAppItemList* findList(QBiAppItemList& list, kit::OutlineItem identity, std::vector<QBiAppFolderPtr>* chain)
{
    // The list's own entries are compared before a sub-folder is entered, so a hit at this level
    // leaves the chain as the caller passed it.
    for (QBiAppItem& entry : list)
        if (entry.identity() == identity)
            return &list;
    for (QBiAppItem& entry : list) {
        if (!entry.isFolder())
            continue;
        // Pushed before the descent and popped after a failed one, so on success the chain holds
        // just the folders that lead to the item, and on failure it is back to its earlier length.
        if (chain)
            chain->push_back(entry.folder());
        if (QBiAppItemList* found = findList(entry.folder()->folderDocs(), identity, chain))
            return found;
        if (chain)
            chain->pop_back();
    }
    return nullptr;
}

// Appends in display order, going into a folder at the point where it stands in the list. Folders
// themselves are not reported, and what is already in the output is kept.
void collectDocuments(const QBiAppItemList& list, std::vector<QBiAppDocumentPtr>* out)
{
    for (const QBiAppItem& entry : list) {
        if (entry.isDesign())
            out->push_back(entry.document());
        else if (entry.isFolder())
            collectDocuments(entry.folder()->folderDocs(), out);
    }
}

} // namespace

// what() yields the reason as UTF-8, while the QString arguments are stored beside it for display.
// addFolderNamed passes the alert's title as the name, not the name of the folder.
QBFolderCreationError::QBFolderCreationError(const QString& name, const QString& reason)
    : std::runtime_error(reason.toStdString()), name_(name), reason_(reason)
{
}

// ---- the instance

QBiAppListController* QBiAppListController::listController()
{
    // Does not create the controller: callers must expect null before makeListController and after
    // resetForTesting.
    return instanceSlot();
}

QBiAppListController& QBiAppListController::makeListController()
{
    // The first call creates the controller and later calls return the same one. The slot holds it
    // as a plain pointer, so it lives until something deletes it explicitly.
    if (!instanceSlot())
        instanceSlot() = new QBiAppListController();
    return *instanceSlot();
}

void QBiAppListController::resetForTesting()
{
    // The destructor already empties the slot when it points to the dying object. With the
    // counters back at zero, the next untitled folder gets number 1 again.
    delete instanceSlot();
    instanceSlot() = nullptr;
    gUntitledCount = 0;
    gFallbackDesignCount = 0;
}

QBiAppListController::QBiAppListController()
{
    // Reserved room only spares early reallocations; neither number limits how many entries the
    // lists can take.
    documentList_.reserve(12);
    mruDocList_.reserve(10);
}

QBiAppListController::~QBiAppListController()
{
    // The observers registered in awakeFromNib capture this object, so they have to go before it
    // does.
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    if (instanceSlot() == this)
        instanceSlot() = nullptr;
}

void QBiAppListController::addView(kit::OutlineViewInterface* view)
{
    // Null and already listed views are ignored; a view listed twice would be reloaded and
    // selected twice. The list holds plain pointers it does not own, so a view must be taken out
    // with removeView before it is destroyed: the loops here call every listed view.
    if (view && std::find(viewList_.begin(), viewList_.end(), view) == viewList_.end())
        viewList_.push_back(view);
}

void QBiAppListController::removeView(kit::OutlineViewInterface* view)
{
    viewList_.erase(std::remove(viewList_.begin(), viewList_.end(), view), viewList_.end());
    // Other methods test this pointer for null only, so it must not outlast the view.
    if (outlineView_ == view)
        outlineView_ = nullptr;
}

void QBiAppListController::pruneViews()
{
    // A view dropped here is not remembered; it has to come back through addView to be updated
    // again.
    viewList_.erase(std::remove_if(viewList_.begin(), viewList_.end(),
                                   [](kit::OutlineViewInterface* v) { return !v->isInWindow(); }),
                    viewList_.end());
}

// ---- lifecycle

void QBiAppListController::awakeFromNib()
{
    kit::NotificationCenter& center = kit::NotificationCenter::defaultCenter();
    // Clears registrations from an earlier call, so that running this twice does not deliver each
    // notification twice.
    center.removeObserver(this);
    // The same member is both the switch and the document to show. In this mode the list side is
    // locked away, so no view is added and no stored width is applied.
    if (loadingDocumentEditorOnly_) {
        if (windowSplitter_)
            windowSplitter_->lockSplitToRight();
        setDocumentFocus(loadingDocumentEditorOnly_);
    } else {
        addView(outlineView_);
        // Written by storeSplitState as a whole number such as "212". An empty string means
        // nothing was stored, and the splitter keeps its own starting width.
        const QString width = kit::Defaults::standard()->stringForKey(kDesignListWidthKey);
        if (!width.isEmpty() && windowSplitter_)
            windowSplitter_->setInitialLeftWidth(width.toFloat());
    }
    if (windowSplitter_)
        windowSplitter_->setMaxLeftRightProportion(0.3f);
    center.addObserver(
        this, [this](const kit::Notification&) { windowWillOpen(); },
        QBiAppDocumentController::kWindowWillOpenNotification);
    if (outlineView_) {
        center.addObserver(
            this, [this](const kit::Notification& n) { outlineViewItemDidExpand(n); },
            QString::fromLatin1(kit::OutlineViewItemDidExpandNotification), outlineView_);
        center.addObserver(
            this, [this](const kit::Notification& n) { outlineViewItemDidCollapse(n); },
            QString::fromLatin1(kit::OutlineViewItemDidCollapseNotification), outlineView_);
    }
}

void QBiAppListController::windowWillOpen()
{
    // Set before the early returns below, because setDocumentFocus does nothing while the flag is
    // false, even when there is no list view or a row is already selected.
    windowHasOpened_ = true;
    if (!outlineView_ || outlineView_->selectedRow() >= 0)
        return;
    const int rows = outlineView_->numberOfRows();
    const qint64 stored = kit::Defaults::standard()->integerForKey(kSelectedDesignKey);
    if (rows <= 0 || stored < 0)
        return;
    // The list may have become shorter since the row was stored: a stored 9 with 4 rows selects
    // min(9, 3) = 3, the last row.
    outlineView_->selectRow(int(std::min<qint64>(stored, rows - 1)), false);
}

void QBiAppListController::storeSplitState()
{
    if (!windowSplitter_)
        return;
    if (windowSplitter_->subviews().empty())
        return;
    // A width below 1 comes from a collapsed pane and is not stored, so the last usable width
    // survives. The fraction is cut off: 212.7 is stored as "212".
    const float width = windowSplitter_->paneFrame(0).size.width;
    if (width >= 1.0f)
        kit::Defaults::standard()->setObject(QString::number(int(width)), kDesignListWidthKey);
}

QBFactoryFunctionViewInterface* QBiAppListController::factoryFunctionView()
{
    // Looked up each time: a kept pointer would outlive a closed window.
    return QBFactoryFunctionViewInterface::factoryFunctionView();
}

QBTemplateViewInterface* QBiAppListController::templateView()
{
    return QBTemplateViewInterface::templateView();
}

// ---- tree queries

QBiAppItemList* QBiAppListController::subListForItem(const QBiAppItem& item)
{
    if (!item)
        return nullptr;
    // The const_cast is sound because the list belongs to this non-const controller or to a folder
    // held in its tree. The pointer refers to the live list, so changes through it change the
    // tree.
    const TreePlace* place = placeOf(item.identity());
    return place ? const_cast<QBiAppItemList*>(listOfPlace(*place)) : nullptr;
}

bool QBiAppListController::isItemInDocList(const QBiAppItem& item)
{
    return subListForItem(item) != nullptr;
}

// Tells two cases apart: no value means the item is not in the tree, and an empty chain means it
// stands at the top level.
std::optional<std::vector<QBiAppFolderPtr>> QBiAppListController::nodePathToItem(const QBiAppItem& item)
{
    const TreePlace* place = item ? placeOf(item.identity()) : nullptr;
    if (!place)
        return std::nullopt;
    std::vector<QBiAppFolderPtr> chain;
    // Climbs from the item to the top and turns the chain round afterwards, so the result runs
    // outermost first. Only the parent's identity is carried from step to step, since placeOf may
    // rebuild the index and so invalidate pointers into it.
    for (kit::OutlineItem parent = place->parent; parent;) {
        const TreePlace* around = placeOf(parent);
        if (!around)
            return std::nullopt;
        chain.push_back(around->item.folder());
        parent = around->parent;
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// Names the folders around the item but not the item itself; no value again means it is outside
// the tree.
std::optional<QStringList> QBiAppListController::pathToItem(const QBiAppItem& item)
{
    const auto chain = nodePathToItem(item);
    if (!chain)
        return std::nullopt;
    QStringList names;
    for (const QBiAppFolderPtr& folder : *chain)
        names.append(folder->folderName());
    return names;
}

// Null stands both for a top-level item and for one outside the tree; use isItemInDocList where
// the difference matters.
QBiAppFolderPtr QBiAppListController::parentOfItem(const QBiAppItem& item)
{
    const auto chain = nodePathToItem(item);
    return chain && !chain->empty() ? chain->back() : nullptr;
}

// For a folder the path includes the folder itself, for a design it ends at the folder around it.
// With folder "B" in "A", both "B" and a design inside it give "A/B". An empty result means a
// top-level design or an item outside the tree.
QString QBiAppListController::folderPathOfItem(const QBiAppItem& item)
{
    const auto names = pathToItem(item);
    if (!names)
        return {};
    QStringList all = *names;
    if (item.isFolder())
        all.append(item.folder()->folderName());
    return all.join(kSeparator);
}

// Looks at the direct entries only and skips designs, so a design of the same name is not mistaken
// for a folder.
QBiAppFolderPtr QBiAppListController::findSubFolderNamed(const QString& name, const QBiAppItemList& list)
{
    for (const QBiAppItem& entry : list)
        if (entry.isFolder() && kit::Paths::namesEqual(entry.folder()->folderName(), name))
            return entry.folder();
    return nullptr;
}

// Returns as much of the path as exists. For "A/B/C" where "A" holds no "B", the miss is logged
// and the chain is just "A". Empty components are skipped, so "A//B" means the same as "A/B".
std::vector<QBiAppFolderPtr> QBiAppListController::nodesForPath(const QString& path)
{
    std::vector<QBiAppFolderPtr> chain;
    if (path.isEmpty())
        return chain;
    QBiAppItemList* list = &documentList_;
    for (const QString& component : path.split(kSeparator, Qt::SkipEmptyParts)) {
        QBiAppFolderPtr folder = findSubFolderNamed(component, *list);
        if (!folder) {
            kit::log(kMissingPathLog.arg(path, component));
            break;
        }
        chain.push_back(folder);
        list = &folder->folderDocs();
    }
    return chain;
}

// Falls back to the deepest existing folder, or to the top-level list when not even the first
// component is found. Callers that need an exact match use nodeForPath.
QBiAppItemList& QBiAppListController::subListForPath(const QString& path)
{
    const std::vector<QBiAppFolderPtr> chain = nodesForPath(path);
    return chain.empty() ? documentList_ : chain.back()->folderDocs();
}

QBiAppFolderPtr QBiAppListController::nodeForPath(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    const std::vector<QBiAppFolderPtr> chain = nodesForPath(path);
    // Demands one folder for each component: "A/B/C" has depth 3, so a chain that broke off after
    // "A" gives null instead of the wrong folder.
    const int depth = int(path.split(kSeparator, Qt::SkipEmptyParts).size());
    if (chain.empty() || int(chain.size()) != depth)
        return nullptr;
    return chain.back();
}

std::vector<QBiAppDocumentPtr> QBiAppListController::listAllDocuments() const
{
    std::vector<QBiAppDocumentPtr> all;
    collectDocuments(documentList_, &all);
    return all;
}

QString QBiAppListController::computedFilenameWithName(const QString& folderPath)
{
    // Only names the validator accepts become directories, so a path can
    // never lead outside "My Folders".
    const QStringList parts = folderPath.split(kSeparator);
    // One refused component makes the whole result empty. Callers must test for that before they
    // use the path; "A/B" passes and becomes "My Folders/A/B" under the base folder.
    for (const QString& part : parts)
        if (!kit::Paths::isValidName(part))
            return {};
    return baseFolder() + kSeparator + kMyFoldersFolder + kSeparator + folderPath;
}

// Turns the plain address that a view holds into an item that shares ownership. The address serves
// as a look-up key and is not dereferenced, so one that is no longer in the tree yields an empty
// item.
QBiAppItem QBiAppListController::itemForIdentity(kit::OutlineItem identity) const
{
    if (!identity)
        return {};
    const TreePlace* place = placeOf(identity);
    return place ? place->item : QBiAppItem();
}

// ---- the identity index

const QBiAppItemList* QBiAppListController::listOfPlace(const TreePlace& place) const
{
    // A null parent means the top level. If the parent has left the index or is not a folder,
    // there is no list and the place counts as stale.
    if (!place.parent)
        return &documentList_;
    const auto around = places_.find(place.parent);
    return around == places_.end() || !around->second.item.isFolder() ? nullptr
                                                                       : &around->second.item.folder()->folderDocs();
}

bool QBiAppListController::placeHolds(const TreePlace& place, int depth) const
{
    // A folder cannot hold itself, so a chain longer than the index is a
    // stale one.
    if (depth > int(places_.size()))
        return false;
    const QBiAppItemList* list = listOfPlace(place);
    // The recorded index has to hold the same entry still. After the entry at index 2 is erased,
    // the one recorded at 3 fails this test, because its slot now holds its successor or lies past
    // the end.
    if (!list || place.index >= list->size() || (*list)[place.index].identity() != place.item.identity())
        return false;
    if (!place.parent)
        return true;
    // A right slot in the folder's own list is not enough: the folder may itself have been taken
    // out, so the check climbs until it reaches the top level.
    const auto around = places_.find(place.parent);
    return around != places_.end() && placeHolds(around->second, depth + 1);
}

void QBiAppListController::rebuildPlaces() const
{
    // Invalidates every pointer that placeOf has returned. Each recorded place keeps a shared
    // reference to its entry, so while a record stands, the address used as its key cannot pass to
    // a new object.
    places_.clear();
    std::function<void(const QBiAppItemList&, kit::OutlineItem)> walk = [&](const QBiAppItemList& list,
                                                                            kit::OutlineItem parent) {
        for (size_t i = 0; i < list.size(); ++i) {
            const QBiAppItem& entry = list[i];
            // The first place of an item listed twice is the one the
            // depth-first search found.
            if (!places_.try_emplace(entry.identity(), TreePlace{entry, parent, i}).second)
                continue;
            if (entry.isFolder())
                walk(entry.folder()->folderDocs(), entry.identity());
        }
    };
    walk(documentList_, nullptr);
    placesComplete_ = true;
}

// The returned pointer is valid until the index is next rebuilt or the record is replaced, so read
// what you need from it before you change the tree or look up something else.
const QBiAppListController::TreePlace* QBiAppListController::placeOf(kit::OutlineItem identity) const
{
    if (!identity)
        return nullptr;
    auto found = places_.find(identity);
    if (found != places_.end() && placeHolds(found->second, 0))
        return &found->second;
    // Missing from a complete index means not in the tree, which spares a walk for each failed
    // look-up. This relies on insertions being reported through notePlaced or the index being
    // marked incomplete; an entry slipped into a folder's list without either would not be found.
    if (found == places_.end() && placesComplete_)
        return nullptr;
    rebuildPlaces();
    found = places_.find(identity);
    return found == places_.end() ? nullptr : &found->second;
}

// Call it right after the entry was appended, with its final index. An old record of an item that
// comes back is overwritten. Entries that shift because of other changes are not updated here;
// placeHolds notices them later.
void QBiAppListController::notePlaced(const QBiAppItem& item, const QBiAppFolderPtr& parent, size_t index)
{
    // Kept in step only while the index is complete; otherwise the next
    // look-up rebuilds it.
    if (placesComplete_)
        places_.insert_or_assign(item.identity(), TreePlace{item, parent ? parent.get() : nullptr, index});
}

// ---- names

bool QBiAppListController::isValidItemName(const QString& name, bool folder)
{
    if (!kit::Paths::isValidName(name))
        return false;
    // The limit counts what the user typed, whichever form the name has now.
    if (name.normalized(QString::NormalizationForm_C).size() > kMaxNameLength)
        return false;
    // Compared without regard to case, so "Old.QMKD" is refused for a folder, whose directory
    // would otherwise carry the extension of a design package.
    if (folder)
        return !name.endsWith(kDesignExtension, Qt::CaseInsensitive);
    // The package's own file name must be storable too.
    return kit::Paths::isValidName(name + kDesignExtension);
}

// The localized names of the two pseudo-documents, each as translated and in canonical form, so
// they follow the language in use.
QStringList QBiAppListController::reservedNames()
{
    const QString templateMode = QBLocalizedString(kTemplateModeKey);
    const QString factory = QBLocalizedString(kFactoryKey);
    return {templateMode, kit::Paths::canonicalName(templateMode), factory, kit::Paths::canonicalName(factory)};
}

bool QBiAppListController::isReservedName(const QString& name)
{
    const QStringList reserved = reservedNames();
    return std::any_of(reserved.begin(), reserved.end(),
                       [&name](const QString& r) { return kit::Paths::namesEqual(r, name); });
}

// Brings names to one form for counting: "Disc" and "DISC" share a key. Every access to
// takenNames_ has to use it, or counts and look-ups drift apart.
QString QBiAppListController::nameKey(const QString& name)
{
    return kit::Paths::canonicalName(name).toCaseFolded();
}

void QBiAppListController::noteNameTaken(const QString& name)
{
    // Expects the full path, such as "A/Disc". Outside a library load the tree itself is searched,
    // so there is nothing to count.
    if (loadingLibrary_)
        ++takenNames_[nameKey(name)];
}

void QBiAppListController::beginLoadingLibrary()
{
    loadingLibrary_ = true;
    // Starts from the tree as it stands, so entries present before the load also block their
    // names. Counts are kept instead of a plain set so that isNameAlreadyUsed can subtract the one
    // design it is told to ignore.
    takenNames_.clear();
    std::function<void(const QBiAppItemList&, const QString&)> walk = [&](const QBiAppItemList& list,
                                                                          const QString& prefix) {
        for (const QBiAppItem& entry : list) {
            if (entry.isDesign()) {
                ++takenNames_[nameKey(entry.document()->name())];
            } else if (entry.isFolder()) {
                // A design's name already holds its full path, while a folder knows only its own
                // name; the prefix supplies the rest, so "B" inside "A" is counted as "A/B".
                const QString path = joinPath(prefix, entry.folder()->folderName());
                ++takenNames_[nameKey(path)];
                walk(entry.folder()->folderDocs(), path);
            }
        }
    };
    walk(documentList_, QString());
}

void QBiAppListController::endLoadingLibrary()
{
    if (!loadingLibrary_)
        return;
    // Cleared before the views are filled, so that whatever they trigger finds normal behaviour
    // again: names are checked against the tree and refreshViews is no longer held back.
    loadingLibrary_ = false;
    takenNames_.clear();
    pruneViews();
    std::vector<QBiAppFolderPtr> open;
    std::function<void(const QBiAppItemList&)> openFolders = [&](const QBiAppItemList& list) {
        for (const QBiAppItem& entry : list)
            if (entry.isFolder()) {
                // The folder is recorded before its sub-folders, so the expansion below opens a
                // parent ahead of its children. Open folders inside closed ones are recorded too.
                if (entry.folder()->isOpen())
                    open.push_back(entry.folder());
                openFolders(entry.folder()->folderDocs());
            }
    };
    openFolders(documentList_);
    for (kit::OutlineViewInterface* view : viewList_) {
        view->reloadData();
        for (const QBiAppFolderPtr& folder : open)
            if (!view->isItemExpanded(folder.get()))
                view->expandItem(folder.get());
        view->setNeedsDisplay();
    }
}

// Expects a full path and compares it with designs and folders alike, so a design "A/B" clashes
// with a folder "B" inside "A". Pass the design being named as the one to ignore, or it would
// clash with itself.
bool QBiAppListController::isNameAlreadyUsed(const QString& name, const QBiAppDocument* ignoring) const
{
    if (loadingLibrary_) {
        // A name not yet counted gives 0. If the ignored design stands in the tree under this
        // name, one use is its own: a count of 1 leaves 0 and the name is free, a count of 2
        // leaves 1 and it is taken.
        const int taken = takenNames_.value(nameKey(name));
        const bool ignoredHasIt = ignoring && taken > 0 && !ignoring->name().isEmpty()
                                  && nameKey(ignoring->name()) == nameKey(name)
                                  && placeOf(static_cast<kit::OutlineItem>(ignoring)) != nullptr;
        return taken - (ignoredHasIt ? 1 : 0) > 0;
    }
    std::function<bool(const QBiAppItemList&, const QString&)> walk = [&](const QBiAppItemList& list,
                                                                          const QString& prefix) {
        for (const QBiAppItem& entry : list) {
            if (entry.isDesign()) {
                if (entry.document().get() != ignoring && kit::Paths::namesEqual(entry.document()->name(), name))
                    return true;
            } else if (entry.isFolder()) {
                const QString path = joinPath(prefix, entry.folder()->folderName());
                if (kit::Paths::namesEqual(path, name) || walk(entry.folder()->folderDocs(), path))
                    return true;
            }
        }
        return false;
    };
    return walk(documentList_, QString());
}

// Looks at siblings only, so the same folder name may occur under different parents. A design
// counts by its last component: "A/Disc" blocks a new folder "Disc" in "A".
bool QBiAppListController::isFolderNameAlreadyUsed(const QString& name, const QBiAppItemList& list)
{
    for (const QBiAppItem& entry : list)
        if ((entry.isFolder() || entry.isDesign()) && kit::Paths::namesEqual(entry.ownName(), name))
            return true;
    return false;
}

// Answers whether the item may stand under the parent, where null means the top level. An entry
// already in that list passes before its name is looked at. Otherwise a design is checked by its
// full path and a folder against its new siblings; whether the name is well formed is not tested
// here.
bool QBiAppListController::isItem(const QBiAppItem& item, const QBiAppFolderPtr& parent)
{
    if (!item || isFactoryOrTemplateItem(item))
        return false;
    const QBiAppItemList& list = parent ? parent->folderDocs() : documentList_;
    if (std::find(list.begin(), list.end(), item) != list.end())
        return true;
    const QString name = item.ownName();
    if (isReservedName(name))
        return false;
    if (item.isDesign())
        return !isNameAlreadyUsed(joinPath(parent ? folderPathOfItem(parent) : QString(), name),
                                  item.document().get());
    return !isFolderNameAlreadyUsed(name, list);
}

// The variant for a name without an item. It applies the rules for design names and, unlike
// isItem, also checks that the name is well formed.
bool QBiAppListController::isItemWithName(const QString& name, const QBiAppFolderPtr& parent)
{
    const QBiAppItemList& list = parent ? parent->folderDocs() : documentList_;
    return isValidItemName(name, false) && !isReservedName(name) && !isFolderNameAlreadyUsed(name, list);
}

QString QBiAppListController::computeUntitledFolderNameFromBaseOrNil(const QString& base)
{
    // Counted up on every call and shared by all folders, so a repeated call gives a new name:
    // with the counter at 4, the base "Music" gives "Music5". Numbers are not reused when a name
    // is rejected.
    ++gUntitledCount;
    return (base.isEmpty() ? QBLocalizedString(kUntitledFolderKey) : base) + QString::number(gUntitledCount);
}

// ---- removed items and the holding folder

namespace {
// How long the run's end waits for the last list write before it deletes
// what that list no longer names; within a logout's deadline.
constexpr int kPurgeWaitMs = 4000;
} // namespace

QString QBiAppListController::holdingFolder()
{
    return baseFolder() + kSeparator + kHoldingFolderName;
}

void QBiAppListController::noteRemoved(const QBiAppItem& item, const QString& path)
{
    // An item removed again keeps its single record. The path is renewed and savedOut cleared,
    // because the list must be written without it once more before its files may be deleted.
    for (Removed& r : removed_)
        if (r.item == item) {
            r.path = path;
            r.savedOut = false;
            return;
        }
    removed_.push_back({item, path, {}, false});
}

bool QBiAppListController::holdRemoved(Removed& r)
{
    // Only a removed item that still lies at its old place qualifies. False means that nothing was
    // moved and the record is unchanged.
    if (!r.heldPath.isEmpty() || r.path.isEmpty() || isItemInDocList(r.item))
        return false;
    if (!insideBase(r.path) || !isRealDirectory(r.path))
        return false;
    // A save of the design still on its way would write into the package
    // after it moved.
    if (!QBDesignDocument::settlePendingSave(r.path))
        return false;
    kit::FileManager& fm = kit::FileManager::defaultManager();
    // Every item gets a slot of its own, so two packages called "Disc.qmkd" can lie in slots 1 and
    // 2 side by side. The count restarts with the process, hence the loop past slots that already
    // exist.
    static int serial = 0;
    QString slot;
    do
        slot = holdingFolder() + kSeparator + QString::number(++serial);
    while (existsNoFollow(slot));
    if (!fm.createDirectoryAtPath(slot, true, 0700))
        return false;
    const QString held = slot + kSeparator + QFileInfo(r.path).fileName();
    // Does not overwrite. If the move fails, the held path stays empty and the item still counts
    // as lying at its old place.
    if (!fm.renameNoReplace(r.path, held)) {
        kit::log(QStringLiteral("Could not set aside the removed item %1").arg(r.path));
        return false;
    }
    r.heldPath = held;
    return true;
}

void QBiAppListController::holdRemovedItemsAt(const QString& path)
{
    // Matches the exact path only. The outcome is not reported, so a caller that needs the place
    // free has to look at the disk again.
    for (Removed& r : removed_)
        if (r.path == path)
            (void)holdRemoved(r);
}

void QBiAppListController::holdRemovedItems(const QStringList& keep)
{
    // Paths that items of the tree use now are never taken away.
    QStringList inUse = keep;
    for (const QBiAppDocumentPtr& d : listAllDocuments())
        inUse.append(d->computedFilename());
    // Folders are listed as well as designs, since an empty folder's directory is in use without
    // any package inside it.
    std::function<void(const QBiAppItemList&, const QString&)> folders = [&](const QBiAppItemList& list,
                                                                             const QString& prefix) {
        for (const QBiAppItem& entry : list)
            if (entry.isFolder()) {
                const QString path = joinPath(prefix, entry.folder()->folderName());
                inUse.append(computedFilenameWithName(path));
                folders(entry.folder()->folderDocs(), path);
            }
    };
    folders(documentList_, QString());
    auto clashes = [&inUse](const QString& path) {
        return std::any_of(inUse.begin(), inUse.end(), [&path](const QString& used) {
            // A removed directory also clashes when something in use lies below it: "A" stays
            // while "A/Disc.qmkd" belongs to the tree. The added separator keeps "AB" from
            // counting as being inside "A".
            return !used.isEmpty() && (used == path || used.startsWith(path + kSeparator));
        });
    };
    for (Removed& r : removed_)
        if (!clashes(r.path))
            (void)holdRemoved(r);
}

// Call it once a list without the removed items has been written. The mark is what allows
// purgeRemovedItems to delete their files; items back in the tree do not get it.
void QBiAppListController::removedItemsSavedOut()
{
    for (Removed& r : removed_)
        if (!isItemInDocList(r.item))
            r.savedOut = true;
}

// A snapshot to take when a list is put together for writing, and to hand to removedItemsSavedOut
// once that list is written.
std::vector<QBiAppItem> QBiAppListController::removedItemsOutOfTree()
{
    std::vector<QBiAppItem> out;
    for (const Removed& r : removed_)
        if (!isItemInDocList(r.item))
            out.push_back(r.item);
    return out;
}

void QBiAppListController::removedItemsSavedOut(const std::vector<QBiAppItem>& those)
{
    // Marks only items from the snapshot, so one removed after it was taken keeps its files: the
    // list just written may still name it. Items that returned to the tree in the meantime are
    // passed over.
    for (Removed& r : removed_)
        if (std::find(those.begin(), those.end(), r.item) != those.end() && !isItemInDocList(r.item))
            r.savedOut = true;
}

void QBiAppListController::purgeRemovedItemsOnceWritten()
{
    kit::WriteQueue& queue = kit::WriteQueue::files();
    // With an idle queue there is nothing to wait for, and without a turning event loop the
    // completion might not be delivered, so both cases purge at once.
    if (queue.idle() || !kit::Workers::eventLoopTurns()) {
        purgeRemovedItems();
        return;
    }
    // A mark behind the list's write: its completion comes after the list's.
    queue.enqueue({QString(), [] { return kit::FileResult(); }, {}, false, [](const kit::FileResult&) {
                       // The controller is looked up when the completion runs instead of being
                       // captured, because it may be gone by then.
                       if (QBiAppListController* list = QBiAppListController::listController())
                           list->purgeRemovedItems();
                   }});
}

void QBiAppListController::purgeRemovedItems()
{
    // The list written last is still on its way: what it no longer names is
    // known once it is on the disk.
    (void)QBDesignDocument::finishPendingSaves(kPurgeWaitMs);
    kit::FileManager& fm = kit::FileManager::defaultManager();
    for (const Removed& r : removed_) {
        // The list on disk may still name it: the next start finds it.
        if (isItemInDocList(r.item) || !r.savedOut)
            continue;
        // A set-aside item is deleted from its slot, any other from its original place, and only
        // the latter needs the check for a new user of the path.
        const QString path = r.heldPath.isEmpty() ? r.path : r.heldPath;
        if (path.isEmpty() || !insideBase(path) || !existsNoFollow(path))
            continue;
        if (r.heldPath.isEmpty()) {
            // Still at its place: only when nothing of the tree took it over.
            bool used = false;
            // Counts a design at the path itself and designs below it, since a removed folder's
            // directory may since have received packages of the present tree.
            for (const QBiAppDocumentPtr& d : listAllDocuments())
                used = used || d->computedFilename() == path || d->computedFilename().startsWith(path + kSeparator);
            if (used)
                continue;
        }
        (void)fm.removeFileAtPath(path);
        // Its numbered slot in the holding folder, now empty.
        if (!r.heldPath.isEmpty())
            (void)QDir().rmdir(QFileInfo(r.heldPath).path());
    }
    // Forgets the skipped items as well: their files stay on disk, but no later purge in this run
    // will touch them.
    removed_.clear();
    const QString holding = holdingFolder();
    // rmdir removes only an empty directory, so a holding folder in which something remains is
    // left alone.
    if (isRealDirectory(holding) && insideBase(holding))
        (void)QDir().rmdir(holding);
}

// ---- changing the tree

void QBiAppListController::refreshViews(const QBiAppItem& item, const QString& folderPath, bool select, bool edit)
{
    // A library being read is shown once, when it is whole.
    if (loadingLibrary_)
        return;
    // Runs backwards because views that left their window are erased on the way; going forwards,
    // an erase would make the loop skip the next view. The other loops over the views do the same.
    for (int i = int(viewList_.size()) - 1; i >= 0; --i) {
        kit::OutlineViewInterface* view = viewList_[size_t(i)];
        if (!view->isInWindow()) {
            viewList_.erase(viewList_.begin() + i);
            continue;
        }
        // An entry inside a closed folder has no row, so the folders on the way are opened first,
        // from the outside in.
        if (select && !folderPath.isEmpty())
            for (const QBiAppFolderPtr& folder : nodesForPath(folderPath))
                if (!view->isItemExpanded(folder.get()))
                    view->expandItem(folder.get());
        view->reloadData();
        view->setNeedsDisplay();
        if (select) {
            // A negative row means the view does not show the entry; editing starts only on a row
            // that exists.
            const int row = view->rowForItem(item.identity());
            view->selectRow(row, false);
            if (edit && row >= 0)
                view->editColumn(0, row, true);
        }
    }
}

// Finds the target list, appends the design, settles a free name, brings its files to the matching
// place and refreshes the views. Returns false for null, for a design already in the tree, and
// when the files kept since its removal cannot be brought back; in that last case the tree and the
// removal record are put back as they were.
bool QBiAppListController::addDocument(const QBiAppDocumentPtr& document, const QString& name, bool select,
                                       bool edit)
{
    if (!document || isItemInDocList(document))
        return false;
    QBiAppItemList* target = &documentList_;
    QBiAppFolderPtr targetFolder;
    QString targetPath;
    QString ownName;
    if (!name.isEmpty()) {
        // A folder part that names no folder lands the design in the deepest
        // folder that does exist, and its name says so.
        const std::vector<QBiAppFolderPtr> chain = nodesForPath(folderPart(name));
        QStringList names;
        for (const QBiAppFolderPtr& folder : chain)
            names.append(folder->folderName());
        // Built from the folders found, not from the requested text: "A/X/Disc" with no "X" in "A"
        // goes into "A" under the name "A/Disc".
        targetPath = names.join(kSeparator);
        target = chain.empty() ? &documentList_ : &chain.back()->folderDocs();
        targetFolder = chain.empty() ? nullptr : chain.back();
        ownName = lastComponent(name);
    } else if (select && outlineView_ && outlineView_->selectedRow() > 0) {
        // Without a given name, a selected folder takes the design under an untitled name. With a
        // design selected it stays at the top level.
        const QBiAppItem selected = itemForIdentity(outlineView_->itemAtRow(outlineView_->selectedRow()));
        if (selected.isFolder()) {
            target = &selected.folder()->folderDocs();
            targetFolder = selected.folder();
            targetPath = folderPathOfItem(selected);
            ownName = untitledDesignName({});
        }
    }
    // The design joins the list before its name is settled, which is why the name checks below
    // pass it as the one to ignore.
    target->push_back(document);
    notePlaced(document, targetFolder, target->size() - 1);

    const QString requested = ownName.isEmpty() ? QString() : joinPath(targetPath, ownName);
    QString finalName;
    if (!requested.isEmpty() && isValidItemName(ownName, false) && !isNameAlreadyUsed(requested, document.get())) {
        finalName = requested;
    } else {
        // A usable name that is merely taken becomes the base for numbering, so "Disc" leads to
        // names built on "Disc". An invalid or missing one gives way to the plain untitled name.
        const QString base = isValidItemName(ownName, false) ? ownName : QString();
        do {
            // Adding the number can push a base near the length limit over it, so the candidate is
            // checked again and replaced by an untitled one if needed.
            QString candidate = untitledDesignName(base);
            if (!isValidItemName(candidate, false))
                candidate = untitledDesignName({});
            finalName = joinPath(targetPath, candidate);
        } while (isNameAlreadyUsed(finalName, document.get()));
    }
    finalName = kit::Paths::canonicalName(finalName);

    // A design that already has a package takes it along to its new place;
    // one that comes back after a save finds its files in the holding folder.
    const QString newPath = QBDesignDocument::computedFilenameWithName(finalName);
    QString heldPath;
    Removed before;
    auto removed = std::find_if(removed_.begin(), removed_.end(),
                                [&document](const Removed& r) { return r.item == QBiAppItem(document); });
    if (removed != removed_.end()) {
        // Copied before the record is erased, so that a failed return can restore it along with
        // the path of the kept files.
        before = *removed;
        heldPath = removed->heldPath;
        removed_.erase(removed);
    }
    // The package of another removed design at that place is set aside.
    holdRemovedItemsAt(newPath);
    kit::FileManager& fm = kit::FileManager::defaultManager();
    // Read before any renaming, while it still refers to the place where the package lies now.
    const QString oldPath = document->computedFilename();
    if (!heldPath.isEmpty()) {
        QString why;
        if (newPath.isEmpty() || !isRealDirectory(heldPath))
            why = QStringLiteral("its kept files are missing");
        else if (existsNoFollow(newPath))
            why = QStringLiteral("the place is taken");
        else {
            (void)fm.createDirectoryAtPath(QFileInfo(newPath).path(), true);
            if (const kit::FileResult moved = fm.renameNoReplace(heldPath, newPath); !moved)
                why = moved.message();
        }
        if (!why.isEmpty()) {
            // The files stay where they are kept and the design stays out
            // of the tree: a listed design without its package would come
            // back empty, and its files would go with the holding folder.
            kit::log(QStringLiteral("Could not bring back %1: %2").arg(newPath, why));
            target->erase(std::remove(target->begin(), target->end(), QBiAppItem(document)), target->end());
            treeChanged();
            removed_.push_back(before);
            showAlert(QBLocalizedString(kErrorAlertTitleKey), formatted(kRestoreFailedKey, document->name()));
            return false;
        }
        // Set only after the files have arrived. Until then the design keeps its earlier name,
        // which is also the one the failure alert shows.
        document->setName(finalName);
    } else if (!document->name().isEmpty() && document->name() != finalName && !oldPath.isEmpty()
               && isRealDirectory(oldPath)) {
        if (!document->renameDocument(finalName)) {
            kit::log(QStringLiteral("Could not move the design %1 to %2").arg(document->name(), finalName));
            document->setName(finalName);
        }
    } else {
        document->setName(finalName);
    }
    // Counts the final name while a library is being read, so the next design read with the same
    // name gets another one.
    noteNameTaken(document->name());
    refreshViews(document, targetPath, select, edit);
    return true;
}

QBiAppFolderPtr QBiAppListController::addFolderNamed(const QString& name, const QBiAppFolderPtr& parent, bool select,
                                                     bool edit)
{
    // A parent that is null or not in the tree means the top level. Only a parent in the tree has
    // a path from which the directory can be built.
    const bool inTree = parent && isItemInDocList(parent);
    QBiAppItemList& target = inTree ? parent->folderDocs() : documentList_;
    const QString parentPath = inTree ? folderPathOfItem(parent) : QString();
    QString finalName = kit::Paths::canonicalName(name);
    if (finalName.isEmpty() || !isValidItemName(finalName, true) || isFolderNameAlreadyUsed(finalName, target)) {
        // A valid name that is taken becomes the base, so "Music" turns into "Music" with a
        // number. If the number makes it invalid, the plain untitled name is used.
        const QString base = isValidItemName(finalName, true) ? finalName : QString();
        do {
            finalName = computeUntitledFolderNameFromBaseOrNil(base);
            if (!isValidItemName(finalName, true))
                finalName = computeUntitledFolderNameFromBaseOrNil({});
        } while (isFolderNameAlreadyUsed(finalName, target));
    }
    QBiAppFolderPtr folder = QBiAppFolder::folderWithName(finalName);
    target.push_back(folder);
    notePlaced(folder, inTree ? parent : nullptr, target.size() - 1);
    noteNameTaken(joinPath(parentPath, finalName));

    // Does not return: it logs the technical line and throws the localized text for the caller to
    // show. The checks below rely on that and need no else branches.
    auto fail = [&](const QString& line) {
        kit::log(line);
        throw QBFolderCreationError(QBLocalizedString(kErrorAlertTitleKey), formatted(kFolderCreationErrorKey, finalName));
    };
    kit::FileManager& fm = kit::FileManager::defaultManager();
    const QString myFolders = baseFolder() + kSeparator + kMyFoldersFolder;
    if (!isRealDirectory(myFolders)) {
        // Something other than a directory under this name cannot be replaced, so it counts as a
        // failure just like a failed creation.
        if (existsNoFollow(myFolders) || !fm.createDirectoryAtPath(myFolders, true))
            fail(kNoMyFoldersLog);
    }
    if (!isItemInDocList(folder))
        fail(kNewFolderMissingLog.arg(finalName));
    const QString directory = computedFilenameWithName(joinPath(parentPath, finalName));
    if (directory.isEmpty() || !insideBase(directory))
        fail(kNoFolderDirLog.arg(finalName));
    if (!existsNoFollow(directory)) {
        if (!fm.createDirectoryAtPath(directory, false))
            fail(kNoFolderDirLog.arg(finalName));
    } else if (!isRealDirectory(directory)) {
        fail(kFileAsFolderLog.arg(finalName));
    } else {
        // A directory that a removed folder left behind is set aside first,
        // so a new folder starts empty; others are adopted as they are.
        holdRemovedItemsAt(directory);
        // Setting aside may have moved the directory away, in which case a new one is made. If it
        // is still there, it is adopted with its contents.
        if (!existsNoFollow(directory) && !fm.createDirectoryAtPath(directory, false))
            fail(kNoFolderDirLog.arg(finalName));
    }
    refreshViews(folder, parentPath, select, edit);
    return folder;
}

// Returns the folder that held the design, or null if it stood at the top level or was not in the
// tree. Its files are not touched here; noteRemoved records where they lie.
QBiAppFolderPtr QBiAppListController::removeDocument(const QBiAppDocumentPtr& document, bool reselect)
{
    if (!document)
        return nullptr;
    // Set even if the design turns out not to be in the tree. markDocumentRecentlyUsed drops
    // designs with this mark from its list.
    document->setBeingDeleted(true);
    std::vector<QBiAppFolderPtr> chain;
    QBiAppItemList* list = findList(documentList_, document.get(), &chain);
    if (!list)
        return nullptr;
    const QString path = document->computedFilename();
    bool removed = false;
    // Has to run between deselecting the row and reloading the view, and just once however many
    // views there are. The call after the loop covers the case in which no view is left in a
    // window.
    auto removeFromList = [&] {
        if (removed)
            return;
        list->erase(std::find(list->begin(), list->end(), QBiAppItem(document)));
        treeChanged();
        removed = true;
    };
    for (int i = int(viewList_.size()) - 1; i >= 0; --i) {
        kit::OutlineViewInterface* view = viewList_[size_t(i)];
        if (!view->isInWindow()) {
            viewList_.erase(viewList_.begin() + i);
            continue;
        }
        // Asked before the design leaves the list, while the view still shows it; the row also
        // marks where the search for a new selection starts.
        const int row = view->rowForItem(document.get());
        if (row >= 0)
            view->deselectRow(row);
        removeFromList();
        view->reloadData();
        if (!reselect)
            continue;
        auto isDesignRow = [this, view](int r) { return itemForIdentity(view->itemAtRow(r)).isDesign(); };
        const int rows = view->numberOfRows();
        int chosen = -1;
        // Prefers the nearest design above, then goes down from the freed row. With row 3 removed
        // it tries 2, 1, 0 and then 3, where the next entry has moved up. Folders are passed over,
        // and if no design is shown nothing is selected.
        for (int r = row <= 0 ? 0 : row - 1; r >= 0 && r < rows && chosen < 0; --r)
            if (isDesignRow(r))
                chosen = r;
        for (int r = std::max(row, 0); chosen < 0 && r < rows; ++r)
            if (isDesignRow(r))
                chosen = r;
        if (chosen >= 0)
            view->selectRow(chosen, false);
    }
    removeFromList();
    noteRemoved(document, path);
    mruDocList_.erase(std::remove(mruDocList_.begin(), mruDocList_.end(), document), mruDocList_.end());
    return chain.empty() ? nullptr : chain.back();
}

QBiAppFolderPtr QBiAppListController::removeItem(const QBiAppItem& item, bool reloadViews)
{
    // For a design the flag decides about the new selection, and its views are reloaded either
    // way; for a folder it decides about the reload.
    if (item.isDesign())
        return removeDocument(item.document(), reloadViews);
    if (!item.isFolder())
        return nullptr;
    std::vector<QBiAppFolderPtr> chain;
    QBiAppItemList* list = findList(documentList_, item.identity(), &chain);
    if (!list)
        return nullptr;
    // The path has to be worked out from the chain while the folder is still listed; afterwards it
    // could no longer be found through the tree.
    QStringList names;
    for (const QBiAppFolderPtr& f : chain)
        names.append(f->folderName());
    const QString parentPath = names.join(kSeparator);
    const QString directory = computedFilenameWithName(joinPath(parentPath, item.folder()->folderName()));
    item.folder()->setObject(parentPath, kFolderPathBeforeRemoving);
    item.folder()->setObject(directory, kFileSysPathBeforeRemoving);
    list->erase(std::find(list->begin(), list->end(), item));
    treeChanged();
    pruneViews();
    if (reloadViews)
        for (kit::OutlineViewInterface* view : viewList_)
            view->reloadData();
    // One record stands for the folder and all it contains, since its designs and sub-folders
    // leave the tree inside it and their files lie below its directory.
    noteRemoved(item, directory);
    return chain.empty() ? nullptr : chain.back();
}

// ---- selection and focus

void QBiAppListController::selectItem(const QBiAppItem& item)
{
    for (int i = int(viewList_.size()) - 1; i >= 0; --i) {
        kit::OutlineViewInterface* view = viewList_[size_t(i)];
        if (!view->isInWindow()) {
            viewList_.erase(viewList_.begin() + i);
            continue;
        }
        int row = view->rowForItem(item.identity());
        // No row may just mean that a folder around the item is closed, so the chain is opened
        // from the outside in and the row asked for again. An item outside the tree has no chain
        // and leaves the selection as it is.
        if (row < 0) {
            bool expanded = false;
            if (const auto chain = nodePathToItem(item))
                for (const QBiAppFolderPtr& folder : *chain)
                    if (!view->isItemExpanded(folder.get())) {
                        view->expandItem(folder.get());
                        expanded = true;
                    }
            if (expanded) {
                view->setNeedsDisplay();
                row = view->rowForItem(item.identity());
            }
        }
        if (row >= 0)
            view->selectRow(row, false);
    }
}

QBiAppItem QBiAppListController::selectedItem() const
{
    if (!outlineView_)
        return {};
    return itemForIdentity(outlineView_->itemAtRow(outlineView_->selectedRow()));
}

QBiAppDocumentPtr QBiAppListController::selectedDocument() const
{
    // Null for an empty list, for no selection and for a selected folder, whose item holds no
    // document.
    if (documentList_.empty())
        return nullptr;
    return selectedItem().document();
}

// Gives the folder in which something new would go. With "B" inside "A" selected, it is "B" if the
// selection itself may count, otherwise "A". Null means the top level or no selection.
QBiAppFolderPtr QBiAppListController::parentItemOfSelection(bool includeSelf)
{
    const QBiAppItem selected = selectedItem();
    if (!selected)
        return nullptr;
    if (selected.isFolder() && includeSelf)
        return selected.folder();
    return parentOfItem(selected);
}

void QBiAppListController::expandFolder(const QBiAppFolderPtr& folder)
{
    if (!folder)
        return;
    // The flag is kept even without a view, so a library loaded and saved
    // without a window keeps its open folders.
    folder->setIsOpen(true);
    // A library being read expands its open folders when it is shown.
    if (outlineView_ && !loadingLibrary_)
        outlineView_->expandItem(folder.get());
}

bool QBiAppListController::isPseudoDocument(const QBiAppDocument* document)
{
    if (!document)
        return false;
    QBFactoryFunctionViewInterface* factory = factoryFunctionView();
    QBTemplateViewInterface* templ = templateView();
    // Compared by address, so a design that merely shares the name is not taken for a
    // pseudo-document. Either view may be absent.
    return (factory && factory->factoryDocument().get() == document)
           || (templ && templ->instantiatedDesign().get() == document);
}

std::vector<QBiAppDocumentPtr> QBiAppListController::designsOnPrintSheet()
{
    std::vector<QBiAppDocumentPtr> designs;
    WFPrintControllerInterface* controller = WFPrintControllerInterface::printController();
    WFPrintPaperViewInterface* sheet = controller ? controller->printPaperView() : nullptr;
    if (!sheet)
        return designs;
    // A design placed on several labels is reported once, and empty slots are skipped. Without a
    // controller or sheet the result is empty.
    for (const auto& slot : sheet->printLabelViews()) {
        QBiAppDocumentPtr design = slot ? slot->designDocument() : nullptr;
        if (design && std::find(designs.begin(), designs.end(), design) == designs.end())
            designs.push_back(design);
    }
    return designs;
}

void QBiAppListController::setDocumentFocus(const QBiAppDocumentPtr& document)
{
    // Requests before the window opens are dropped, not remembered. A null document is accepted
    // afterwards and passed on to the hosts.
    if (!windowHasOpened_)
        return;
    if (QBiAppDocumentController* controller = QBiAppDocumentController::shared())
        controller->selectDocument(document);
    auto* host = QBShellServices::mainWindowObjectWithTag<QBiAppDocumentViewInterface>(kQBDocumentHostTag);
    // The element is chosen before the host receives the document, so the host finds the right one
    // current from the start. Its preferred type is used, or the disc when it names none.
    if (auto* design = dynamic_cast<QBDesignDocument*>(document.get())) {
        QString preferred = host ? host->preferredElementType() : QString();
        if (preferred.isEmpty())
            preferred = QBLabelSpec::disc();
        if (!design->nthDesignElementNamed(preferred, 0) && design->currentDesignElement()) {
            // The design has no label of that kind: it keeps its own.
        } else if (design->currentDesignElementName() != preferred) {
            design->setCurrentNthDesignElementNamed(preferred, 0);
        }
    }
    if (host)
        host->setDocument(document);
    if (auto* holder = QBShellServices::mainWindowObjectWithTag<QBiAppDocumentViewInterface>(kQBFunctionHolderTag))
        holder->setDocument(document);
    if (document)
        markDocumentRecentlyUsed(document);
}

// Keeps the most recently used designs in front and unloads older ones beyond kRecentlyUsedKept,
// unless something still needs them.
void QBiAppListController::markDocumentRecentlyUsed(const QBiAppDocumentPtr& document)
{
    if (!document)
        return;
    mruDocList_.erase(std::remove_if(mruDocList_.begin(), mruDocList_.end(),
                                     [](const QBiAppDocumentPtr& d) { return d->beingDeleted(); }),
                      mruDocList_.end());
    auto it = std::find(mruDocList_.begin(), mruDocList_.end(), document);
    // Noted before the list changes, because the erase below invalidates the iterator and the last
    // step still needs the answer.
    const bool inList = it != mruDocList_.end();
    if (inList && it != mruDocList_.begin()) {
        mruDocList_.erase(it);
        mruDocList_.insert(mruDocList_.begin(), document);
    }
    if (int(mruDocList_.size()) > kRecentlyUsedKept) {
        const std::vector<QBiAppDocumentPtr> onSheet = designsOnPrintSheet();
        auto* host = QBShellServices::mainWindowObjectWithTag<QBiAppDocumentViewInterface>(kQBDocumentHostTag);
        const QBiAppDocumentPtr shown = host ? host->document() : nullptr;
        // Starts at the oldest end and stops at the limit, so the most recent entries are not
        // considered. Designs that are edited, on the print sheet or on show are skipped, which
        // can leave the list longer than the limit.
        for (int i = int(mruDocList_.size()) - 1; i >= kRecentlyUsedKept; --i) {
            // A copy, not a reference: erasing the entry may drop the last other owner, and the
            // design must survive until it has been unloaded.
            const QBiAppDocumentPtr d = mruDocList_[size_t(i)];
            // The focused design and the pseudo-documents are never unloaded:
            // their windows and panels show them.
            if (d->isDocumentEdited() || std::find(onSheet.begin(), onSheet.end(), d) != onSheet.end()
                || d == document || d == shown || isPseudoDocument(d.get()))
                continue;
            mruDocList_.erase(mruDocList_.begin() + i);
            d->unloadIfLoaded();
        }
    }
    // A new design is inserted after the trimming, so the list may stand one above the limit until
    // the next call.
    if (!inList)
        mruDocList_.insert(mruDocList_.begin(), document);
}

// ---- the source list's data

kit::OutlineItem QBiAppListController::child(int index, kit::OutlineItem item)
{
    // A null item asks for the top level. A design, an unknown item or an index out of range gives
    // null instead of an entry.
    const QBiAppItemList* list = &documentList_;
    if (item) {
        const QBiAppItem parent = itemForIdentity(item);
        if (!parent.isFolder())
            return nullptr;
        list = &parent.folder()->folderDocs();
    }
    if (index < 0 || index >= int(list->size()))
        return nullptr;
    return (*list)[size_t(index)].identity();
}

bool QBiAppListController::isItemExpandable(kit::OutlineItem item)
{
    return itemForIdentity(item).isFolder();
}

int QBiAppListController::numberOfChildrenOfItem(kit::OutlineItem item)
{
    // Has to agree with child, which serves the indexes from 0 up to this count. Designs and
    // unknown items have no children.
    if (!item)
        return int(documentList_.size());
    const QBiAppItem entry = itemForIdentity(item);
    return entry.isFolder() ? int(entry.folder()->folderDocs().size()) : 0;
}

QVariant QBiAppListController::objectValueForItem(kit::OutlineItem item)
{
    const QBiAppItem entry = itemForIdentity(item);
    if (!entry)
        return {};
    return entry.ownName();
}

// Takes over a name edited in the list. A folder without a name simply receives the text, while a
// named one goes through renameFolder.
void QBiAppListController::setObjectValue(const QVariant& value, kit::OutlineItem item)
{
    const QBiAppItem entry = itemForIdentity(item);
    const QString text = value.toString();
    if (entry.isFolder()) {
        if (entry.folder()->folderName().isEmpty())
            entry.folder()->setFolderName(text);
        else if (entry.folder()->folderName() != text)
            (void)renameFolder(entry.folder(), text);
        return;
    }
    if (!entry.isDesign())
        return;
    const QBiAppDocumentPtr& design = entry.document();
    if (kit::Paths::namesEqual(entry.ownName(), text))
        return;
    // Only the last component is edited, so the folder part is put back: "A/Disc" changed to
    // "Side" becomes "A/Side". The validity check uses the typed text alone, as the full path
    // contains separators.
    const QString full = kit::Paths::canonicalName(joinPath(folderPart(design->name()), text));
    if (full == design->name() || !isValidItemName(text, false))
        return;
    (void)design->renameDocument(full);
}

// Copies the view's state into the folder's open flag, which is saved with the library and used by
// endLoadingLibrary to expand the folders again.
void QBiAppListController::outlineViewItemDidExpand(const kit::Notification& notification)
{
    const QBiAppItem entry = itemForIdentity(
        kit::outlineItemFromVariant(notification.userInfo.value(QString::fromLatin1(kit::kOutlineViewItemKey))));
    if (entry.isFolder())
        entry.folder()->setIsOpen(true);
}

void QBiAppListController::outlineViewItemDidCollapse(const kit::Notification& notification)
{
    const QBiAppItem entry = itemForIdentity(
        kit::outlineItemFromVariant(notification.userInfo.value(QString::fromLatin1(kit::kOutlineViewItemKey))));
    if (entry.isFolder())
        entry.folder()->setIsOpen(false);
}

// ---- pseudo-documents

bool QBiAppListController::isFactoryItem(const QBiAppItem& item)
{
    QBFactoryFunctionViewInterface* factory = factoryFunctionView();
    return item.isDesign() && factory && factory->factoryDocument().get() == item.document().get();
}

bool QBiAppListController::isTemplateItem(const QBiAppItem& item)
{
    QBTemplateViewInterface* templ = templateView();
    return item.isDesign() && templ && templ->instantiatedDesign().get() == item.document().get();
}

bool QBiAppListController::isFactoryOrTemplateItem(const QBiAppItem& item)
{
    return isFactoryItem(item) || isTemplateItem(item);
}

// Builds the library's saved form in display order: a design as its last name component, a folder
// as a dictionary. The nesting carries the path, so "A/B" is written as "B" inside the dictionary
// for "A".
QVariantList QBiAppListController::listDocsForSaving()
{
    const QStringList exact = {kit::Paths::canonicalName(QBLocalizedString(kTemplateModeKey)),
                               kit::Paths::canonicalName(QBLocalizedString(kFactoryKey))};
    auto skip = [this](const QBiAppDocument& d) { return isPseudoDocument(&d); };
    QVariantList out;
    for (const QBiAppItem& entry : documentList_) {
        if (entry.isDesign()) {
            // Pseudo-documents are recognised by address and, at the top level, also by exact
            // name, so they are left out even when their view is absent. Inside folders the
            // address test applies, through the function handed on.
            if (skip(*entry.document()) || exact.contains(entry.document()->name()))
                continue;
            out.append(entry.ownName());
        } else if (entry.isFolder()) {
            out.append(entry.folder()->folderAsDictionary(skip));
        }
    }
    return out;
}

void QBiAppListController::showAlert(const QString& title, const QString& text)
{
    kit::Window* window = QBShellServices::shared().applicationWindow();
    // Falls back to the log when there is no window or the sheet cannot be started, so the message
    // is not lost.
    if (!window || !kit::beginAlertSheet(title, QString(), QString(), QString(), window, {}, text))
        kit::log(QStringLiteral("%1: %2").arg(title, text));
}
