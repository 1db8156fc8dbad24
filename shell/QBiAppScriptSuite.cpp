/*
 * Describes the application, its library, designs, labels, items and templates as scriptable
 * classes and offers that description on D-Bus. The add functions fill one dictionary, built on
 * the first call of dictionary(), with functions that read, set or run something on an object
 * reference, which is a class name with a shared pointer. Specifier functions go the other way and
 * find an object's path from the application down. Commands that change the library are run
 * between two snapshots of the tree, and the difference becomes one undo step replayed by
 * changeLibrary. makeAvailable registers the dictionary on a bus connection, and the other static
 * methods answer from the state it leaves until withdraw clears it.
 */
#include "shell/QBiAppScriptSuite.h"

#include "common/QBLocalizedString.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/UndoManager.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignElement.h"
#include "model/QBDesignTemplate.h"
#include "model/QBGraphicsItem.h"
#include "model/QBImageItem.h"
#include "model/QBLineItem.h"
#include "model/QBOvalItem.h"
#include "model/QBRectItem.h"
#include "model/QBTemplateCategory.h"
#include "model/WFTracks.h"
#include "model/services/QBEditFunctionViewInterface.h"
#include "model/services/QBShellServices.h"
#include "printing/WFPrintLabelViewInterface.h"
#include "shell/QBiAppApplication.h"
#include "shell/QBiAppDocumentController.h"
#include "shell/QBiAppFolder.h"
#include "shell/QBiAppListController.h"
#include "text/QBTextItem.h"
#include "text/QBTextRectItem.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <climits>
#include <memory>

using namespace kit::scripting;

namespace {

// Class names as scripts see them.
const QString kApplication = QStringLiteral("QBiAppApplication");
const QString kFolder = QStringLiteral("QBiAppFolder");
const QString kDesign = QStringLiteral("QBDesignDocument");
const QString kElement = QStringLiteral("QBDesignElement");
const QString kItem = QStringLiteral("QBGraphicsItem");
const QString kRect = QStringLiteral("QBRectItem");
const QString kOval = QStringLiteral("QBOvalItem");
const QString kLine = QStringLiteral("QBLineItem");
const QString kImage = QStringLiteral("QBImageItem");
const QString kText = QStringLiteral("QBTextItem");
const QString kTextRect = QStringLiteral("QBTextRectItem");
const QString kCategory = QStringLiteral("QBTemplateCategory");
const QString kTemplate = QStringLiteral("QBDesignTemplate");
const QString kPrintLabel = QStringLiteral("WFPrintLabelView");

// The application's identity as an object.
const std::shared_ptr<int>& applicationToken()
{
    // Static, so each reference to the application holds the same pointer, however often the
    // dictionary asks for one.
    static const auto token = std::make_shared<int>(0);
    return token;
}

// Null while no list controller exists. Code that can run without a library has to test the answer
// before using it.
QBiAppListController* list()
{
    return QBiAppListController::listController();
}

// A null design gives an empty reference, which tests as false; the item lists below use that to
// leave such entries out.
ObjectRef designRef(const std::shared_ptr<QBDesignDocument>& d)
{
    return d ? ObjectRef(kDesign, d) : ObjectRef();
}
ObjectRef folderRef(const QBiAppFolderPtr& f)
{
    return f ? ObjectRef(kFolder, f) : ObjectRef();
}
ObjectRef itemRef(const QBGraphicsItemPtr& item)
{
    // Items travel as the item base; the class name is the most derived one
    // that scripts know.
    QString name = kItem;
    // A subclass has to be tested before its base, since the cast to the base succeeds for both.
    // With the plain text test first, a text rectangle would be announced as QBTextItem and
    // scripts would miss its own properties.
    if (std::dynamic_pointer_cast<QBTextRectItem>(item))
        name = kTextRect;
    else if (std::dynamic_pointer_cast<QBTextItem>(item))
        name = kText;
    else if (std::dynamic_pointer_cast<QBOvalItem>(item))
        name = kOval;
    else if (std::dynamic_pointer_cast<QBRectItem>(item))
        name = kRect;
    else if (std::dynamic_pointer_cast<QBLineItem>(item))
        name = kLine;
    else if (std::dynamic_pointer_cast<QBImageItem>(item))
        name = kImage;
    // The pointer is kept as the item base whatever the class name says. The property functions
    // below rely on this: they read it back as QBGraphicsItem and cast down from there.
    return ObjectRef(name, item);
}
// Folders and designs share one list in the library. A document that is no QBDesignDocument gives
// an empty reference.
ObjectRef libraryItemRef(const QBiAppItem& item)
{
    if (item.isFolder())
        return folderRef(item.folder());
    return designRef(std::dynamic_pointer_cast<QBDesignDocument>(item.document()));
}

// Objects of one class as scripts see them.
template <class Range>
std::vector<ObjectRef> refsOf(const QString& className, const Range& objects)
{
    std::vector<ObjectRef> r;
    for (const auto& object : objects)
        r.emplace_back(className, object);
    return r;
}

// The class name is compared before the pointer is read as a design, so a reference to any other
// kind of object gives null. folderOf does the same for folders.
std::shared_ptr<QBDesignDocument> designOf(const ObjectRef& o)
{
    return o.className == kDesign ? o.as<QBDesignDocument>() : nullptr;
}
QBiAppFolderPtr folderOf(const ObjectRef& o)
{
    return o.className == kFolder ? o.as<QBiAppFolder>() : nullptr;
}

// Every design of the library, depth first.
void collectDesigns(const QBiAppItemList& items, std::vector<std::shared_ptr<QBDesignDocument>>& out)
{
    // A folder's designs come at the place where the folder stands among its siblings. Documents
    // of other kinds are passed over.
    for (const QBiAppItem& item : items) {
        if (item.isFolder())
            collectDesigns(item.folder()->folderDocs(), out);
        else if (auto d = std::dynamic_pointer_cast<QBDesignDocument>(item.document()))
            out.push_back(d);
    }
}
// Empty when there is no library, so the searches built on it simply find nothing.
std::vector<std::shared_ptr<QBDesignDocument>> allDesigns()
{
    std::vector<std::shared_ptr<QBDesignDocument>> result;
    if (list())
        collectDesigns(list()->orderedDocuments(), result);
    return result;
}

// Gives "Beach" for "Trips/Beach", and the whole name when there is no slash.
QString lastComponent(const QString& name)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? name : name.mid(slash + 1);
}

// Builds the path from the top down, one step by name for each enclosing folder and a last one for
// the folder itself. "Rome" inside "Trips" becomes folders "Trips", then folders "Rome". A folder
// outside the library has no path.
std::optional<ObjectReference> folderSpecifier(const QBiAppFolderPtr& folder)
{
    if (!folder || !list())
        return std::nullopt;
    const auto path = list()->nodePathToItem(QBiAppItem(folder));
    if (!path)
        return std::nullopt;
    ObjectReference s;
    for (const QBiAppFolderPtr& parent : *path)
        s = s.byName(QStringLiteral("folders"), parent->folderName());
    return s.byName(QStringLiteral("folders"), folder->folderName());
}

std::optional<ObjectReference> designSpecifier(const std::shared_ptr<QBDesignDocument>& design)
{
    if (!design || !list())
        return std::nullopt;
    const auto path = list()->nodePathToItem(QBiAppItem(design));
    if (!path)
        return std::nullopt;
    // A design at the top level is addressed by its full display name, one inside a folder by the
    // last component only. These have to agree with the naming functions of "orderedDocuments" and
    // "designs" in addApplication and addFolder, or the path would not lead back to the design.
    if (path->empty())
        return ObjectReference().byName(QStringLiteral("orderedDocuments"), design->displayName());
    const auto container = folderSpecifier(path->back());
    if (!container)
        return std::nullopt;
    return container->byName(QStringLiteral("designs"), lastComponent(design->displayName()));
}

// Places are found among what is in memory: a design's package is read
// only when a script asks for that design's contents, never to find where
// some other object lives.
std::optional<ObjectReference> elementSpecifier(const QBDesignElementPtr& element)
{
    if (!element || !element->document())
        return std::nullopt;
    for (const auto& design : allDesigns()) {
        // The element knows its document only as a plain pointer, so the library is searched for
        // the shared one that designSpecifier needs. A design outside the library is not found,
        // and its elements have no path.
        if (design.get() != element->document())
            continue;
        // The index is counted in this list but handed out under "designElementsAsArray", so the
        // two lists must keep the same order.
        const auto& elements = design->enumerateDesignElements();
        for (size_t i = 0; i < elements.size(); ++i)
            if (elements[i] == element)
                if (auto s = designSpecifier(design))
                    return s->byIndex(QStringLiteral("designElementsAsArray"), int(i));
        return std::nullopt;
    }
    return std::nullopt;
}

// The element that holds an item, searched through every design of the
// library (designs inside folders too, so their items have a place).
QBDesignElementPtr elementHolding(const QBGraphicsItem* item, int* index = nullptr)
{
    // Compares addresses and stops at the first hit. The index is written only on a hit; otherwise
    // the caller's variable keeps its value. A null result means the item is in no label of the
    // library, which the list setter in addElement uses to recognise items that are free to
    // return.
    for (const auto& design : allDesigns())
        for (const QBDesignElementPtr& element : design->enumerateDesignElements()) {
            const QBObjectList& objects = element->objectList();
            for (size_t i = 0; i < objects.size(); ++i)
                if (objects[i].get() == item) {
                    if (index)
                        *index = int(i);
                    return element;
                }
        }
    return nullptr;
}

// One search finds the label and the item's place in it, a second one the label's own path. Either
// can fail, for instance for an item that was deleted while a script still held it, and then there
// is no path.
std::optional<ObjectReference> itemSpecifier(const QBGraphicsItemPtr& item)
{
    int index = -1;
    const QBDesignElementPtr element = elementHolding(item.get(), &index);
    if (!element)
        return std::nullopt;
    const auto container = elementSpecifier(element);
    if (!container)
        return std::nullopt;
    return container->byIndex(QStringLiteral("objectListFromScript"), index);
}

