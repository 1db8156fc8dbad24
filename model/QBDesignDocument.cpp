/*
 * Keeps a design as an ordered list of elements, each with its own items, and directs most editing
 * calls to the one element that is current. The contents are read on demand: queries that need
 * them call loadIfNecessary first, which takes the package from a save still in progress or from
 * disk, and unloadIfLoaded drops them again while there are no unsaved edits. Changes flow through
 * updateChangeCount, which can also mark thumbnails invalid and notify the thumbnail controller.
 * The current element is used without a null check in many methods, so code that changes the
 * element list must leave a valid one behind.
 */
#include "model/QBDesignDocument.h"

#include "kit/foundation/WriteQueue.h"

#include "model/services/QBElementThumbControllerInterface.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Paths.h"
#include "kit/ui/WindowController.h"
#include "kit/graphics/ImageRep.h"
#include "model/QBGraphicsItem.h"
#include "model/QBImageItem.h"
#include "model/QBLabelSpec.h"
#include "model/services/QBImageFilterInterface.h"
#include "model/QBNSImageRepExtensions.h"
#include "model/services/QBShellServices.h"
#include "model/QBTagProcessor.h"
#include "model/WFTracks.h"
#include "model/services/WFPaperFunctionViewInterface.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

#include <algorithm>

const QString QBDesignDocument::kDesignDocumentType = QStringLiteral("QuillmarkDesign");
const QString QBDesignDocument::kDesignExtension = QStringLiteral("qmkd");
const QString QBDesignDocument::kWindowNibName = QStringLiteral("QBDesignDocument");
const QString QBDesignDocument::kMyFoldersFolder = QStringLiteral("My Folders");

namespace {

// The kinds tried, in order, for a design's preview.
const QStringList& previewKinds()
{
    // The order is the preference: bestDesignElementForPreview takes the first kind whose first
    // element has items.
    static const QStringList kinds{QBLabelSpec::disc(), QStringLiteral("CDCover"), QStringLiteral("DVDCover"),
                                   QStringLiteral("CDTrayInsert")};
    return kinds;
}

// The text item classes: the text item and its subclass, the text box.
bool isTextItem(const QBGraphicsItem& item)
{
    // Compares class names, so a further subclass that reports a name of its own would not count
    // as text until it is added here.
    const QString name = item.className();
    return name == QLatin1String("QBTextItem") || name == QLatin1String("QBTextRectItem");
}

const QChar kElementListSeparator = QLatin1Char(',');
const QChar kNameSeparator = QLatin1Char('/');

} // namespace

QBDesignDocument::QBDesignDocument()
    : tracks_(WFTracks::tracksWithTrackCount(0)), alive_(std::make_shared<int>(0))
{
    resetToEmptyDisc();
}

QBDesignDocument::~QBDesignDocument()
{
    // The thumbnail controller keeps the design it works for; it must not
    // keep one that is gone.
    if (auto* controller = QBElementThumbControllerInterface::elementThumbController())
        controller->docDeleted(this);
}

// Leaves the design with exactly one element, a new disc, which is also the current one. Pointers
// to the former elements that callers still hold no longer belong to the design.
void QBDesignDocument::resetToEmptyDisc()
{
    designElements_.clear();
    keptXML_.clear();
    QBDesignElementPtr disc = QBDesignElement::designElementWithName(QBLabelSpec::disc(), this);
    designElements_.push_back(disc);
    currentDesignElement_ = disc;
}

// ---- elements and the current element

QBDesignElementPtr QBDesignDocument::nthDesignElementNamed(const QString& type, unsigned n) const
{
    unsigned seen = 0;
    // The counter advances only on a name match, because && stops at the first false operand. For
    // n = 1 the first match compares 0 with 1 and goes on, the second compares 1 with 1 and is
    // returned.
    for (const QBDesignElementPtr& element : designElements_)
        if (element->name() == type && seen++ == n)
            return element;
    return nullptr;
}

QBDesignElementPtr QBDesignDocument::designElementNamed(const QString& type, uint32_t idNum) const
{
    for (const QBDesignElementPtr& element : designElements_)
        if (element->name() == type && element->uID() == idNum)
            return element;
    return nullptr;
}