// A string property.
PropertyDescription stringProperty(const QString& name, std::function<QString(const ObjectRef&)> get,
                                   std::function<bool(const ObjectRef&, const QString&)> set = {},
                                   const QString& action = {})
{
    PropertyDescription p{name, ValueType::String, [get](const ObjectRef& o) { return QVariant(get(o)); }, {}, action};
    // Without a set function the property's setter stays empty, which is how read-only properties
    // such as "displayName" are made. The action names the undo step the dictionary records for a
    // change.
    if (set)
        p.set = [set](const ObjectRef& o, const QVariant& v) { return set(o, v.toString()); };
    return p;
}

// An item property of class T (a subclass of the item base).
template <class T, class V>
PropertyDescription itemProperty(const QString& name, ValueType type, V (T::*get)() const, void (T::*set)(V),
                                 const QString& action)
{
    // Works for subclasses as well, because the object is cast to T when it is used. An item that
    // is no T reads as an invalid value and refuses to be set, so a wrong class name cannot reach
    // a member of another class.
    return {name, type,
            [get](const ObjectRef& o) {
                auto item = std::dynamic_pointer_cast<T>(o.as<QBGraphicsItem>());
                return item ? QVariant::fromValue(((*item).*get)()) : QVariant();
            },
            [set](const ObjectRef& o, const QVariant& v) {
                auto item = std::dynamic_pointer_cast<T>(o.as<QBGraphicsItem>());
                if (!item)
                    return false;
                ((*item).*set)(v.value<std::decay_t<V>>());
                return true;
            },
            action};
}
template <class T>
PropertyDescription itemListProperty(const QString& name, QStringList (T::*get)() const,
                                     void (T::*set)(const QStringList&), const QString& action)
{
    // Kept apart from itemProperty because these setters take a const reference while the getters
    // return by value, so one type parameter cannot match both.
    return {name, ValueType::StringList,
            [get](const ObjectRef& o) {
                auto item = std::dynamic_pointer_cast<T>(o.as<QBGraphicsItem>());
                return item ? QVariant(((*item).*get)()) : QVariant();
            },
            [set](const ObjectRef& o, const QVariant& v) {
                auto item = std::dynamic_pointer_cast<T>(o.as<QBGraphicsItem>());
                if (!item)
                    return false;
                ((*item).*set)(v.toStringList());
                return true;
            },
            action};
}

// The fields are success, message and result value. A default CommandResult serves as the plain
// success answer.
CommandResult failure(const QString& why)
{
    return {false, why, {}};
}

// A path a script hands over for a file to write: "~" expanded, made
// absolute and standardised; none when it names no file place.
std::optional<QString> outputPath(const QString& given)
{
    // "~/a.pdf" becomes a path in the home directory, and "/tmp/x/../a.pdf" becomes "/tmp/a.pdf".
    // "~name/a.pdf" is not expanded, so it is no absolute path and is refused.
    QString path = given;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path.replace(0, 1, QDir::homePath());
    // Relative paths are refused because they would depend on the working directory of the
    // application, which the script does not know. A null character is refused since file system
    // calls end a path there.
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0)))
        return std::nullopt;
    path = QDir::cleanPath(path);
    // An existing directory cannot be the output file. An existing file passes, as does a path
    // that does not exist yet.
    if (path == QLatin1String("/") || QFileInfo(path).isDir())
        return std::nullopt;
    return path;
}


// ---- undo of library changes
//
// A script's change of the library (folders made, removed or replaced,
// designs added, removed or moved) is one undo step: the tree before and
// after the change is compared, and undoing takes out what came, brings
// back what went, where it was, and moves back what moved.

struct LibraryEntry {
    // The shared item keeps a removed design or folder alive while an undo step holds this entry.
    QBiAppItem item;
    QBiAppFolderPtr parent; // none at the top level
    int index = 0;          // its place in that list
};

// An item that goes from one folder to another (none: the top level).
struct LibraryMove {
    QBiAppItem item;
    QBiAppFolderPtr from, to;
    // The first index counts in the list before the change and the second in the list after it,
    // each in its own folder.
    int fromIndex = 0, toIndex = 0;
};

// The moves that take `moves` back, last first.
std::vector<LibraryMove> reversed(const std::vector<LibraryMove>& moves)
{
    // Each move has its ends swapped: one from "Trips" at 2 to the top level at 0 becomes one from
    // the top level at 0 to "Trips" at 2. The order is turned round too, so later moves are taken
    // back before the earlier ones they may rest on.
    std::vector<LibraryMove> back;
    for (auto m = moves.rbegin(); m != moves.rend(); ++m)
        back.push_back({m->item, m->to, m->from, m->toIndex, m->fromIndex});
    return back;
}

// A folder's entry comes before those of its contents, and siblings come in list order. Bringing
// entries back in this order fills each list from the front, so the stored indexes fit.
void collectEntries(const QBiAppItemList& items, const QBiAppFolderPtr& parent, std::vector<LibraryEntry>& out)
{
    for (size_t i = 0; i < items.size(); ++i) {
        out.push_back({items[i], parent, int(i)});
        if (items[i].isFolder())
            collectEntries(items[i].folder()->folderDocs(), items[i].folder(), out);
    }
}

// A flat copy of the whole tree, compared by missingEntries and movedEntries. Without a library it
// is empty.
std::vector<LibraryEntry> librarySnapshot()
{
    std::vector<LibraryEntry> entries;
    if (list())
        collectEntries(list()->orderedDocuments(), nullptr, entries);
    return entries;
}

// A linear search. The pointer leads into the vector given, so it is good only while that vector
// lives unchanged.
const LibraryEntry* entryOf(const std::vector<LibraryEntry>& entries, const QBiAppItem& item)
{
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const LibraryEntry& e) { return e.item == item; });
    return it == entries.end() ? nullptr : &*it;
}

// The entries of `from` missing in `in`, without those whose folder is
// missing too (they go and come with it).
std::vector<LibraryEntry> missingEntries(const std::vector<LibraryEntry>& from, const std::vector<LibraryEntry>& in)
{
    // If "Trips" with "Beach" inside was removed, both are missing at first, but only "Trips" is
    // kept, because its folder object still holds "Beach". If only "Beach" was removed, its folder
    // is not missing and "Beach" itself is kept.
    std::vector<LibraryEntry> missing;
    for (const LibraryEntry& e : from)
        if (!entryOf(in, e.item))
            missing.push_back(e);
    std::vector<LibraryEntry> tops;
    for (const LibraryEntry& e : missing)
        if (!e.parent || !entryOf(missing, QBiAppItem(e.parent)))
            tops.push_back(e);
    return tops;
}

// The entries in both whose folder changed (what is inside a moved folder
// moves with it).
std::vector<LibraryMove> movedEntries(const std::vector<LibraryEntry>& before, const std::vector<LibraryEntry>& after)
{
    // Only a different folder counts as a move; an item that merely has another index in the same
    // folder is left out. That keeps the neighbours of an added or removed item, whose indexes
    // shift, from being listed.
    std::vector<LibraryMove> moves;
    for (const LibraryEntry& now : after)
        if (const LibraryEntry* was = entryOf(before, now.item); was && was->parent != now.parent)
            moves.push_back({now.item, was->parent, now.parent, was->index, now.index});
    return moves;
}

// The source list and every other view of the library show the change.
void reloadLibraryViews()
{
    // Views that are in no window are passed over.
    if (QBiAppListController* library = list())
        for (kit::OutlineViewInterface* view : library->viewList())
            if (view->isInWindow())
                view->reloadData();
}

// Applies one recorded difference and then registers its opposite, so the same function serves
// undo and redo. New items are taken out before the moves, and the lost ones come back last, when
// the other items are in their folders again.
void changeLibrary(const QString& action, const std::vector<LibraryEntry>& takeOut,
                   const std::vector<LibraryEntry>& bringBack, const std::vector<LibraryMove>& moves)
{
    QBiAppListController* library = list();
    if (!library)
        return;
    for (const LibraryEntry& e : takeOut)
        library->removeItem(e.item, true);
    for (const LibraryMove& m : moves) {
        // A target folder that is no longer in the library is replaced by the top level, so the
        // item is not lost. A null target means the top level from the start.
        const QBiAppFolderPtr parent = m.to && library->isItemInDocList(QBiAppItem(m.to)) ? m.to : nullptr;
        (void)library->moveItems({m.item}, parent, m.toIndex);
    }
    // Each back at its former place in its list.
    for (const LibraryEntry& e : bringBack) {
        if (e.item.isDesign()) {
            // Its name names its folder; a package kept since a save comes
            // back with it.
            library->addDocument(e.item.document(), e.item.document()->name(), false);
            const QBiAppItemList* siblings = library->subListForItem(e.item);
            if (siblings && std::find(siblings->begin(), siblings->end(), e.item) - siblings->begin() != e.index)
                (void)library->moveItems({e.item}, library->parentOfItem(e.item), e.index);
        } else {
            // The same fallback as for moves: a folder whose former parent has gone comes back at
            // the top level.
            const QBiAppFolderPtr parent = e.parent && library->isItemInDocList(QBiAppItem(e.parent)) ? e.parent : nullptr;
            (void)library->addItems({e.item}, parent, e.index);
        }
    }
    reloadLibraryViews();
    // The two lists change places and the moves are reversed. If "Trips" was taken out here, the
    // step registered now brings it back, and running that one registers taking it out again.
    const std::vector<LibraryMove> back = reversed(moves);
    QBiAppScriptSuite::dictionary().registerUndo(
        action, [action, takeOut, bringBack, back] { changeLibrary(action, bringBack, takeOut, back); });
}

// Runs a command that changes the library and records its undo.
CommandResult undoableLibraryChange(const QString& action, const std::function<CommandResult()>& run)
{
    // Both snapshots are taken whatever the command answers. A command that changed part of the
    // library and then reported a failure can therefore still be undone.
    const std::vector<LibraryEntry> before = librarySnapshot();
    const CommandResult result = run();
    const std::vector<LibraryEntry> after = librarySnapshot();
    // Entries only in the second snapshot were added, those only in the first were removed. With
    // no difference at all no step is registered, so a refused command leaves no empty entry for
    // the user to undo.
    const auto added = missingEntries(after, before);
    const auto removed = missingEntries(before, after);
    const auto moves = movedEntries(before, after);
    if (!added.empty() || !removed.empty() || !moves.empty()) {
        const std::vector<LibraryMove> back = reversed(moves);
        QBiAppScriptSuite::dictionary().registerUndo(
            action, [action, added, removed, back] { changeLibrary(action, added, removed, back); });
    }
    return result;
}

QString newActionName()
{
    return QBLocalizedString(QStringLiteral("MenuNew"));
}
QString deleteActionName()
{
    return QBLocalizedString(QStringLiteral("MenuClear"));
}
QString moveActionName()
{
    return QBLocalizedString(QStringLiteral("MenuMove"));
}

// The hole of an element set back to a record (an other hole's insets
// included), with the Edit panel told as a script's change tells it.
void setHoleRecord(const QBDesignElementPtr& element, const QBHoleSize& hole, kit::Document::ChangeType change)
{
    // The whole record is written back, not just the code scripts see, since the code alone does
    // not carry the insets.
    element->setHoleSize(hole);
    QBDesignDocument* doc = element->document();
    if (!doc)
        return;
    // The caller says whether this counts as a change made or a change taken back, so the
    // document's count returns to its former value after an undo.
    doc->updateChangeCount(change);
    // The panel is told only when this design is the one on show; otherwise it would display the
    // hole of a label the user is not looking at.
    if (QBShellServices::shared().documentHostDocument().get() != doc)
        return;
    if (QBEditFunctionViewInterface* panel = QBEditFunctionViewInterface::editFunctionView()) {
        // A label may have no specification; it is then treated as not circular.
        const QBLabelSpecPtr spec = element->labelSpec();
        panel->setHoleSize(element->holeSize(), spec && spec->isCircular());
    }
}

void registerHoleUndo(const QBDesignElementPtr& element, const QBHoleSize& from, const QBHoleSize& to,
                      kit::Document::ChangeType change)
{
    QBiAppScriptSuite::dictionary().registerUndo(
        QBLocalizedString(QStringLiteral("MenuSetHoleSize")), [element, from, to, change] {
            // A script's change from A to B is registered with ChangeDone. Undoing it sets A with
            // ChangeUndone and registers B as the value to return to; redoing sets B with
            // ChangeDone again. The direction and the two records must swap together.
            const auto back = change == kit::Document::ChangeUndone ? kit::Document::ChangeDone
                                                                     : kit::Document::ChangeUndone;
            setHoleRecord(element, from, back);
            registerHoleUndo(element, to, from, back);
        });
}

// Track lists as scripts see them: one record of tag values per track.
// Values are text, except a track's picture ("IMAG"), which is bytes; the
// decoded picture the list keeps for drawing is left out.
QList<QVariantMap> trackRecords(const std::shared_ptr<WFTracks>& tracks)
{
    QList<QVariantMap> records;
    // A design without tracks gives an empty list.
    if (!tracks)
        return records;
    for (const WFTrack& track : tracks->trackListFromScript()) {
        // The map is copied, so leaving out the cached picture does not take it from the track the
        // design keeps. A null track becomes an empty record, which keeps the positions of the
        // tracks after it.
        QVariantMap record = track ? *track : QVariantMap();
        record.remove(WFTracks::kCachedImage);
        records << record;
    }
    return records;
}

// All or nothing: the first record with an empty key, the cached picture's key or a value of the
// wrong type makes the whole list invalid. The setter can therefore convert first and change the
// design only when everything fits.
std::optional<QList<WFTrack>> tracksFromRecords(const QList<QVariantMap>& records)
{
    QList<WFTrack> tracks;
    for (const QVariantMap& record : records) {
        auto track = std::make_shared<QVariantMap>();
        for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
            if (it.key().isEmpty() || it.key() == WFTracks::kCachedImage)
                return std::nullopt;
            const int type = it.value().typeId();
            // Bytes are accepted only under "IMAG", and text under any key that passed the test
            // above. A number, for example, is refused and not turned into text, so a script has
            // to send "3" and not 3.
            if (type == QMetaType::QString || (type == QMetaType::QByteArray && it.key() == QLatin1String("IMAG")))
                track->insert(it.key(), it.value());
            else
                return std::nullopt;
        }
        tracks << track;
    }
    return tracks;
}

// A design or folder of the library named by a script; none for anything
// else.
QBiAppItem libraryItemOf(const ObjectRef& o)
{
    // An empty item stands for a reference of any other class, and the callers test for that.
    // Whether the object is still in the library is not looked at here.
    if (auto folder = folderOf(o))
        return QBiAppItem(folder);
    if (auto design = designOf(o))
        return QBiAppItem(design);
    return {};
}

// Moves a design or folder of the library to the end of a folder (none:
// the top level), as a drag in the source list does; answers its new place.
CommandResult moveInto(const QBiAppFolderPtr& target, const ObjectRef& o)
{
    QBiAppListController* library = list();
    const QBiAppItem item = libraryItemOf(o);
    if (!library || !item)
        return failure(QStringLiteral("Only a design or a folder of the library can be moved"));
    // Walks from the target up to the top level. Moving "Trips" into "Rome", which lies inside
    // "Trips", meets "Trips" on the second step and is refused; otherwise the folder would end up
    // below itself and be cut off from the tree. Giving the target itself is caught on the first
    // step.
    for (QBiAppFolderPtr at = target; at; at = library->parentOfItem(QBiAppItem(at)))
        if (QBiAppItem(at) == item)
            return failure(QStringLiteral("A folder cannot go inside itself"));
    if (!library->isItem(item, target))
        return failure(QStringLiteral("\"%1\" is taken there").arg(item.ownName()));
    // An index beyond the list means its end. The largest integer stays beyond it even after
    // moveItems has lowered it by one for an item from the same folder.
    if (!library->moveItems({item}, target, INT_MAX))
        return failure(QStringLiteral("\"%1\" could not be moved").arg(item.ownName()));
    reloadLibraryViews();
    // The answer is a new reference to the same object, whose path now leads through its new
    // folder.
    return {true, {}, QVariant::fromValue(libraryItemRef(item))};
}

// The common answer of the commands that take an index when the library or folder reports that
// nothing was there.
CommandResult noEntryAt(int index)
{
    return failure(QStringLiteral("There is no entry %1 to take out").arg(index));
}

// The last field says whether the argument may be left out. It is false here, so the command
// bodies read these two without testing for them, while kFolderNameOption is tested with contains.
const ArgumentDescription kIndexArgument{QStringLiteral("index"), ValueType::Integer, false};
const ArgumentDescription kItemArgument{QStringLiteral("item"), ValueType::Object, false};
// The replacement of an entry of a mixed list: a new folder of that name,
// or without it a new design.
const ArgumentDescription kFolderNameOption{QStringLiteral("folderName"), ValueType::String, true};

// The new entry ReplaceInItems makes: a folder named by the option, else a
// design; none (with `why`) for a name the library refuses.
std::optional<QBiAppItem> replacementItem(const QVariantMap& a, QString* why)
{
    // Leaving the option out, not giving an empty text, is what asks for a design. An empty folder
    // name goes through the name check like any other.
    if (!a.contains(kFolderNameOption.name))
        return QBiAppItem(std::make_shared<QBDesignDocument>());
    const QString name = a.value(kFolderNameOption.name).toString();
    // The reason is written only when nothing is returned, so callers read it only in that case.
    if (!QBiAppListController::isValidItemName(name, true)) {
        *why = QStringLiteral("\"%1\" is not a folder name").arg(name);
        return std::nullopt;
    }
    return QBiAppItem(std::make_shared<QBiAppFolder>(name));
}

// Runs a change of the library as one undo step; a change that throws (a
// folder whose directory cannot be made) answers an error.
CommandResult libraryCommand(const QString& action, const std::function<CommandResult()>& run)
{
    if (!list())
        return failure(QStringLiteral("The library is not open"));
    return undoableLibraryChange(action, [&] {
        // The exception is caught inside the measured change, not around it. The second snapshot
        // is then still taken, and whatever was done before the throw gets its undo step.
        try {
            return run();
        } catch (...) {
            return failure(QStringLiteral("The library could not be changed"));
        }
    });
}

// What a script sees of a slot of the print sheet.
PropertyDescription slotProperty(const QString& name, float (WFPrintLabelViewInterface::*get)() const)
{
    // Read-only, as the setter is empty. The value is widened from float to double, the form
    // numbers take for scripts.
    return {name, ValueType::Number,
            [get](const ObjectRef& o) { return QVariant(double(((*o.as<WFPrintLabelViewInterface>()).*get)())); },
            {},
            {}};
}