// The pointer leads into the element's own list, so changes through it change the design. It is
// valid only as long as the element lives.
QBObjectList* QBDesignDocument::objectListForNthElementNamed(const QString& type, unsigned n) const
{
    const QBDesignElementPtr element = nthDesignElementNamed(type, n);
    return element ? &element->objectList() : nullptr;
}

QBObjectList* QBDesignDocument::objectListForElementName(const QString& type, uint32_t idNum) const
{
    const QBDesignElementPtr element = designElementNamed(type, idNum);
    return element ? &element->objectList() : nullptr;
}

void QBDesignDocument::setCurrentDesignElement(const QBDesignElementPtr& element)
{
    // A null element is ignored, which keeps the current element usable without a check elsewhere.
    if (element)
        currentDesignElement_ = element;
}

void QBDesignDocument::setCurrentNthDesignElementNamed(const QString& type, unsigned n)
{
    setCurrentOrNewDesignElement(nthDesignElementNamed(type, n), type);
}

void QBDesignDocument::setCurrentDesignElementName(const QString& type, uint32_t idNum)
{
    setCurrentOrNewDesignElement(designElementNamed(type, idNum), type);
}

// Shared end of both lookups by name: an element that was not found is created, added in its
// sorted place and made current. Asking for an index or number that does not exist therefore adds
// one element of that kind; the new element does not take on the number asked for.
void QBDesignDocument::setCurrentOrNewDesignElement(QBDesignElementPtr element, const QString& type)
{
    if (!element) {
        // Only kinds the application knows become elements; an element
        // without a label kind could be neither drawn nor printed.
        if (!QBLabelSpec::getSpecType(type))
            return;
        element = QBDesignElement::designElementWithName(type, this);
        addDesignElement(element);
    }
    setCurrentDesignElement(element);
}

QString QBDesignDocument::currentDesignElementName() const
{
    return currentDesignElement_->name();
}

// Although the method is const, the reference is to the live list, and callers such as
// mixWithForegroundFrom change the design through it.
QBObjectList& QBDesignDocument::currentObjectList() const
{
    return currentDesignElement_->objectList();
}

QBLabelSpecPtr QBDesignDocument::currentLabelSpec() const
{
    return QBLabelSpec::getSpecType(currentDesignElementName());
}

bool QBDesignDocument::containsDesignElementOfType(const QString& type)
{
    loadIfNecessary();
    // Only the first element of the kind is looked at: if it is empty, the answer is false even
    // when a second one has items.
    const QBDesignElementPtr element = nthDesignElementNamed(type, 0);
    return element && !element->objectList().empty();
}

QString QBDesignDocument::commaSeparatedDesignElements()
{
    loadIfNecessary();
    QStringList kinds;
    for (const QBDesignElementPtr& element : designElements_) {
        if (element->objectList().empty())
            continue;
        // Compares with the last kind only, which is enough while elements of one kind stand side
        // by side. Kinds A, A, B give "A,B", but A, B, A would give "A,B,A".
        if (kinds.isEmpty() || kinds.last() != element->name())
            kinds.append(element->name());
    }
    return kinds.join(kElementListSeparator);
}

QBDesignDocument::Elements QBDesignDocument::designElementsAsArray()
{
    loadIfNecessary();
    return designElements_;
}

void QBDesignDocument::addDesignElement(const QBDesignElementPtr& element)
{
    // Null and an element already in the list are ignored, so the same element is never inserted
    // twice here.
    if (!element || std::find(designElements_.begin(), designElements_.end(), element) != designElements_.end())
        return;
    // Inserts before the first element that does not sort below the new one, so the list stays in
    // spec order and an element that compares equal goes in front of those already there.
    auto it = std::find_if(designElements_.begin(), designElements_.end(), [&](const QBDesignElementPtr& e) {
        return e->compareToUsingSpecOrder(*element) >= 0;
    });
    designElements_.insert(it, element);
}

void QBDesignDocument::deleteDesignElement(const QBDesignElementPtr& element)
{
    auto it = std::find(designElements_.begin(), designElements_.end(), element);
    if (it == designElements_.end())
        return;
    designElements_.erase(it);
    // The list must not stay empty, since the current element is used unchecked and
    // bestDesignElementForPreview calls front(). Deleting the last element therefore leaves a new
    // empty disc, even if the deleted one was a disc.
    if (designElements_.empty()) {
        resetToEmptyDisc();
        return;
    }
    // When the current element goes, the first disc takes its place, or the first element if there
    // is no disc. Otherwise the current element stays as it was.
    if (element == currentDesignElement_) {
        const QBDesignElementPtr disc = nthDesignElementNamed(QBLabelSpec::disc(), 0);
        currentDesignElement_ = disc ? disc : designElements_.front();
    }
}