// Describes the root object: the lists a path can start from, the application's properties, and
// the commands for printing and for the top level of the library. The functions ignore their
// object argument, since there is only one application.
void addApplication(Dictionary& d)
{
    ClassDescription c;
    c.name = kApplication;
    // The fields are the key, the class of the members, the function that lists them and the one
    // that names them, then a setter and its undo name, both empty here. The naming function
    // allows access by name, as folderSpecifier uses it.
    c.elements.push_back({QStringLiteral("folders"), kFolder,
                          [](const ObjectRef&) {
                              std::vector<ObjectRef> r;
                              for (const auto& f : QBiAppApplication::folders())
                                  r.push_back(folderRef(f));
                              return r;
                          },
                          [](const ObjectRef& o) { return o.as<QBiAppFolder>()->folderName(); }, {}, {}});
    // Holds designs and folders mixed in library order, although the class given is that of
    // designs; each reference carries its own class name.
    ElementDescription items{QStringLiteral("items"), kDesign,
                             [](const ObjectRef&) {
                                 std::vector<ObjectRef> r;
                                 for (const QBiAppItem& item : QBiAppApplication::items())
                                     if (ObjectRef o = libraryItemRef(item))
                                         r.push_back(o);
                                 return r;
                             },
                             {}, {}, {}};
    // The members have their own place under other keys: the specifiers lead through "folders",
    // "orderedDocuments" and "designs" and do not use "items".
    items.aliases = true;
    c.elements.push_back(items);
    c.elements.push_back({QStringLiteral("orderedDocuments"), kDesign,
                          [](const ObjectRef&) {
                              std::vector<ObjectRef> r;
                              for (const auto& design : QBiAppApplication::orderedDocuments())
                                  r.push_back(designRef(design));
                              return r;
                          },
                          [](const ObjectRef& o) { return o.as<QBDesignDocument>()->displayName(); }, {}, {}});
    c.elements.push_back({QStringLiteral("categories"), kCategory,
                          [](const ObjectRef&) { return refsOf(kCategory, QBiAppApplication::categories()); },
                          {}, {}, {}});
    // The slots of the Paper panel's sheet.
    c.elements.push_back({QStringLiteral("printLabels"), kPrintLabel,
                          [](const ObjectRef&) { return refsOf(kPrintLabel, QBiAppApplication::printLabels()); },
                          {}, {}, {}});
    c.properties.push_back({QStringLiteral("currentDesign"), ValueType::Object,
                            [](const ObjectRef&) {
                                // With no current design the property reads as an invalid value
                                // and not as an empty reference.
                                const ObjectRef o = designRef(QBiAppApplication::currentDesign());
                                return o ? QVariant::fromValue(o) : QVariant();
                            },
                            [](const ObjectRef&, const QVariant& v) {
                                // Anything but a design is refused.
                                const auto design = designOf(v.value<ObjectRef>());
                                if (!design)
                                    return false;
                                QBiAppApplication::setCurrentDesign(design);
                                return true;
                            },
                            {}});
    c.properties.push_back({QStringLiteral("currentFunction"), ValueType::Code,
                            [](const ObjectRef&) { return QVariant::fromValue(QBiAppApplication::currentFunction()); },
                            [](const ObjectRef&, const QVariant& v) {
                                // The code is passed on as an unsigned 32-bit number, and the
                                // setter reports success without checking it here.
                                QBiAppApplication::setCurrentFunction(v.value<uint32_t>());
                                return true;
                            },
                            {}});
    // No label type reads as an empty text. Setting reports success in any case, whereas the
    // printer below can be refused.
    c.properties.push_back(stringProperty(
        QStringLiteral("labelType"), [](const ObjectRef&) { return QBiAppApplication::labelType().value_or(QString()); },
        [](const ObjectRef&, const QString& name) {
            QBiAppApplication::setLabelType(name);
            return true;
        }));
    PropertyDescription printer = stringProperty(
        QStringLiteral("printer"), [](const ObjectRef&) { return QBiAppApplication::printer().value_or(QString()); },
        [](const ObjectRef&, const QString& name) { return QBiAppApplication::setPrinter(name); });
    // An empty text means the value is accepted; any other text is the reason the script gets. The
    // check runs against the names known at the time of the call.
    printer.refusal = [](const ObjectRef&, const QVariant& v) {
        const QString name = v.toString();
        return QBiAppApplication::printerNames().contains(name) ? QString()
                                                               : QStringLiteral("No printer is named \"%1\"").arg(name);
    };
    c.properties.push_back(printer);
    // The sheet of the Paper panel, with no print panel: to the printer, or
    // written as a PDF file.
    c.commands.push_back({QStringLiteral("Print"), {}, std::nullopt, [](const ObjectRef&, const QVariantMap&) {
                              // An empty path selects printing, and PrintToFile hands over a real
                              // one; both go through the same function. If that fails without a
                              // reason of its own, a general message is given, so the script does
                              // not get an empty error.
                              QString error;
                              if (!QBiAppApplication::handlePrintScriptCommand({}, &error))
                                  return failure(error.isEmpty() ? QStringLiteral("Nothing was printed") : error);
                              return CommandResult{};
                          }});
    c.commands.push_back({QStringLiteral("PrintToFile"),
                          {{QStringLiteral("toFile"), ValueType::String, false}},
                          std::nullopt,
                          [](const ObjectRef&, const QVariantMap& a) {
                              const auto path = outputPath(a.value(QStringLiteral("toFile")).toString());
                              if (!path)
                                  return failure(QStringLiteral("toFile must name a file by its absolute path"));
                              QString error;
                              if (!QBiAppApplication::handlePrintScriptCommand(*path, &error))
                                  return failure(error.isEmpty() ? QStringLiteral("Nothing was written to %1").arg(*path)
                                                                 : error);
                              return CommandResult{};
                          }});

    // ---- the library's top level; each change one undo step
    // A new design at the top, not selected, under a fresh name.
    c.commands.push_back({QStringLiteral("AddDesign"), {}, ValueType::Object, [](const ObjectRef&, const QVariantMap&) {
                              // The action name is looked up when the command runs, so it follows
                              // the language of that moment.
                              return libraryCommand(newActionName(), [] {
                                  auto design = std::make_shared<QBDesignDocument>();
                                  if (!QBiAppApplication::insertValue(design, 0, QStringLiteral("orderedDocuments")))
                                      return failure(QStringLiteral("The design could not be added"));
                                  return CommandResult{true, {}, QVariant::fromValue(designRef(design))};
                              });
                          }});
    c.commands.push_back({QStringLiteral("AddFolder"),
                          {{QStringLiteral("name"), ValueType::String, false}},
                          ValueType::Object,
                          [](const ObjectRef&, const QVariantMap& a) {
                              const QString name = a.value(QStringLiteral("name")).toString();
                              // Checked before libraryCommand, so a bad name costs no snapshots.
                              if (!QBiAppListController::isValidItemName(name, true))
                                  return failure(QStringLiteral("\"%1\" is not a folder name").arg(name));
                              return libraryCommand(newActionName(), [&] {
                                  // The folder given only carries the name, and the library makes
                                  // its own. The answer is therefore the last folder of the top
                                  // level, not the object passed in. A directory that cannot be
                                  // made ends in the catch of libraryCommand.
                                  QBiAppApplication::addInFolders(std::make_shared<QBiAppFolder>(name));
                                  const auto all = QBiAppApplication::folders();
                                  return CommandResult{true, {}, QVariant::fromValue(folderRef(all.back()))};
                              });
                          }});
    // A design or folder from anywhere in the library to the top level.
    c.commands.push_back({QStringLiteral("AddInItems"), {kItemArgument}, ValueType::Object,
                          [](const ObjectRef&, const QVariantMap& a) {
                              return libraryCommand(moveActionName(), [&] {
                                  // No target folder means the top level.
                                  return moveInto(nullptr, a.value(kItemArgument.name).value<ObjectRef>());
                              });
                          }});
    c.commands.push_back({QStringLiteral("RemoveFolder"),
                          {{QStringLiteral("folder"), ValueType::Object, false}},
                          std::nullopt,
                          [](const ObjectRef&, const QVariantMap& a) {
                              // A reference that is no folder is refused before anything is
                              // measured. One that is a folder but lies deeper in the tree is
                              // refused further down with its own message.
                              const auto folder = folderOf(a.value(QStringLiteral("folder")).value<ObjectRef>());
                              if (!folder)
                                  return failure(QStringLiteral("Not a folder"));
                              return libraryCommand(deleteActionName(), [&] {
                                  if (!QBiAppApplication::removeFromFolders(folder))
                                      return failure(QStringLiteral("The folder is not at the top of the library"));
                                  return CommandResult{};
                              });
                          }});
    c.commands.push_back({QStringLiteral("RemoveFromItems"), {kItemArgument}, std::nullopt,
                          [](const ObjectRef&, const QVariantMap& a) {
                              const QBiAppItem item = libraryItemOf(a.value(kItemArgument.name).value<ObjectRef>());
                              return libraryCommand(deleteActionName(), [&] {
                                  // Covers only the top level; the folder class has its own
                                  // "Remove" for what it holds.
                                  if (!QBiAppApplication::removeFromItems(item))
                                      return failure(QStringLiteral("That is no entry of the top of the library"));
                                  return CommandResult{};
                              });
                          }});
    c.commands.push_back({QStringLiteral("RemoveFromFoldersAtIndex"), {kIndexArgument}, std::nullopt,
                          [](const ObjectRef&, const QVariantMap& a) {
                              const int index = a.value(kIndexArgument.name).toInt();
                              return libraryCommand(deleteActionName(), [&] {
                                  // The index is passed on as the script gave it, and a false
                                  // answer becomes the message with that number.
                                  return QBiAppApplication::removeFromFoldersAtIndex(index) ? CommandResult{}
                                                                                              : noEntryAt(index);
                              });
                          }});
    c.commands.push_back({QStringLiteral("RemoveFromItemsAtIndex"), {kIndexArgument}, std::nullopt,
                          [](const ObjectRef&, const QVariantMap& a) {
                              const int index = a.value(kIndexArgument.name).toInt();
                              return libraryCommand(deleteActionName(), [&] {
                                  return QBiAppApplication::removeFromItemsAtIndex(index) ? CommandResult{}
                                                                                            : noEntryAt(index);
                              });
                          }});
    c.commands.push_back({QStringLiteral("ReplaceInFolders"),
                          {{QStringLiteral("name"), ValueType::String, false}, kIndexArgument},
                          std::nullopt,
                          [](const ObjectRef&, const QVariantMap& a) {
                              const QString name = a.value(QStringLiteral("name")).toString();
                              const int index = a.value(kIndexArgument.name).toInt();
                              if (!QBiAppListController::isValidItemName(name, true))
                                  return failure(QStringLiteral("\"%1\" is not a folder name").arg(name));
                              // The name is tested before the old folder is touched, so an invalid
                              // one does not cost the script the entry it wanted to replace. The
                              // removal and the new folder make one undo step together.
                              return libraryCommand(newActionName(), [&] {
                                  return QBiAppApplication::replaceInFolders(std::make_shared<QBiAppFolder>(name), index)
                                             ? CommandResult{}
                                             : noEntryAt(index);
                              });
                          }});
    c.commands.push_back({QStringLiteral("ReplaceInItems"), {kIndexArgument, kFolderNameOption}, ValueType::Object,
                          [](const ObjectRef&, const QVariantMap& a) {
                              const int index = a.value(kIndexArgument.name).toInt();
                              QString why;
                              // Decides between folder and design before the library is changed; a
                              // refused name ends the command with the reason.
                              const auto item = replacementItem(a, &why);
                              if (!item)
                                  return failure(why);
                              return libraryCommand(newActionName(), [&] {
                                  if (!QBiAppApplication::replaceInItems(*item, index))
                                      return noEntryAt(index);
                                  // A new folder stands for its name only:
                                  // the one made is the top level's last.
                                  const ObjectRef made = item->isFolder() ? folderRef(QBiAppApplication::folders().back())
                                                                          : libraryItemRef(*item);
                                  return CommandResult{true, {}, QVariant::fromValue(made)};
                              });
                          }});
    d.addClass(std::move(c));

    ClassDescription slot;
    slot.name = kPrintLabel;
    // A slot has no name, so its path is its position among the slots shown now. A slot that is no
    // longer there has no path.
    slot.objectSpecifier = [](const ObjectRef& o) -> std::optional<ObjectReference> {
        const auto all = QBiAppApplication::printLabels();
        const auto it = std::find(all.begin(), all.end(), o.as<WFPrintLabelViewInterface>());
        if (it == all.end())
            return std::nullopt;
        return ObjectReference().byIndex(QStringLiteral("printLabels"), int(it - all.begin()));
    };
    slot.properties = {
        slotProperty(QStringLiteral("xPosition"), &WFPrintLabelViewInterface::xPosition),
        slotProperty(QStringLiteral("yPosition"), &WFPrintLabelViewInterface::yPosition),
        slotProperty(QStringLiteral("width"), &WFPrintLabelViewInterface::width),
        slotProperty(QStringLiteral("height"), &WFPrintLabelViewInterface::height),
    };
    d.addClass(std::move(slot));
}