// ---- items of the current element

void QBDesignDocument::makeObjectsPerformSelector(const std::function<void(QBGraphicsItem&)>& action) const
{
    if (!action)
        return;
    // Works on a copy of the list: an action may add or remove items of the element without
    // upsetting the loop, and the copied shared pointers keep each item alive until the loop ends.
    const QBObjectList items = currentObjectList();
    for (const QBGraphicsItemPtr& item : items)
        if (item)
            action(*item);
}

QBObjectList QBDesignDocument::lockedItems() const
{
    QBObjectList result;
    for (const QBGraphicsItemPtr& item : currentObjectList())
        if (item && item->locked())
            result.push_back(item);
    return result;
}

QBObjectList QBDesignDocument::lockedItemsInLayer(int layer) const
{
    QBObjectList result;
    for (const QBGraphicsItemPtr& item : currentObjectList())
        if (item && item->locked() && item->layer() == layer)
            result.push_back(item);
    return result;
}

QBObjectList QBDesignDocument::unlockedItemsInLayer(int layer) const
{
    QBObjectList result;
    for (const QBGraphicsItemPtr& item : currentObjectList())
        if (item && !item->locked() && item->layer() == layer)
            result.push_back(item);
    return result;
}

int QBDesignDocument::maxIndexForLayer(int layer) const
{
    return currentDesignElement_->maxIndexForLayer(layer);
}

int QBDesignDocument::minIndexForLayer(int layer) const
{
    return currentDesignElement_->minIndexForLayer(layer);
}

void QBDesignDocument::setObjectListForDesignElement(const QBDesignElementPtr& element, const QBObjectList& list)
{
    if (!element)
        return;
    // A copy first: `list` may be the element's own list.
    QBObjectList items = list;
    element->objectList() = std::move(items);
}

QBObjectList QBDesignDocument::textItemsForAllElements() const
{
    QBObjectList result;
    // Searches the elements as they are in memory and does not load the package, so a design not
    // yet read yields no text from its file.
    for (const QBDesignElementPtr& element : designElements_)
        for (const QBGraphicsItemPtr& item : element->objectList())
            if (item && isTextItem(*item))
                result.push_back(item);
    return result;
}

// Compares against elements already in memory. Searching for an item's design through this method
// therefore does not read every package in the library.
bool QBDesignDocument::containsGraphicsItemNoLoad(const QBGraphicsItem* item) const
{
    return std::any_of(designElements_.begin(), designElements_.end(),
                       [item](const QBDesignElementPtr& e) { return e->containsGraphicsItem(item); });
}

void QBDesignDocument::updateDocumentContaining(const QBGraphicsItem* item)
{
    if (!item)
        return;
    for (const std::shared_ptr<QBiAppDocument>& document : QBShellServices::shared().documents()) {
        // Documents of other types give null here and are skipped. The search ends at the first
        // design that holds the item.
        auto* design = dynamic_cast<QBDesignDocument*>(document.get());
        if (design && design->containsGraphicsItemNoLoad(item)) {
            design->updateChangeCount(ChangeDone, kInvalAllElementThumbs);
            return;
        }
    }
}

// ---- mixing templates and backgrounds

void QBDesignDocument::mixObjectList(QBObjectList& a, const QBObjectList& b)
{
    // The foreground of `b` is taken before `a` changes, so mixing a list
    // with itself keeps its foreground.
    QBObjectList foreground;
    for (const QBGraphicsItemPtr& item : b)
        if (item && item->layer() == 1)
            foreground.push_back(item);
    // Removes the old foreground of `a` only; items of other layers keep their order, and null
    // entries stay.
    a.erase(std::remove_if(a.begin(), a.end(), [](const QBGraphicsItemPtr& item) { return item && item->layer() == 1; }),
            a.end());
    // Copies are added so that the two lists share no items, and a later edit in one design does
    // not show in the other. An item whose copy is null is left out.
    for (const QBGraphicsItemPtr& item : foreground)
        if (QBGraphicsItemPtr copy = item->copy())
            a.push_back(std::move(copy));
}