// Describes a folder with the same kinds of lists and commands as the top level, but limited to
// what the folder holds itself. Deeper folders are reached step by step, each again as an object
// of this class.
void addFolder(Dictionary& d)
{
    ClassDescription c;
    c.name = kFolder;
    c.objectSpecifier = [](const ObjectRef& o) { return folderSpecifier(o.as<QBiAppFolder>()); };
    c.elements.push_back({QStringLiteral("folders"), kFolder,
                          [](const ObjectRef& o) {
                              std::vector<ObjectRef> r;
                              for (const auto& f : o.as<QBiAppFolder>()->folders())
                                  r.push_back(folderRef(f));
                              return r;
                          },
                          [](const ObjectRef& o) { return o.as<QBiAppFolder>()->folderName(); }, {}, {}});
    // Named by the last component, because the folder is already part of the path: "Trips/Beach"
    // is "Beach" among the designs of "Trips". designSpecifier uses the same rule.
    c.elements.push_back({QStringLiteral("designs"), kDesign,
                          [](const ObjectRef& o) {
                              std::vector<ObjectRef> r;
                              for (const auto& doc : o.as<QBiAppFolder>()->designs())
                                  if (auto design = std::dynamic_pointer_cast<QBDesignDocument>(doc))
                                      r.push_back(designRef(design));
                              return r;
                          },
                          [](const ObjectRef& o) { return lastComponent(o.as<QBDesignDocument>()->displayName()); }, {}, {}});
    // The mixed list of the folder, marked as an alias for the same reason as at the top level.
    ElementDescription items{QStringLiteral("items"), kDesign,
                             [](const ObjectRef& o) {
                                 std::vector<ObjectRef> r;
                                 for (const QBiAppItem& item : o.as<QBiAppFolder>()->folderDocs())
                                     if (ObjectRef ref = libraryItemRef(item))
                                         r.push_back(ref);
                                 return r;
                             },
                             {}, {}, {}};
    items.aliases = true;
    c.elements.push_back(items);
    c.properties.push_back(stringProperty(
        QStringLiteral("name"), [](const ObjectRef& o) { return o.as<QBiAppFolder>()->folderName(); },
        [](const ObjectRef& o, const QString& name) {
            // Goes through renameItem, so a script meets the same checks as a user: empty,
            // malformed, used and reserved names are refused. A false answer also covers the case
            // of no library.
            return list() && list()->renameItem(QBiAppItem(o.as<QBiAppFolder>()), name, true);
        }));
    // Each is one undo step, named as the menu command that does the same.
    auto folderCommand = [](const QString& name, const QString& action, std::vector<ArgumentDescription> args,
                            std::optional<ValueType> result,
                            std::function<CommandResult(const QBiAppFolderPtr&, const QVariantMap&)> run) {
        // Wraps a body in libraryCommand, so each folder command gets the test for an open
        // library, the caught exceptions and the undo step. The outer function copies the body and
        // the action because it outlives addFolder; the inner one may use references, as it runs
        // at once.
        return CommandDescription{name, std::move(args), result, [run, action](const ObjectRef& o, const QVariantMap& a) {
                                      return libraryCommand(action, [&] { return run(o.as<QBiAppFolder>(), a); });
                                  }};
    };
    // Shared by the two commands that need a folder name. They copy it, since they stay in the
    // dictionary after this function has ended.
    auto noFolderName = [](const QString& name) { return failure(QStringLiteral("\"%1\" is not a folder name").arg(name)); };
    c.commands.push_back(folderCommand(QStringLiteral("AddFolder"), newActionName(),
                                       {{QStringLiteral("name"), ValueType::String, false}}, ValueType::Object,
                                       [noFolderName](const QBiAppFolderPtr& f, const QVariantMap& a) {
                                           const QString name = a.value(QStringLiteral("name")).toString();
                                           if (!QBiAppListController::isValidItemName(name, true))
                                               return noFolderName(name);
                                           // The folder makes the new one itself, so it is read
                                           // back as the last of its subfolders.
                                           f->addInFolders(name);
                                           const auto all = f->folders();
                                           return CommandResult{true, {}, QVariant::fromValue(folderRef(all.back()))};
                                       }));
    c.commands.push_back(folderCommand(QStringLiteral("AddDesign"), newActionName(), {}, ValueType::Object,
                                       [](const QBiAppFolderPtr& f, const QVariantMap&) {
                                           auto design = std::make_shared<QBDesignDocument>();
                                           // Here the object passed in is the one that joins the
                                           // library, so it can be answered directly. This differs
                                           // from folders, which are made anew from their name.
                                           f->addInDesigns(design);
                                           return CommandResult{true, {}, QVariant::fromValue(designRef(design))};
                                       }));
    // A design or folder from anywhere in the library into this folder.
    c.commands.push_back(folderCommand(QStringLiteral("AddInItems"), moveActionName(), {kItemArgument}, ValueType::Object,
                                       [](const QBiAppFolderPtr& f, const QVariantMap& a) {
                                           return moveInto(f, a.value(kItemArgument.name).value<ObjectRef>());
                                       }));
    // Only what this folder holds itself.
    c.commands.push_back(folderCommand(QStringLiteral("Remove"), deleteActionName(), {kItemArgument}, std::nullopt,
                                       [](const QBiAppFolderPtr& f, const QVariantMap& a) {
                                           const QBiAppItem item = libraryItemOf(a.value(kItemArgument.name).value<ObjectRef>());
                                           // An empty item is refused first, so that the message
                                           // below has a name to show.
                                           if (!item)
                                               return failure(QStringLiteral("Neither a folder nor a design"));
                                           if (!f->removeFromItems(item))
                                               return failure(QStringLiteral("\"%1\" is not in the folder \"%2\"")
                                                                  .arg(item.ownName(), f->folderName()));
                                           return CommandResult{};
                                       }));
    using RemoveAt = bool (QBiAppFolder::*)(int);
    // The three removals differ only in the member function called, so one body serves them all.
    // Each index counts in its own list: the second design may be the fourth entry of the mixed
    // one.
    const std::vector<std::pair<QString, RemoveAt>> removals = {
        {QStringLiteral("RemoveFromFoldersAtIndex"), &QBiAppFolder::removeFromFoldersAtIndex},
        {QStringLiteral("RemoveFromDesignsAtIndex"), &QBiAppFolder::removeFromDesignsAtIndex},
        {QStringLiteral("RemoveFromItemsAtIndex"), &QBiAppFolder::removeFromItemsAtIndex},
    };
    for (const auto& removal : removals) {
        // Copied out of the table, because the command is called long after the table has gone.
        const RemoveAt remove = removal.second;
        c.commands.push_back(folderCommand(removal.first, deleteActionName(), {kIndexArgument}, std::nullopt,
                                           [remove](const QBiAppFolderPtr& f, const QVariantMap& a) {
                                               const int index = a.value(kIndexArgument.name).toInt();
                                               return ((*f).*remove)(index) ? CommandResult{} : noEntryAt(index);
                                           }));
    }
    c.commands.push_back(folderCommand(QStringLiteral("ReplaceInFolders"), newActionName(),
                                       {{QStringLiteral("name"), ValueType::String, false}, kIndexArgument},
                                       std::nullopt, [noFolderName](const QBiAppFolderPtr& f, const QVariantMap& a) {
                                           const QString name = a.value(QStringLiteral("name")).toString();
                                           const int index = a.value(kIndexArgument.name).toInt();
                                           // Unlike at the top level, this check runs inside the
                                           // measured change. Nothing has changed at this point,
                                           // so the snapshots are equal and no undo step is
                                           // recorded.
                                           if (!QBiAppListController::isValidItemName(name, true))
                                               return noFolderName(name);
                                           return f->replaceInFolders(name, index) ? CommandResult{} : noEntryAt(index);
                                       }));
    c.commands.push_back(folderCommand(QStringLiteral("ReplaceInDesigns"), newActionName(), {kIndexArgument},
                                       ValueType::Object, [](const QBiAppFolderPtr& f, const QVariantMap& a) {
                                           const int index = a.value(kIndexArgument.name).toInt();
                                           auto design = std::make_shared<QBDesignDocument>();
                                           // The new design is answered only after it has taken
                                           // the place of the old one. If the index is refused, it
                                           // is dropped when the function returns.
                                           if (!f->replaceInDesigns(design, index))
                                               return noEntryAt(index);
                                           return CommandResult{true, {}, QVariant::fromValue(designRef(design))};
                                       }));
    c.commands.push_back(folderCommand(QStringLiteral("ReplaceInItems"), newActionName(),
                                       {kIndexArgument, kFolderNameOption}, ValueType::Object,
                                       [](const QBiAppFolderPtr& f, const QVariantMap& a) {
                                           const int index = a.value(kIndexArgument.name).toInt();
                                           QString why;
                                           const auto item = replacementItem(a, &why);
                                           if (!item)
                                               return failure(why);
                                           if (!f->replaceInItems(*item, index))
                                               return noEntryAt(index);
                                           // A folder made from a name is read back as the last
                                           // subfolder, while a design is the very object passed
                                           // in. The test has to stay in step with what
                                           // replacementItem returns.
                                           const ObjectRef made =
                                               item->isFolder() ? folderRef(f->folders().back()) : libraryItemRef(*item);
                                           return CommandResult{true, {}, QVariant::fromValue(made)};
                                       }));
    d.addClass(std::move(c));
}