void QBDesignDocument::mixWithForegroundFrom(const QBDesignDocument& other)
{
    mixObjectList(currentObjectList(), other.currentObjectList());
    markCurrentElementThumbnailInvalid();
}

void QBDesignDocument::mixAllWithForegroundFrom(const QBDesignDocument& other)
{
    // Elements are paired by kind, with the first one of that kind in `other` as the source, so
    // two elements of one kind receive the same foreground. An element without a counterpart keeps
    // its own foreground.
    for (const QBDesignElementPtr& element : designElements_)
        if (const QBDesignElementPtr source = other.nthDesignElementNamed(element->name(), 0))
            mixObjectList(element->objectList(), source->objectList());
    markAllElementThumbnailsInvalid();
}

void QBDesignDocument::setBackgroundFrom(const QBGraphicsItemPtr& item)
{
    if (!item)
        return;
    // The item itself goes into the list, not a copy, so its layer changes for whoever else holds
    // it. With layer 0 set, it counts as the background that the next call replaces.
    item->setLayer(0);
    QBObjectList& list = currentObjectList();
    list.erase(std::remove_if(list.begin(), list.end(), [](const QBGraphicsItemPtr& i) { return i && i->layer() == 0; }),
               list.end());
    list.insert(list.begin(), item);
}

void QBDesignDocument::setBackgroundForAllElementsFrom(const std::shared_ptr<kit::ImageRep>& rep,
                                                       const std::optional<kit::Color>& color,
                                                       const std::shared_ptr<QBImageFilterInterface>& filter)
{
    for (const QBDesignElementPtr& element : designElements_) {
        if (!element)
            continue;
        QBObjectList& list = element->objectList();
        // The old background goes before the picture is looked at, so a null `rep` clears the
        // background of all elements.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [](const QBGraphicsItemPtr& i) { return i && i->layer() == 0; }),
                   list.end());
        if (!rep)
            continue;
        const QBLabelSpecPtr spec = element->labelSpec();
        // Each element gets an item of its own, fitted to the size of its label. A kind without a
        // label spec falls back to the size of the picture.
        std::shared_ptr<QBImageItem> item = imageItemFromImageRep(rep, spec ? spec->size() : rep->size());
        if (!item)
            continue;
        item->setLayer(0);
        if (color)
            item->setColor(*color);
        // Each item gets its own copy of the filter, so changing the settings on one element
        // leaves the others alone.
        if (filter)
            item->setImageFilter(filter->copy());
        list.insert(list.begin(), item);
    }
}

std::shared_ptr<QBImageItem> QBDesignDocument::imageItemFromImageRep(const std::shared_ptr<kit::ImageRep>& rep,
                                                                    kit::Size size)
{
    if (!rep)
        return nullptr;
    constexpr qsizetype kLargePICTBytes = 50000;
    std::shared_ptr<kit::ImageRep> picture = rep;
    // Only a PICT form of more than 50000 bytes is replaced by a bitmap; one of exactly 50000 is
    // kept. If the rendering fails, the original picture is used, so the item still has an image.
    if (const std::optional<QByteArray> pict = rep->PICTRepresentation(); pict && pict->size() > kLargePICTBytes) {
        if (std::shared_ptr<kit::ImageRep> bitmap = rerendered(*rep))
            picture = bitmap;
    }
    std::shared_ptr<QBImageItem> item = QBImageItem::imageItemWithImage(picture);
    item->scaleToFit(size, true, true, true, QBLabelSpec::bleed());
    return item;
}

// ---- the current element's properties

void QBDesignDocument::setBackgroundColor(const std::optional<kit::Color>& color)
{
    currentDesignElement_->setBackgroundColor(color);
}

std::optional<kit::Color> QBDesignDocument::backgroundColor() const
{
    return currentDesignElement_->backgroundColor();
}

void QBDesignDocument::setHoleSize(QBHoleSize holeSize)
{
    currentDesignElement_->setHoleSize(holeSize);
}

QBHoleSize QBDesignDocument::holeSize() const
{
    return currentDesignElement_->holeSize();
}

// ---- tracks

void QBDesignDocument::setTracks(const std::shared_ptr<WFTracks>& tracks)
{
    if (tracks)
        tracks_ = tracks;
}

// ---- change count and thumbnails

void QBDesignDocument::updateChangeCount(ChangeType change)
{
    // The serial grows with every call, undo included, so it never returns to an earlier value as
    // the edit count can. The edit count is a balance: two changes and one undo leave 1. Other
    // kinds of change do not touch it, and neither does anything done outside the edit function.
    ++changeSerial_;
    if (QBShellServices::currentFunctionIs(kQBEditFunction)) {
        if (change == ChangeDone)
            ++editModeChanges_;
        else if (change == ChangeUndone)
            --editModeChanges_;
    }
    QBiAppDocument::updateChangeCount(change);
}

void QBDesignDocument::updateChangeCount(ChangeType change, int thumbnailMode)
{
    // The change is counted before the thumbnails are marked. A mode other than the two below
    // leaves the thumbnails as they are.
    updateChangeCount(change);
    if (thumbnailMode == kInvalCurrentElementThumb)
        markCurrentElementThumbnailInvalid();
    else if (thumbnailMode == kInvalAllElementThumbs)
        markAllElementThumbnailsInvalid();
}

void QBDesignDocument::markElementThumbnailInvalid(const QBDesignElementPtr& element)
{
    if (element)
        element->markThumbnailInvalid();
    // The element is marked first, so a controller that starts building at once already finds it
    // invalid. The controller is told even when `element` is null.
    if (auto* controller = QBElementThumbControllerInterface::elementThumbController())
        controller->buildThumbsIfInterestedForDoc(this);
}

void QBDesignDocument::markCurrentElementThumbnailInvalid()
{
    if (currentDesignElement_)
        markElementThumbnailInvalid(currentDesignElement_);
}

void QBDesignDocument::markAllElementThumbnailsInvalid()
{
    // Marks all elements before the single call to the controller, which then sees the whole set
    // at once instead of being called once per element.
    for (const QBDesignElementPtr& element : designElements_)
        element->markThumbnailInvalid();
    if (auto* controller = QBElementThumbControllerInterface::elementThumbController())
        controller->buildThumbsIfInterestedForDoc(this);
}

void QBDesignDocument::setBeingDeleted(bool beingDeleted)
{
    QBiAppDocument::setBeingDeleted(beingDeleted);
    // The controller lets go of the design as soon as deletion begins. The destructor tells it
    // again, so docDeleted can arrive twice for one design.
    if (beingDeleted)
        if (auto* controller = QBElementThumbControllerInterface::elementThumbController())
            controller->docDeleted(this);
}

// ---- loading on demand

QString QBDesignDocument::computedFilenameWithName(const QString& name)
{
    // The stored form: a composed name must lead to the same package as the
    // decomposed one the design keeps.
    const QStringList parts = kit::Paths::canonicalName(name).split(kNameSeparator);
    // Every folder and the name itself are checked separately, and one invalid part makes the
    // whole path empty. Callers take an empty path to mean that there is no package.
    for (const QString& part : parts)
        if (!kit::Paths::isValidName(part))
            return {};
    const QString base = kit::Paths::userApplicationFolder();
    const QString file = parts.last() + QLatin1Char('.') + kDesignExtension;
    // A package name that leaves no room for its hidden working copies
    // could never be saved.
    if (!kit::Paths::isValidName(file) || !kit::FileManager::hasRoomForSiblingNames(file))
        return {};
    // A plain name "C" lies directly in the application folder as C.qmkd. "A/B/C" has folders and
    // goes below My Folders, as My Folders/A/B/C.qmkd.
    if (parts.size() == 1)
        return base + kNameSeparator + file;
    const QString folderPart = QStringList(parts.begin(), parts.end() - 1).join(kNameSeparator);
    return base + kNameSeparator + kMyFoldersFolder + kNameSeparator + folderPart + kNameSeparator + file;
}