// Describes a design with its labels, names and tracks. Whatever lies inside the package is marked
// with readsContents, so the dictionary can tell it from the names, which are known without
// reading the package.
void addDesign(Dictionary& d)
{
    ClassDescription c;
    c.name = kDesign;
    c.objectSpecifier = [](const ObjectRef& o) { return designSpecifier(o.as<QBDesignDocument>()); };
    // A design not read yet is read when a script asks for its contents.
    c.contentsHeld = [](const ObjectRef& o) { return !o.as<QBDesignDocument>()->hasUnreadPackage(); };
    // Labels have no naming function here and are addressed by index, as elementSpecifier does.
    ElementDescription elements{QStringLiteral("designElementsAsArray"), kElement,
                                [](const ObjectRef& o) {
                                    return refsOf(kElement, o.as<QBDesignDocument>()->designElementsAsArray());
                                },
                                {}, {}, {}};
    elements.readsContents = true;
    c.elements.push_back(elements);
    // The label the design shows and edits.
    PropertyDescription current{QStringLiteral("currentDesignElement"), ValueType::Object,
                                [](const ObjectRef& o) {
                                    // The package has to be read first, since the current label
                                    // comes from its contents. A design without one reads as an
                                    // invalid value.
                                    const auto design = o.as<QBDesignDocument>();
                                    design->loadIfNecessary();
                                    const QBDesignElementPtr element = design->currentDesignElement();
                                    return element ? QVariant::fromValue(ObjectRef(kElement, element)) : QVariant();
                                },
                                {},
                                {}};
    current.readsContents = true;
    c.properties.push_back(current);
    // A script's rename goes through the library's validated rename.
    c.properties.push_back(stringProperty(
        QStringLiteral("name"), [](const ObjectRef& o) { return o.as<QBDesignDocument>()->lastComponentOfFileName(); },
        [](const ObjectRef& o, const QString& name) {
            return list() && list()->renameItem(QBiAppItem(o.as<QBDesignDocument>()), name, true);
        }));
    c.properties.push_back(stringProperty(QStringLiteral("displayName"),
                                          [](const ObjectRef& o) { return o.as<QBDesignDocument>()->displayName(); }));
    PropertyDescription trackList{QStringLiteral("trackList"), ValueType::RecordList,
                            [](const ObjectRef& o) {
                                const auto design = o.as<QBDesignDocument>();
                                design->loadIfNecessary();
                                return QVariant::fromValue(trackRecords(design->tracks()));
                            },
                            [](const ObjectRef& o, const QVariant& v) {
                                const auto design = o.as<QBDesignDocument>();
                                // Converted before the design is touched, so a list with one bad
                                // value leaves the tracks as they were.
                                const auto tracks = tracksFromRecords(v.value<QList<QVariantMap>>());
                                if (!tracks || !design->tracks())
                                    return false;
                                design->loadIfNecessary();
                                design->tracks()->setTrackListFromScript(*tracks);
                                // Marks the design as changed, so that the new tracks are saved
                                // with it.
                                design->updateChangeCount(kit::Document::ChangeDone);
                                return true;
                            },
                            QBLocalizedString(QStringLiteral("MenuSetTracks"))};
    trackList.readsContents = true;
    c.properties.push_back(trackList);
    c.commands.push_back({QStringLiteral("Select"), {}, std::nullopt, [](const ObjectRef& o, const QVariantMap&) {
                              // Sets the same thing as the application's "currentDesign" property,
                              // but is asked of the design itself.
                              QBiAppApplication::setCurrentDesign(o.as<QBDesignDocument>());
                              return CommandResult{};
                          }});
    d.addClass(std::move(c));
}

// Describes a label: its items, background, hole and export. Most changes here are undone by the
// dictionary under the action given, but the hole records its own step.
void addElement(Dictionary& d)
{
    ClassDescription c;
    c.name = kElement;
    c.objectSpecifier = [](const ObjectRef& o) { return elementSpecifier(o.as<QBDesignElement>()); };
    // Setting the list orders and removes the element's own items; an item
    // of another label, or one named twice, is refused (an item lives in one
    // list only).
    c.elements.push_back({QStringLiteral("objectListFromScript"), kItem,
                          [](const ObjectRef& o) {
                              std::vector<ObjectRef> r;
                              for (const auto& item : o.as<QBDesignElement>()->objectListFromScript())
                                  r.push_back(itemRef(item));
                              return r;
                          },
                          {},
                          [](const ObjectRef& o, const std::vector<ObjectRef>& given) {
                              const auto element = o.as<QBDesignElement>();
                              // A reference to the live list, not a copy. It is used only for the
                              // tests and must not be read after the new list has been set.
                              const QBObjectList& own = element->objectList();
                              // The new list is collected completely before anything is set, so a
                              // refusal part of the way through leaves the label untouched.
                              QBObjectList items;
                              for (const ObjectRef& ref : given) {
                                  // The lineage holds the class and its ancestors. An oval is
                                  // accepted because its line leads over QBRectItem to
                                  // QBGraphicsItem, while a design or folder is refused before its
                                  // pointer is read as an item.
                                  const auto lineage = QBiAppScriptSuite::dictionary().lineage(ref.className);
                                  const bool isItem = std::any_of(lineage.begin(), lineage.end(), [](const auto* c) {
                                      return c->name == kItem;
                                  });
                                  if (!isItem)
                                      return false;
                                  // Undo brings back items that are in no label now.
                                  const auto item = ref.as<QBGraphicsItem>();
                                  const bool here = std::find(own.begin(), own.end(), item) != own.end();
                                  // An item is taken if it is in this label or in none. Given A,
                                  // B, C as the present items, the list C, A orders the two and
                                  // removes B; A, A is refused, as is an item of another label.
                                  if ((!here && elementHolding(item.get()))
                                      || std::find(items.begin(), items.end(), item) != items.end())
                                      return false;
                                  items.push_back(item);
                              }
                              // The count is kept to see whether setting the list has already
                              // marked the design as changed. Only if it has not is the change
                              // counted below, so one script call is not counted twice.
                              QBDesignDocument* doc = element->document();
                              const int before = doc ? doc->changeCount() : 0;
                              element->setObjectListFromScript(items);
                              // A design the canvas does not show is marked
                              // changed too, so the change is saved.
                              if (doc && doc->changeCount() == before)
                                  doc->updateChangeCount(kit::Document::ChangeDone);
                              return true;
                          },
                          QBLocalizedString(QStringLiteral("MenuArrange"))});
    // Read-only, as no setter is given.
    c.properties.push_back(
        stringProperty(QStringLiteral("name"), [](const ObjectRef& o) { return o.as<QBDesignElement>()->name(); }));
    // The colour travels as a list of texts. The action lets the dictionary undo the change by
    // setting the old list again.
    c.properties.push_back({QStringLiteral("backgroundColor"), ValueType::StringList,
                            [](const ObjectRef& o) { return QVariant(o.as<QBDesignElement>()->backgroundColorFromScript()); },
                            [](const ObjectRef& o, const QVariant& v) {
                                o.as<QBDesignElement>()->setBackgroundColorFromScript(v.toStringList());
                                return true;
                            },
                            QBLocalizedString(QStringLiteral("MenuSetColor"))});
    c.properties.push_back({QStringLiteral("holeSize"), ValueType::Code,
                            [](const ObjectRef& o) {
                                // A hole that has no code for scripts reads as an invalid value.
                                const auto code = o.as<QBDesignElement>()->holeSizeFromScript();
                                return code ? QVariant::fromValue(*code) : QVariant();
                            },
                            [](const ObjectRef& o, const QVariant& v) {
                                // The undo step keeps the whole record, so an
                                // other hole's insets come back too.
                                const auto element = o.as<QBDesignElement>();
                                // The record is read before and after, because the setter takes
                                // only a code and the label itself works out the rest. When both
                                // are equal, neither the change count nor the undo list is
                                // touched.
                                const QBHoleSize from = element->holeSize();
                                element->setHoleSizeFromScript(v.value<uint32_t>());
                                const QBHoleSize to = element->holeSize();
                                if (!QBEqualHoleSize(from, to)) {
                                    if (QBDesignDocument* doc = element->document())
                                        doc->updateChangeCount(kit::Document::ChangeDone);
                                    registerHoleUndo(element, from, to, kit::Document::ChangeDone);
                                }
                                return true;
                            },
                            // Recorded by the setter.
                            {}});
    c.commands.push_back(
        {QStringLiteral("Export"),
         {{QStringLiteral("toFile"), ValueType::String, false},
          {QStringLiteral("format"), ValueType::Code, true},
          {QStringLiteral("width"), ValueType::Number, true},
          {QStringLiteral("height"), ValueType::Number, true},
          {QStringLiteral("ppi"), ValueType::Integer, true},
          {QStringLiteral("quality"), ValueType::Integer, true}},
         std::nullopt,
         [](const ObjectRef& o, const QVariantMap& a) {
             // Starts from the defaults of the argument record and overwrites only what the script
             // gave. An option left out therefore keeps its default and is not read as zero.
             QBDesignElement::ExportArguments args;
             args.element = o.as<QBDesignElement>();
             // The same path rules as for printing to a file: absolute after "~" is expanded, and
             // no directory.
             const auto path = outputPath(a.value(QStringLiteral("toFile")).toString());
             if (!path)
                 return failure(QStringLiteral("toFile must name a file by its absolute path"));
             args.toFile = *path;
             if (a.contains(QStringLiteral("format")))
                 args.format = a.value(QStringLiteral("format")).value<uint32_t>();
             if (a.contains(QStringLiteral("width")))
                 args.width = a.value(QStringLiteral("width")).toDouble();
             if (a.contains(QStringLiteral("height")))
                 args.height = a.value(QStringLiteral("height")).toDouble();
             if (a.contains(QStringLiteral("ppi")))
                 args.ppi = a.value(QStringLiteral("ppi")).toInt();
             if (a.contains(QStringLiteral("quality")))
                 args.quality = a.value(QStringLiteral("quality")).toInt();
             if (!args.element->handleExportCommand(args))
                 return failure(QStringLiteral("Nothing was written to %1").arg(*path));
             return CommandResult{};
         }});
    d.addClass(std::move(c));
}

// Describes the item classes from the base down. A subclass lists only what it adds and names its
// superclass for the rest, and itemRef decides which of the names an item gets.
void addItems(Dictionary& d)
{
    // The action names are read once, while the dictionary is built, and copied into the
    // properties. They do not follow a later change of language.
    const QString move = QBLocalizedString(QStringLiteral("MenuMove"));
    const QString scale = QBLocalizedString(QStringLiteral("MenuScale"));
    const QString rotate = QBLocalizedString(QStringLiteral("MenuRotate"));
    const QString color = QBLocalizedString(QStringLiteral("MenuSetColor"));
    const QString lineWidth = QBLocalizedString(QStringLiteral("MenuSetLineWidth"));
    const QString fill = QBLocalizedString(QStringLiteral("MenuSetFill"));
    const QString textOptions = QBLocalizedString(QStringLiteral("MenuSetTextOptions"));

    ClassDescription item;
    item.name = kItem;
    item.objectSpecifier = [](const ObjectRef& o) { return itemSpecifier(o.as<QBGraphicsItem>()); };
    // Position, size and rotation hold for every item class. Position and size are grouped under
    // the same action as the matching change made by hand: both coordinates under moving, width
    // and height under scaling.
    item.properties = {
        itemProperty<QBGraphicsItem, float>(QStringLiteral("xPosition"), ValueType::Number, &QBGraphicsItem::xPosition,
                                            &QBGraphicsItem::setXPosition, move),
        itemProperty<QBGraphicsItem, float>(QStringLiteral("yPosition"), ValueType::Number, &QBGraphicsItem::yPosition,
                                            &QBGraphicsItem::setYPosition, move),
        itemProperty<QBGraphicsItem, float>(QStringLiteral("width"), ValueType::Number, &QBGraphicsItem::width,
                                            &QBGraphicsItem::setWidth, scale),
        itemProperty<QBGraphicsItem, float>(QStringLiteral("height"), ValueType::Number, &QBGraphicsItem::height,
                                            &QBGraphicsItem::setHeight, scale),
        itemProperty<QBGraphicsItem, float>(QStringLiteral("rotation"), ValueType::Number, &QBGraphicsItem::rotation,
                                            &QBGraphicsItem::setRotation, rotate),
    };
    d.addClass(item);

    // Colour, line width and fill belong to the rectangle and are inherited by the oval. The
    // property functions cast to QBRectItem, so an item announced under either name must really be
    // one.
    ClassDescription rect;
    rect.name = kRect;
    rect.superclass = kItem;
    rect.properties = {
        itemListProperty<QBRectItem>(QStringLiteral("color"), &QBRectItem::colorFromScript,
                                     &QBRectItem::setColorFromScript, color),
        itemProperty<QBRectItem, float>(QStringLiteral("strokeWidth"), ValueType::Number,
                                        &QBRectItem::strokeWidthFromScript, &QBRectItem::setStrokeWidthFromScript,
                                        lineWidth),
        itemProperty<QBRectItem, bool>(QStringLiteral("fill"), ValueType::Boolean, &QBRectItem::fillFromScript,
                                       &QBRectItem::setFillFromScript, fill),
    };
    d.addClass(rect);
    // Adds nothing of its own; it exists so that scripts can tell an oval from a rectangle.
    ClassDescription oval;
    oval.name = kOval;
    oval.superclass = kRect;
    d.addClass(oval);

    // Has its own colour and line width because it derives from the base item and not from the
    // rectangle. It has no fill.
    ClassDescription line;
    line.name = kLine;
    line.superclass = kItem;
    line.properties = {
        itemListProperty<QBLineItem>(QStringLiteral("color"), &QBLineItem::colorFromScript,
                                     &QBLineItem::setColorFromScript, color),
        itemProperty<QBLineItem, float>(QStringLiteral("strokeWidth"), ValueType::Number,
                                        &QBLineItem::strokeWidthFromScript, &QBLineItem::setStrokeWidthFromScript,
                                        lineWidth),
    };
    d.addClass(line);

    // The colour is undone through its action, while the path below is given none and so records
    // no step.
    ClassDescription image;
    image.name = kImage;
    image.superclass = kItem;
    image.properties = {
        itemListProperty<QBImageItem>(QStringLiteral("color"), &QBImageItem::colorFromScript,
                                      &QBImageItem::setColorFromScript, color),
        // The picture is read from a regular file only; the reader keeps to
        // the picture size caps. Not undoable: the old picture is not a path.
        stringProperty(
            QStringLiteral("path"),
            [](const ObjectRef& o) {
                auto i = std::dynamic_pointer_cast<QBImageItem>(o.as<QBGraphicsItem>());
                return i ? i->path() : QString();
            },
            [](const ObjectRef& o, const QString& path) {
                // The cast may give null; this is tested together with the file below, before the
                // item is used.
                auto i = std::dynamic_pointer_cast<QBImageItem>(o.as<QBGraphicsItem>());
                QString expanded = path;
                if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/")))
                    expanded.replace(0, 1, QDir::homePath());
                const QFileInfo info(expanded);
                // Refuses relative paths, directories, missing files and a last component that is
                // a symbolic link. Links further up in the path are resolved by canonicalFilePath,
                // and what they lead to has to be a file as well.
                if (!i || !QDir::isAbsolutePath(expanded) || !info.isFile() || info.isSymLink()
                    || !QFileInfo(info.canonicalFilePath()).isFile())
                    return false;
                // The resolved path is handed over, not the one given, so the file read is the one
                // that was tested. The label is passed along and is null for an item that is in
                // none.
                return i->setPath(info.canonicalFilePath(), elementHolding(i.get()).get());
            }),
    };
    d.addClass(image);

    // The properties shared by all text items. What concerns a text box only is added by the next
    // class.
    ClassDescription text;
    text.name = kText;
    text.superclass = kItem;
    text.properties = {
        itemListProperty<QBTextItem>(QStringLiteral("color"), &QBTextItem::colorFromScript,
                                     &QBTextItem::setColorFromScript, color),
        itemProperty<QBTextItem, bool>(QStringLiteral("trackingInside"), ValueType::Boolean,
                                       &QBTextItem::trackingInsideFromScript, &QBTextItem::setTrackingInsideFromScript,
                                       textOptions),
    };
    d.addClass(text);

    // Inherits colour and tracking from the text class and the geometry from the item base. The
    // override colour and the switch that turns it on are separate properties, so a script can set
    // either without the other.
    ClassDescription textRect;
    textRect.name = kTextRect;
    textRect.superclass = kText;
    textRect.properties = {
        itemProperty<QBTextRectItem, bool>(QStringLiteral("constrainToEdge"), ValueType::Boolean,
                                           &QBTextRectItem::constrainToEdgeFromScript,
                                           &QBTextRectItem::setConstrainToEdgeFromScript, textOptions),
        itemProperty<QBTextRectItem, bool>(QStringLiteral("shrinkToFit"), ValueType::Boolean,
                                           &QBTextRectItem::shrinkToFitFromScript,
                                           &QBTextRectItem::setShrinkToFitFromScript, textOptions),
        itemProperty<QBTextRectItem, bool>(QStringLiteral("opposeTextAlignment"), ValueType::Boolean,
                                           &QBTextRectItem::opposeTextAlignmentFromScript,
                                           &QBTextRectItem::setOpposeTextAlignmentFromScript, textOptions),
        itemProperty<QBTextRectItem, bool>(QStringLiteral("overrideTextColor"), ValueType::Boolean,
                                           &QBTextRectItem::overrideTextColorFromScript,
                                           &QBTextRectItem::setOverrideTextColorFromScript, textOptions),
        itemListProperty<QBTextRectItem>(QStringLiteral("textColorOverride"),
                                         &QBTextRectItem::textColorOverrideFromScript,
                                         &QBTextRectItem::setTextColorOverrideFromScript, color),
    };
    d.addClass(textRect);
}