// Tells whether there is a package whose contents this design does not hold yet. It answers
// without reading the package and changes nothing.
bool QBDesignDocument::hasUnreadPackage() const
{
    if (loadedFromFile_)
        return false;
    const QString path = computedFilename();
    if (path.isEmpty())
        return false;
    // A first save still on its way: the package is not on disk yet, but
    // another reader of it gets what is being written (never the design
    // that is saving, which holds those bytes already).
    if (!pendingSave_ && !isDocumentEdited() && kit::WriteQueue::files().isPending(path))
        return true;
    struct stat st;
    // Only ENOENT counts as no package. Any other error, such as a folder that may not be
    // searched, counts as a package that is there, so that it is not mistaken for a new design.
    // lstat does not follow links, so even a link without a target counts as present.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 || errno != ENOENT;
}

void QBDesignDocument::loadIfNecessary()
{
    if (hasUnreadPackage()) {
        const QString path = computedFilename();
        // Any failure to read a package that is there (over a cap, not
        // readable by the user, not a package) leaves it unread, and a save
        // must then not replace it with an empty design.
        // A save still on its way holds what the package is about to be.
        const std::any pending = kit::WriteQueue::files().pendingSnapshot(path);
        // The pointer form of any_cast gives null for an empty value or one of another type
        // instead of throwing. In both cases, and for a null wrapper, the package is read from
        // disk.
        const auto* written = std::any_cast<std::shared_ptr<const kit::FileWrapper>>(&pending);
        const bool read = written && *written ? readFromFileWrapper(**written, kDesignDocumentType).ok()
                                              : readFromFile(path, kDesignDocumentType).ok();
        if (!read) {
            // The flag is raised only after this test, so a package that fails on every call is
            // logged once, not each time a query tries to load it.
            if (!packageUnreadable_)
                kit::log(QStringLiteral("Failed to read design: %1").arg(path));
            packageUnreadable_ = true;
        }
    }
    // A design never keeps a file name of its own: the library decides where
    // its package lies.
    setFileName(QString());
}

void QBDesignDocument::unloadIfLoaded()
{
    // A design with unsaved edits stays in memory, since unloading would lose them. One that was
    // not read from a file stays too, as there would be nothing to read it back from.
    if (!loadedFromFile_ || isDocumentEdited())
        return;
    resetToEmptyDisc();
    tracks_ = WFTracks::tracksWithTrackCount(0);
    fileWrappers_.reset();
    packageOnDisk_.clear();
    tagProcessor_.reset();
    optimizedOutTextRects_.reset();
    // With the flag cleared, hasUnreadPackage looks for the package again, and the next query that
    // needs the contents reads it afresh.
    loadedFromFile_ = false;
}

QBDesignElementPtr QBDesignDocument::bestDesignElementForPreview()
{
    for (const QString& kind : previewKinds())
        if (containsDesignElementOfType(kind))
            return nthDesignElementNamed(kind, 0);
    return designElements_.front();
}

// ---- scripting

QString QBDesignDocument::lastComponentOfFileName() const
{
    // Section -1 is the part after the last separator: "A/B/C" gives "C", and a name without
    // folders comes back whole.
    return displayName().section(kNameSeparator, -1);
}

void QBDesignDocument::setLastComponentOfFileName(const QString& name)
{
    // The shell needs an owning pointer. A design not held by a shared pointer gives null here,
    // and the call does nothing.
    if (std::shared_ptr<QBiAppDocument> self = weak_from_this().lock())
        QBShellServices::shared().renameItem(self, name, true);
}

void QBDesignDocument::handleSelectCommand(const std::shared_ptr<QBiAppDocument>& directParameter)
{
    // Null and documents that are not designs are ignored without a message.
    if (std::dynamic_pointer_cast<QBDesignDocument>(directParameter))
        QBShellServices::shared().selectItem(directParameter);
}

// ---- window and printing

void QBDesignDocument::runPageLayout()
{
    // Outside the paper function this call only switches to it and returns. The panel is asked for
    // the page layout only when that function was already current.
    if (!QBShellServices::currentFunctionIs(kQBPaperFunction)) {
        QBShellServices::shared().setCurrentFunction(kQBPaperFunctionCode);
        return;
    }
    kit::Window* window = windowControllers().empty() ? nullptr : windowControllers().front()->window();
    if (auto* panel = QBShellServices::objectWithTag<WFPaperFunctionViewInterface>(window, kQBPaperPanelTag))
        panel->runPageLayout(kit::Sender(static_cast<kit::Responder*>(this)));
}