// Describes the template categories and their templates. Both are addressed by index, as neither
// list has a naming function here.
void addTemplates(Dictionary& d)
{
    ClassDescription category;
    category.name = kCategory;
    // The position is looked up in the present list each time, so the path is right only as long
    // as the categories keep their order.
    category.objectSpecifier = [](const ObjectRef& o) -> std::optional<ObjectReference> {
        const auto all = QBiAppApplication::categories();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == o.as<QBTemplateCategory>())
                return ObjectReference().byIndex(QStringLiteral("categories"), int(i));
        return std::nullopt;
    };
    category.elements.push_back({QStringLiteral("templates"), kTemplate,
                                 [](const ObjectRef& o) { return refsOf(kTemplate, o.as<QBTemplateCategory>()->templates()); },
                                 {}, {}, {}});
    category.properties.push_back(stringProperty(
        QStringLiteral("name"), [](const ObjectRef& o) { return o.as<QBTemplateCategory>()->localizedName(); }));
    d.addClass(std::move(category));

    ClassDescription t;
    t.name = kTemplate;
    t.objectSpecifier = [](const ObjectRef& o) -> std::optional<ObjectReference> {
        const auto designTemplate = o.as<QBDesignTemplate>();
        // A template without a category has no path.
        const auto owner = designTemplate->category();
        if (!owner)
            return std::nullopt;
        const auto templates = owner->templates();
        for (size_t i = 0; i < templates.size(); ++i)
            if (templates[i] == designTemplate) {
                // Two positions are needed, that of the template in its category and that of the
                // category in the application. If the category is no longer listed, the search
                // ends without a path.
                const auto all = QBiAppApplication::categories();
                for (size_t c = 0; c < all.size(); ++c)
                    if (all[c] == owner)
                        return ObjectReference()
                            .byIndex(QStringLiteral("categories"), int(c))
                            .byIndex(QStringLiteral("templates"), int(i));
            }
        return std::nullopt;
    };
    using Getter = QString (QBDesignTemplate::*)() const;
    using Setter = void (QBDesignTemplate::*)(const QString&);
    // Each row holds a key with its getter and setter. The loop below makes a property of it, so a
    // new text field needs one more row only.
    const std::vector<std::tuple<QString, Getter, Setter>> fields = {
        {QStringLiteral("title"), &QBDesignTemplate::title, &QBDesignTemplate::setTitle},
        {QStringLiteral("email"), &QBDesignTemplate::email, &QBDesignTemplate::setEmail},
        {QStringLiteral("website"), &QBDesignTemplate::website, &QBDesignTemplate::setWebsite},
        {QStringLiteral("author"), &QBDesignTemplate::author, &QBDesignTemplate::setAuthor},
        {QStringLiteral("templateDescription"), &QBDesignTemplate::templateDescription,
         &QBDesignTemplate::setTemplateDescription},
        {QStringLiteral("locale"), &QBDesignTemplate::locale, &QBDesignTemplate::setLocale},
    };
    for (const auto& field : fields) {
        // Copies: clang 14, which builds the fuzzers, cannot capture
        // structured bindings.
        const Getter get = std::get<1>(field);
        const Setter set = std::get<2>(field);
        // No action is given, so changes of these fields are not recorded for undo.
        PropertyDescription p = stringProperty(
            std::get<0>(field), [get](const ObjectRef& o) { return ((*o.as<QBDesignTemplate>()).*get)(); },
            [set](const ObjectRef& o, const QString& v) {
                ((*o.as<QBDesignTemplate>()).*set)(v);
                return true;
            });
        // Only My Templates take changes; others keep their values.
        p.refusal = [](const ObjectRef& o, const QVariant&) {
            // An empty text lets the change through. The question is asked of the template at the
            // time of the call and not when the property is described.
            return o.as<QBDesignTemplate>()->isMyTemplate()
                       ? QString()
                       : QStringLiteral("Only the templates of My Templates can be changed");
        };
        t.properties.push_back(p);
    }
    // The new design joins the library, not selected; it answers its path.
    // The template answers this command itself, never its design.
    t.commands.push_back({QStringLiteral("CreateDesign"), {}, ValueType::Object,
                          [](const ObjectRef& o, const QVariantMap&) {
                              // Tested here because this command goes straight to
                              // undoableLibraryChange, which does not ask whether there is a
                              // library.
                              if (!list())
                                  return failure(QStringLiteral("The library is not open"));
                              return undoableLibraryChange(newActionName(), [&] {
                                  // The template makes the design and puts it into the library
                                  // itself. The snapshots around the call notice it as an added
                                  // entry, and that is what makes the command undoable.
                                  const auto design = o.as<QBDesignTemplate>()->handleCreateDesignCommand();
                                  if (!design)
                                      return failure(QStringLiteral("The template holds no design"));
                                  return CommandResult{true, {}, QVariant::fromValue(designRef(design))};
                              });
                          }});
    d.addClass(std::move(t));
}

// The registration on the bus: the adaptor, the name it was made for and the connection it sits
// on. makeAvailable sets the three together.
struct SuiteState {
    std::unique_ptr<kit::scripting::BusAdaptor> adaptor;
    QString busName;
    // A Qt connection object cannot be made without a name. This one names no open connection and
    // only fills the place until makeAvailable stores a real one.
    QDBusConnection connection{QStringLiteral("quillmark-scripting-none")};
};
SuiteState& state()
{
    // Made on first use and not deleted, so the adaptor does not go away by itself when the
    // process ends its statics; withdraw removes it.
    static SuiteState* s = new SuiteState;
    return *s;
}

} // namespace

// Built on the first call and then kept for the life of the process. The add functions must not
// call this themselves while they build, as the static is not ready yet; their inner functions
// may, because they run later.
kit::scripting::Dictionary& QBiAppScriptSuite::dictionary()
{
    static Dictionary* d = [] {
        auto* dictionary = new Dictionary;
        dictionary->setApplication([] { return ObjectRef(kApplication, applicationToken()); });
        // Looked up for each use, so the dictionary does not hold on to a window that has been
        // closed. Without a window there is no undo manager, and null is answered.
        dictionary->setUndoManagerProvider([]() -> kit::UndoManager* {
            kit::Window* window = QBiAppDocumentController::applicationWindow();
            return window ? window->undoManager() : nullptr;
        });
        // Several of these read localized action names while they run, so the language has to be
        // settled before the first call of dictionary().
        addApplication(*dictionary);
        addFolder(*dictionary);
        addDesign(*dictionary);
        addElement(*dictionary);
        addItems(*dictionary);
        addTemplates(*dictionary);
        return dictionary;
    }();
    return *d;
}

// Turns a bus name into an object path: "org.demo.App-2" becomes "/org/demo/App_2". D-Bus allows
// only ASCII letters, digits and the underscore in a path element, so anything else is replaced by
// an underscore.
QString QBiAppScriptSuite::rootPathFor(const QString& busName)
{
    QString path;
    // Empty parts are skipped because a path may not contain two slashes in a row. A name with no
    // usable part gives the root path "/".
    for (const QString& part : busName.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        QString clean;
        for (QChar c : part)
            clean += (c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('_'))) ? c : QLatin1Char('_');
        path += QLatin1Char('/') + clean;
    }
    return path.isEmpty() ? QStringLiteral("/") : path;
}

bool QBiAppScriptSuite::makeAvailable(const QString& busName, QDBusConnection connection)
{
    SuiteState& s = state();
    // A second call with the same name changes nothing, even if another connection is given;
    // withdraw has to come first to change the connection.
    if (s.adaptor && s.adaptor->isRegistered() && s.busName == busName)
        return true;
    // The old registration goes before the new one is tried. If the new one then fails, nothing is
    // registered and isAvailable answers false.
    withdraw();
    auto adaptor = std::make_unique<BusAdaptor>(dictionary(), rootPathFor(busName), busName);
    // The adaptor is stored only after it has been registered; on failure it is destroyed when the
    // function returns.
    if (!adaptor->registerOn(connection))
        return false;
    s.adaptor = std::move(adaptor);
    s.busName = busName;
    s.connection = connection;
    return true;
}

// An adaptor alone is not enough, since it has to be registered as well. The other queries ask
// this first, except adaptor().
bool QBiAppScriptSuite::isAvailable()
{
    return state().adaptor && state().adaptor->isRegistered();
}

// The name the registration was made for. Whether the bus has granted that name is a different
// question, answered by serviceName.
QString QBiAppScriptSuite::busName()
{
    return isAvailable() ? state().busName : QString();
}

QString QBiAppScriptSuite::serviceName()
{
    if (!isAvailable())
        return {};
    QDBusConnection bus = state().connection;
    QDBusConnectionInterface* daemon = bus.interface();
    // The well-known name is given only if this very connection owns it on the bus. Another
    // process may hold it, and then callers would reach that one.
    if (daemon && daemon->serviceOwner(state().busName).value() == bus.baseService())
        return state().busName;
    // The unique name that the bus gave this connection always leads to this process, so it serves
    // when the well-known name does not.
    return bus.baseService();
}

QString QBiAppScriptSuite::rootPath()
{
    return isAvailable() ? state().adaptor->rootPath() : QString();
}

// Null before makeAvailable has succeeded and after withdraw. The pointer stays owned by the suite
// and must not be kept beyond a withdraw.
kit::scripting::BusAdaptor* QBiAppScriptSuite::adaptor()
{
    return state().adaptor.get();
}

void QBiAppScriptSuite::withdraw()
{
    // Destroys the adaptor and forgets the name. The stored connection is left, but the queries do
    // not use it while there is no adaptor. Calling this with nothing registered does no harm, and
    // makeAvailable relies on that.
    state().adaptor.reset();
    state().busName.clear();
}
