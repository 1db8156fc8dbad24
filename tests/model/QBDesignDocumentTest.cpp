/*
 * Tests the design document: an ordered set of design elements, one of them current, each with its
 * own list of graphics items. Most calls on the document act on the current element, so the tests
 * first choose it with setCurrentNthDesignElementNamed, which also makes a missing element, and
 * then fill currentObjectList. The shell, thumbnail controller and main window are fakes that the
 * document finds without being handed them, so a fake has to exist before the call it is meant to
 * observe. The remaining tests cover change counts, package paths, loading and unloading, and
 * printing.
 */
#include "QBShellServicesFake.h"

#include "model/QBElementThumbImage.h"
#include "kit/foundation/Paths.h"
#include "model/QBDesignDocument.h"
#include "model/QBGraphicsItem.h"
#include "model/WFTracks.h"
#include "support/TestEnv.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// Layer 0 is treated as the background and layer 1 as the foreground by the mixing and background
// tests below.
QBGraphicsItemPtr itemOnLayer(int layer, bool locked = false)
{
    auto item = std::make_shared<QBGraphicsItem>();
    item->setLayer(layer);
    item->setLocked(locked);
    return item;
}

// Stands in for a text item class of the text layer.
class NamedItem : public QBGraphicsItem {
public:
    explicit NamedItem(QString name) : name_(std::move(name)) {}
    // The text item query has to go by this string, since the items in its test all share one C++
    // type.
    QString className() const override { return name_; }

private:
    QString name_;
};

// Lets a test mark the design as read from its package.
class ReadDesign : public QBDesignDocument {
public:
    // Only sets the flag and reads nothing, so unloadIfLoaded can be tested without a package on
    // disk.
    void pretendRead() { setLoadedFromFile(true); }
};

// Gives one name per element in the design's own order, so repeated kinds and wrong positions both
// show up in a comparison.
QStringList kinds(const QBDesignDocument& d)
{
    QStringList result;
    for (const auto& e : d.enumerateDesignElements())
        result << e->name();
    return result;
}

TEST(QBDesignDocumentTest, NewDesignHoldsOneEmptyCurrentDisc)
{
    QBDesignDocument design;
    EXPECT_EQ(kinds(design), QStringList{"Disc"});
    EXPECT_EQ(design.currentDesignElementName(), "Disc");
    EXPECT_EQ(design.currentDesignElement()->uID(), 1u);
    // The addresses are compared because currentObjectList must be the element's own list, not a
    // copy; the tests fill elements by changing it in place.
    EXPECT_EQ(&design.currentObjectList(), &design.currentDesignElement()->objectList());
    EXPECT_EQ(design.currentLabelSpec()->getType(), "Disc");
    // The Disc element exists, but a kind counts as present only once one of its elements holds an
    // item.
    EXPECT_FALSE(design.hasViewType("Disc"));
    EXPECT_EQ(design.editModeChanges(), 0);
    EXPECT_TRUE(design.tracks());
    EXPECT_TRUE(design.savesTracks());
    // A fresh design already reports true here, before setBeingDeleted has been called.
    EXPECT_TRUE(design.beingDeleted());
    EXPECT_FALSE(design.hasUndoManager());

    design.currentObjectList().push_back(itemOnLayer(1));
    EXPECT_TRUE(design.hasViewType("Disc"));
    EXPECT_FALSE(design.hasViewType("CDCover"));
}

TEST(QBDesignDocumentTest, ElementsStayInLabelKindOrderThenCreationOrder)
{
    QBDesignDocument design;
    const QBDesignElementPtr firstDisc = design.currentDesignElement();
    design.addDesignElement(QBDesignElement::designElementWithName("CDCover", &design));
    const auto secondDisc = QBDesignElement::designElementWithName("Disc", &design);
    design.addDesignElement(secondDisc);
    design.addDesignElement(QBDesignElement::designElementWithName("VHSFace", &design));
    design.addDesignElement(QBDesignElement::designElementWithName("CDTrayInsert", &design));
    design.addDesignElement(secondDisc); // already there
    design.addDesignElement(nullptr);

    // The elements were added as CDCover, Disc, VHSFace, CDTrayInsert after the initial Disc. Each
    // goes to the place of its kind, and the second Disc goes behind the first. The repeated and
    // the null additions leave no trace.
    EXPECT_EQ(kinds(design), (QStringList{"Disc", "Disc", "CDCover", "CDTrayInsert", "VHSFace"}));
    EXPECT_EQ(design.nthDesignElementNamed("Disc", 0), firstDisc);
    EXPECT_EQ(design.nthDesignElementNamed("Disc", 1), secondDisc);
    EXPECT_EQ(design.nthDesignElementNamed("Disc", 2), nullptr);
    EXPECT_EQ(design.designElementNamed("Disc", secondDisc->uID()), secondDisc);
    // The kind and the id must both match: this id exists, but it belongs to a Disc.
    EXPECT_EQ(design.designElementNamed("CDCover", secondDisc->uID()), nullptr);
    EXPECT_EQ(design.objectListForNthElementNamed("Disc", 1), &secondDisc->objectList());
    // Lookups answer null for a missing kind and do not create it, unlike
    // setCurrentNthDesignElementNamed.
    EXPECT_EQ(design.objectListForNthElementNamed("DVDCover", 0), nullptr);
    EXPECT_EQ(design.objectListForElementName("Disc", 999), nullptr);
}

TEST(QBDesignDocumentTest, CurrentElementRules)
{
    QBDesignDocument design;
    const QBDesignElementPtr disc = design.currentDesignElement();

    // Null is ignored, so there is a current element at all times.
    design.setCurrentDesignElement(nullptr);
    EXPECT_EQ(design.currentDesignElement(), disc);

    // A kind not yet present is made and inserted in order.
    design.setCurrentNthDesignElementNamed("VHSFace", 0);
    // CDCover is made after VHSFace yet lands before it, because the position follows the kind and
    // not the time of creation.
    design.setCurrentNthDesignElementNamed("CDCover", 0);
    EXPECT_EQ(kinds(design), (QStringList{"Disc", "CDCover", "VHSFace"}));
    EXPECT_EQ(design.currentDesignElementName(), "CDCover");
    const QBDesignElementPtr cover = design.currentDesignElement();

    // The element exists by now, so it is selected again and no second CDCover is made.
    design.setCurrentNthDesignElementNamed("CDCover", 0);
    EXPECT_EQ(design.currentDesignElement(), cover);

    design.setCurrentDesignElementName("Disc", disc->uID());
    EXPECT_EQ(design.currentDesignElement(), disc);

    // Unknown kinds never become elements.
    design.setCurrentNthDesignElementNamed("NoSuchKind", 0);
    design.setCurrentDesignElementName("NoSuchKind", 1);
    EXPECT_EQ(design.currentDesignElement(), disc);
    EXPECT_EQ(kinds(design).size(), 3);
}

TEST(QBDesignDocumentTest, DeletingElementsNeverEmptiesTheDesign)
{
    QBDesignDocument design;
    const QBDesignElementPtr disc = design.currentDesignElement();
    design.setCurrentNthDesignElementNamed("CDCover", 0);
    const QBDesignElementPtr cover = design.currentDesignElement();
    design.setCurrentNthDesignElementNamed("DVDCover", 0);

    // Elements are matched by identity: another Disc of the same kind does not cause the design's
    // own Disc to be removed.
    design.deleteDesignElement(QBDesignElement::designElementWithName("Disc", &design)); // not in the design
    EXPECT_EQ(kinds(design).size(), 3);

    // The current element goes: the first Disc takes over.
    design.deleteDesignElement(design.currentDesignElement());
    EXPECT_EQ(design.currentDesignElement(), disc);

    // With no Disc left to fall back on, the remaining CDCover becomes current.
    design.deleteDesignElement(disc);
    EXPECT_EQ(design.currentDesignElement(), cover);

    // Removing the last element makes a new, empty Disc in its place, so code that uses the
    // current element needs no null check.
    design.deleteDesignElement(cover);
    EXPECT_EQ(kinds(design), QStringList{"Disc"});
    // The local pointer still holds the old Disc, so its address cannot have been reused and a
    // difference proves a new element.
    EXPECT_NE(design.currentDesignElement(), disc);
    EXPECT_TRUE(design.currentObjectList().empty());
}

TEST(QBDesignDocumentTest, CommaSeparatedElementsNameKindsWithItemsOnce)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, int>> elements; // kind, item count
        QString expected;
    };
    // An element with no items adds no name, and a kind with several filled elements is named
    // once. In the last case the kinds are added as VHSFace, Disc, CDCover and come out in label
    // order.
    const std::vector<Case> cases = {
        {"empty design", {}, ""},
        {"filled disc", {{"Disc", 1}}, "Disc"},
        {"two filled discs", {{"Disc", 1}, {"Disc", 2}}, "Disc"},
        {"empty elements left out", {{"Disc", 0}, {"CDCover", 1}, {"VHSFace", 0}}, "CDCover"},
        {"order of kinds", {{"VHSFace", 1}, {"Disc", 1}, {"CDCover", 3}}, "Disc,CDCover,VHSFace"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QBDesignDocument design;
        for (const auto& [kind, count] : c.elements) {
            // The design's own empty "Disc" comes first.
            QBDesignElementPtr e = QBDesignElement::designElementWithName(QString::fromLatin1(kind), &design);
            for (int i = 0; i < count; ++i)
                e->objectList().push_back(itemOnLayer(1));
            design.addDesignElement(e);
        }
        EXPECT_EQ(design.commaSeparatedDesignElements(), c.expected);
    }
}

TEST(QBDesignDocumentTest, ItemQueriesOfTheCurrentElement)
{
    QBDesignDocument design;
    const auto lockedBg = itemOnLayer(0, true);
    const auto bg = itemOnLayer(0);
    const auto lockedFg = itemOnLayer(1, true);
    const auto fg = itemOnLayer(1);
    // Positions are 0 to 3 in this order, so the last index on layer 0 is 1 and the first on layer
    // 1 is 2. Locked items count for these indexes too.
    design.currentObjectList() = {lockedBg, bg, lockedFg, fg};

    EXPECT_EQ(design.lockedItems(), (QBObjectList{lockedBg, lockedFg}));
    EXPECT_EQ(design.lockedItemsInLayer(1), QBObjectList{lockedFg});
    EXPECT_EQ(design.unlockedItemsInLayer(0), QBObjectList{bg});
    EXPECT_EQ(design.maxIndexForLayer(0), 1);
    EXPECT_EQ(design.minIndexForLayer(1), 2);

    int visited = 0;
    // The callback empties the list on its first call. Four visits show that the walk runs over a
    // copy, which also keeps callers free to delete or reorder items from inside it.
    design.makeObjectsPerformSelector([&](QBGraphicsItem& item) {
        ++visited;
        design.currentObjectList().clear(); // the walk goes on over what it started with
    });
    EXPECT_EQ(visited, 4);
}

TEST(QBDesignDocumentTest, ObjectListOfAnElementIsReplaced)
{
    QBDesignDocument design;
    const QBDesignElementPtr disc = design.currentDesignElement();
    const QBObjectList items{itemOnLayer(0), itemOnLayer(1)};
    QBDesignDocument::setObjectListForDesignElement(disc, items);
    EXPECT_EQ(disc->objectList(), items);
    // Source and target are the same list here, so its contents have to survive being replaced by
    // themselves.
    QBDesignDocument::setObjectListForDesignElement(disc, disc->objectList()); // its own list
    EXPECT_EQ(disc->objectList(), items);
    // A null element is accepted and nothing happens; the call only has to return.
    QBDesignDocument::setObjectListForDesignElement(nullptr, items);
}

TEST(QBDesignDocumentTest, TextItemsOfAllElementsInOrder)
{
    QBDesignDocument design;
    auto text = std::make_shared<NamedItem>("QBTextItem");
    auto box = std::make_shared<NamedItem>("QBTextRectItem");
    auto rect = std::make_shared<NamedItem>("QBRectItem");
    design.currentObjectList() = {rect, box};
    design.setCurrentNthDesignElementNamed("CDCover", 0);
    design.currentObjectList() = {text};
    // Disc comes before CDCover, so its box is listed first although CDCover is current. The
    // rectangle item is left out by its class name.
    EXPECT_EQ(design.textItemsForAllElements(), (QBObjectList{box, text}));
    // The rectangle item lies in the Disc while CDCover is current, so the search has to cover all
    // elements.
    EXPECT_TRUE(design.containsGraphicsItemNoLoad(rect.get()));
    EXPECT_FALSE(design.containsGraphicsItemNoLoad(itemOnLayer(0).get()));
}

TEST(QBDesignDocumentTest, MixingReplacesForegroundByCopiesAndKeepsBackground)
{
    const auto aBg = itemOnLayer(0);
    const auto aFg = itemOnLayer(1);
    const auto bBg = itemOnLayer(0);
    const auto bFg1 = itemOnLayer(1);
    const auto bFg2 = itemOnLayer(1);
    bFg2->setLocked(true);
    QBObjectList a{aBg, aFg};
    const QBObjectList b{bFg1, bBg, bFg2};

    // The list {aBg, aFg} becomes {aBg, copy of bFg1, copy of bFg2}: aFg goes, bBg is not taken
    // over, and the order of b is kept. The copies keep their layer and locked state.
    QBDesignDocument::mixObjectList(a, b);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0], aBg);
    EXPECT_NE(a[1], bFg1);
    EXPECT_EQ(a[1]->layer(), 1);
    EXPECT_FALSE(a[1]->locked());
    EXPECT_TRUE(a[2]->locked());

    // Mixing a list with itself keeps (copies of) its foreground.
    QBObjectList self{aBg, aFg};
    // Both arguments are one list, so the foreground has to be copied before the old one is
    // removed; otherwise only aBg would remain.
    QBDesignDocument::mixObjectList(self, self);
    ASSERT_EQ(self.size(), 2u);
    EXPECT_EQ(self[0], aBg);
    EXPECT_EQ(self[1]->layer(), 1);
}

TEST(QBDesignDocumentTest, MixingDesignsMarksThumbnails)
{
    // Nothing passes this fake to the designs; its existence is enough for them to report to it,
    // so it is made before them.
    qbfake::ThumbController thumbs;
    QBDesignDocument target;
    QBDesignDocument source;
    source.currentObjectList() = {itemOnLayer(1), itemOnLayer(1)};
    source.setCurrentNthDesignElementNamed("CDCover", 0);
    source.currentObjectList() = {itemOnLayer(1)};
    target.setCurrentNthDesignElementNamed("CDCover", 0);
    target.setCurrentNthDesignElementNamed("VHSFace", 0);
    for (const auto& e : target.enumerateDesignElements()) {
        e->setThumbnail(QBElementThumbImage::elementThumbImage());
        // Giving the thumbnail an image, even an empty one, makes it up to date. Without this step
        // the later check for an outdated thumbnail would prove nothing.
        e->thumbnail()->updateThumbImage(kit::Image());
    }

    // Elements are paired by kind: Disc receives two items and CDCover one, while VHSFace has no
    // partner in the source and stays empty. All three thumbnails are marked all the same, with a
    // single build request for the whole design.
    target.mixAllWithForegroundFrom(source);
    EXPECT_EQ(target.nthDesignElementNamed("Disc", 0)->objectList().size(), 2u);
    EXPECT_EQ(target.nthDesignElementNamed("CDCover", 0)->objectList().size(), 1u);
    EXPECT_TRUE(target.nthDesignElementNamed("VHSFace", 0)->objectList().empty());
    for (const auto& e : target.enumerateDesignElements())
        EXPECT_FALSE(e->thumbnail()->isUpToDate());
    EXPECT_EQ(thumbs.builds, std::vector<QBDesignDocument*>{&target});

    // The current element only: the source's current element is CDCover.
    target.setCurrentNthDesignElementNamed("VHSFace", 0);
    // Here the two current elements are paired whatever their kinds, so VHSFace receives the one
    // item of CDCover.
    target.mixWithForegroundFrom(source);
    EXPECT_EQ(target.currentObjectList().size(), 1u);
}

TEST(QBDesignDocumentTest, BackgroundItemReplacesTheBackgroundLayer)
{
    QBDesignDocument design;
    const auto oldBg = itemOnLayer(0);
    const auto fg = itemOnLayer(1);
    const auto newBg = itemOnLayer(1);
    design.currentObjectList() = {oldBg, fg, newBg};
    // The new background is already in the list as a foreground item at index 2. It has to move to
    // the front and change to layer 0 without appearing twice, while oldBg drops out and fg stays.
    design.setBackgroundFrom(newBg);
    EXPECT_EQ(design.currentObjectList(), (QBObjectList{newBg, fg}));
    EXPECT_EQ(newBg->layer(), 0);
}

TEST(QBDesignDocumentTest, CurrentElementPropertiesAreForwarded)
{
    QBDesignDocument design;
    design.setHoleSize(SMALLHOLE);
    EXPECT_EQ(design.currentDesignElement()->holeSize().holeType, _SMALLHOLE);
    // An empty optional means no background colour at all, which is a valid state and is stored as
    // such.
    design.setBackgroundColor(std::nullopt);
    EXPECT_FALSE(design.currentDesignElement()->backgroundColor());
    // Hole size and colour belong to the element: the new CDCover shows its own values, not those
    // just set on the Disc.
    design.setCurrentNthDesignElementNamed("CDCover", 0);
    EXPECT_EQ(design.holeSize().holeType, _NOHOLE);
    EXPECT_TRUE(design.backgroundColor());

    const auto tracks = design.tracks();
    // Null is ignored, which keeps tracks() usable without a check.
    design.setTracks(nullptr);
    EXPECT_EQ(design.tracks(), tracks);
    const auto other = WFTracks::tracksWithTrackCount(2);
    design.setTracks(other);
    EXPECT_EQ(design.tracks(), other);
}

TEST(QBDesignDocumentTest, EditModeChangesCountOnlyInTheEditFunction)
{
    struct Case {
        const char* name;
        std::optional<int> function;
        std::vector<kit::Document::ChangeType> changes;
        int editModeChanges;
        int changeCount;
    };
    using D = kit::Document;
    // Done adds one to the change count, undone takes one away and cleared sets it to zero,
    // whatever the function. The edit mode count follows done and undone only while editing and
    // ignores cleared, so done then cleared leaves 1 and 0.
    const std::vector<Case> cases = {
        {"edit: done then undone", kQBEditFunction, {D::ChangeDone, D::ChangeUndone}, 0, 0},
        {"edit: two done", kQBEditFunction, {D::ChangeDone, D::ChangeDone}, 2, 2},
        {"edit: cleared keeps the count", kQBEditFunction, {D::ChangeDone, D::ChangeCleared}, 1, 0},
        {"paper", kQBPaperFunction, {D::ChangeDone}, 0, 1},
        {"factory", kQBFactoryFunction, {D::ChangeDone, D::ChangeDone}, 0, 2},
        {"no function holder", std::nullopt, {D::ChangeDone}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qbfake::Shell shell;
        // An empty optional stands for no function holder; the change is then counted as an
        // ordinary one and not as an edit.
        shell.function = c.function;
        QBDesignDocument design;
        for (auto change : c.changes)
            design.updateChangeCount(change, kInvalNoElementThumb);
        EXPECT_EQ(design.editModeChanges(), c.editModeChanges);
        EXPECT_EQ(design.changeCount(), c.changeCount);
    }
}

TEST(QBDesignDocumentTest, ThumbnailModes)
{
    struct Case {
        int mode;
        bool currentUpToDate;
        bool otherUpToDate;
        size_t builds;
    };
    // CDCover is the current element and Disc the other. A mode outside the known ones, such as 7,
    // acts like the one that marks nothing. A build is requested once per change, even when both
    // thumbnails are marked.
    for (const Case& c : std::vector<Case>{{kInvalCurrentElementThumb, false, true, 1},
                                           {kInvalAllElementThumbs, false, false, 1},
                                           {kInvalNoElementThumb, true, true, 0},
                                           {7, true, true, 0}}) {
        SCOPED_TRACE(c.mode);
        qbfake::ThumbController thumbs;
        QBDesignDocument design;
        design.setCurrentNthDesignElementNamed("CDCover", 0);
        for (const auto& e : design.enumerateDesignElements()) {
            e->setThumbnail(QBElementThumbImage::elementThumbImage());
            e->thumbnail()->updateThumbImage(kit::Image());
        }
        design.updateChangeCount(kit::Document::ChangeDone, c.mode);
        EXPECT_EQ(design.currentDesignElement()->thumbnail()->isUpToDate(), c.currentUpToDate);
        EXPECT_EQ(design.nthDesignElementNamed("Disc", 0)->thumbnail()->isUpToDate(), c.otherUpToDate);
        EXPECT_EQ(thumbs.builds.size(), c.builds);
        // The thumbnail mode has no bearing on the change count, which rises by one in each case.
        EXPECT_EQ(design.changeCount(), 1);
    }
}

TEST(QBDesignDocumentTest, ThumbnailsWithoutControllerOrThumbnailObjects)
{
    // Neither a controller nor thumbnail objects: marking does nothing.
    QBDesignDocument design;
    design.updateChangeCount(kit::Document::ChangeDone, kInvalAllElementThumbs);
    // A null element is accepted as well.
    design.markElementThumbnailInvalid(nullptr);
    EXPECT_EQ(design.currentDesignElement()->thumbnail(), nullptr);
}

TEST(QBDesignDocumentTest, ThumbnailControllerForgetsDeletedAndDestroyedDesigns)
{
    qbfake::ThumbController thumbs;
    QBDesignDocument* address = nullptr;
    {
        QBDesignDocument design;
        address = &design;
        // The flag starts out true, so it is cleared first; clearing it must not reach the
        // controller.
        design.setBeingDeleted(false);
        EXPECT_TRUE(thumbs.deleted.empty());
        design.setBeingDeleted(true);
        EXPECT_EQ(thumbs.deleted, std::vector<QBDesignDocument*>{address});
    }
    // Leaving the scope destroys the design, which reports itself a second time. The pointer is
    // only compared here, as the object behind it is gone.
    EXPECT_EQ(thumbs.deleted, (std::vector<QBDesignDocument*>{address, address}));
}

TEST(QBDesignDocumentTest, UpdateDocumentContainingMarksTheFirstHolder)
{
    qbfake::Shell shell;
    auto first = std::make_shared<QBDesignDocument>();
    auto second = std::make_shared<QBDesignDocument>();
    const auto item = itemOnLayer(1);
    second->currentObjectList().push_back(item);
    // The shell's list is where the document looks for the holder, in this order. The first design
    // lacks the item and must stay unedited.
    shell.docs = {first, second};

    QBDesignDocument::updateDocumentContaining(item.get());
    EXPECT_FALSE(first->isDocumentEdited());
    EXPECT_EQ(second->changeCount(), 1);

    // This item is in no design, so no change count moves.
    QBDesignDocument::updateDocumentContaining(itemOnLayer(1).get());
    QBDesignDocument::updateDocumentContaining(nullptr);
    EXPECT_EQ(second->changeCount(), 1);
}

TEST(QBDesignDocumentTest, PackagePaths)
{
    qmtest::TempTree tree;
    // The tree is activated before the base folder is asked for, so that the expected and the
    // computed paths start from the same place.
    tree.activate();
    const QString base = kit::Paths::userApplicationFolder();
    struct Case {
        QString name;
        QString expected;
    };
    // A plain name lies directly in the base folder, while a name with folders goes below "My
    // Folders". Names that are empty, begin with a slash or a dot, or contain ".." or an empty
    // part give an empty path, so a computed path stays inside the base folder.
    const std::vector<Case> cases = {
        {"Beach", base + "/Beach.qmkd"},
        {"Trip/Beach", base + "/My Folders/Trip/Beach.qmkd"},
        {"Trips/2007/Summer", base + "/My Folders/Trips/2007/Summer.qmkd"},
        {"", ""},
        {"../Beach", ""},
        {"Trip/../../Beach", ""},
        {"/Beach", ""},
        {"Trip//Beach", ""},
        {".hidden", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(QBDesignDocument::computedFilenameWithName(c.name), c.expected);
    }
    QBDesignDocument design;
    design.setName("Trip/Beach");
    EXPECT_EQ(design.computedFilename(), base + "/My Folders/Trip/Beach.qmkd");
}

TEST(QBDesignDocumentTest, NamesAreStoredDecomposed)
{
    QBDesignDocument design;
    // Each composed letter becomes a base letter plus a combining accent, so these 11 characters
    // are stored as 14. QString compares code units, so a name must be normalised the same way
    // before it is compared with a stored one.
    design.setName(QString::fromUtf8("Caf\u00e9/R\u00e9sum\u00e9"));
    EXPECT_EQ(design.name(), QString::fromUtf8("Caf\u00e9/R\u00e9sum\u00e9").normalized(QString::NormalizationForm_D));
    EXPECT_EQ(design.displayName(), design.name());
    EXPECT_EQ(design.lastComponentOfFileName(),
              QString::fromUtf8("R\u00e9sum\u00e9").normalized(QString::NormalizationForm_D));
}

TEST(QBDesignDocumentTest, LoadingWithoutPackageKeepsTheDesignAndTriesAgain)
{
    qmtest::TempTree tree;
    tree.activate();
    QBDesignDocument design;
    design.setName("Beach");
    design.setFileName("/somewhere/else.qmkd");
    design.currentObjectList().push_back(itemOnLayer(1));

    // With no package at the computed path, the stale file name is cleared but the items stay. The
    // loaded flag stays false, which lets the next call try again.
    design.loadIfNecessary();
    EXPECT_FALSE(design.loadedFromFile());
    EXPECT_TRUE(design.fileName().isEmpty());
    EXPECT_EQ(design.currentObjectList().size(), 1u);

    // Something that is no readable package is not taken as read.
    QDir().mkpath(design.computedFilename());
    // The path now exists as an empty directory, so a mere check for existence would not be enough
    // to accept it.
    design.loadIfNecessary();
    EXPECT_FALSE(design.loadedFromFile());
    EXPECT_EQ(design.currentObjectList().size(), 1u);
}

TEST(QBDesignDocumentTest, UnloadingOnlyDropsADesignThatWasReadAndNotEdited)
{
    qbfake::Shell shell;
    shell.function = kQBEditFunction;

    ReadDesign never;
    never.currentObjectList().push_back(itemOnLayer(1));
    // This design was not marked as read, so its items could not be fetched again and unloading
    // leaves them alone.
    never.unloadIfLoaded();
    EXPECT_EQ(never.currentObjectList().size(), 1u);

    ReadDesign read;
    read.setName("Beach");
    // The count starts at 3 and the one change made in the edit function raises it to 4. Neither
    // clearing the changes nor unloading resets it.
    read.setEditModeChanges(3);
    read.setCurrentNthDesignElementNamed("CDCover", 0);
    read.currentObjectList().push_back(itemOnLayer(1));
    const auto tracks = read.tracks();
    read.pretendRead();

    read.updateChangeCount(kit::Document::ChangeDone);
    // The unsaved change blocks unloading, so the elements and the loaded flag remain.
    read.unloadIfLoaded();
    EXPECT_TRUE(read.loadedFromFile());
    EXPECT_EQ(kinds(read), (QStringList{"Disc", "CDCover"}));

    // Clearing brings the change count to zero, and only then does unloading go ahead.
    read.updateChangeCount(kit::Document::ChangeCleared);
    read.unloadIfLoaded();
    EXPECT_FALSE(read.loadedFromFile());
    EXPECT_EQ(kinds(read), QStringList{"Disc"});
    EXPECT_EQ(read.currentDesignElementName(), "Disc");
    EXPECT_TRUE(read.currentObjectList().empty());
    // Unloading puts new tracks in place of the old ones and does not leave null behind; the name
    // survives, so the design can still be found again.
    EXPECT_NE(read.tracks(), tracks);
    EXPECT_TRUE(read.tracks());
    EXPECT_EQ(read.name(), "Beach");
    EXPECT_EQ(read.editModeChanges(), 4);
}

TEST(QBDesignDocumentTest, PreviewElementChoice)
{
    QBDesignDocument design;
    // With nothing filled, the choice falls back to the first Disc even though it is empty.
    EXPECT_EQ(design.bestDesignElementForPreview(), design.nthDesignElementNamed("Disc", 0));

    design.setCurrentNthDesignElementNamed("CDTrayInsert", 0);
    design.currentObjectList().push_back(itemOnLayer(1));
    const auto tray = design.currentDesignElement();
    // A filled element is preferred to the empty Disc.
    EXPECT_EQ(design.bestDesignElementForPreview(), tray);

    design.setCurrentNthDesignElementNamed("CDCover", 0);
    design.currentObjectList().push_back(itemOnLayer(1));
    EXPECT_EQ(design.bestDesignElementForPreview()->name(), "CDCover");

    QBDesignDocument onlyVHS;
    onlyVHS.deleteDesignElement(onlyVHS.currentDesignElement());
    onlyVHS.setCurrentNthDesignElementNamed("VHSFace", 0);
    // Deleting the only Disc earlier just brought in a new one. It can be removed for good only
    // now that VHSFace is there to take over.
    onlyVHS.deleteDesignElement(onlyVHS.nthDesignElementNamed("Disc", 0));
    EXPECT_EQ(onlyVHS.bestDesignElementForPreview()->name(), "VHSFace");
}

TEST(QBDesignDocumentTest, ScriptingGoesThroughTheLibrary)
{
    qbfake::Shell shell;
    auto design = std::make_shared<QBDesignDocument>();
    design->setName("Trip/Beach");
    // Setting the name from a script sends a rename request to the library, carrying only the last
    // component and marked as coming from a script.
    design->setLastComponentOfFileName("Dunes");
    ASSERT_EQ(shell.renames.size(), 1u);
    EXPECT_EQ(shell.renames[0].document, design);
    EXPECT_EQ(shell.renames[0].name, "Dunes");
    EXPECT_TRUE(shell.renames[0].fromScript);

    // Only the design reaches the library; a document of the base type and a null pointer are both
    // ignored.
    QBDesignDocument::handleSelectCommand(design);
    QBDesignDocument::handleSelectCommand(std::make_shared<QBiAppDocument>());
    QBDesignDocument::handleSelectCommand(nullptr);
    EXPECT_EQ(shell.selected, std::vector<std::shared_ptr<QBiAppDocument>>{design});
}

TEST(QBDesignDocumentTest, PrintAndPageLayoutSwitchToPaperOrUseTheDocumentsPanel)
{
    QBDesignDocument design;
    // Without a shell nothing happens.
    design.printShowingPrintPanel(true);
    design.runPageLayout();

    qbfake::Shell shell;
    shell.function = kQBEditFunction;
    // While another function is showing, printing and page layout each just ask for the paper
    // function. The fake records the request without switching, so the second call asks again.
    design.printShowingPrintPanel(false);
    design.runPageLayout();
    EXPECT_EQ(shell.functionSwitches, (std::vector<uint32_t>{kQBPaperFunctionCode, kQBPaperFunctionCode}));

    // Paper showing, but the design has no window: nothing prints.
    shell.function = kQBPaperFunction;
    qbfake::MainWindow main;
    auto* panel = main.add<qbfake::PaperPanel>();
    design.printShowingPrintPanel(false);
    EXPECT_EQ(panel->prints, 0);

    kit::WindowController controller(main.window);
    // Adding the controller links both ways, and through its window the design can now reach the
    // panel that prints.
    design.addWindowController(&controller);
    EXPECT_EQ(controller.document(), &design);
    design.printShowingPrintPanel(false);
    design.runPageLayout();
    EXPECT_EQ(panel->prints, 1);
    EXPECT_EQ(panel->pageLayouts, 1);
    // Paper was already showing, so no further switch was requested and the count stays at the two
    // from before.
    EXPECT_EQ(shell.functionSwitches.size(), 2u);
    // The controller is declared after the design and so is destroyed first. Removing it here
    // leaves the design without a pointer to it when its own turn comes.
    design.removeWindowController(&controller);
    EXPECT_EQ(controller.document(), nullptr);
}

} // namespace

namespace {

// A window shows one design: shown in a second design, the controller is no
// longer named by the first, which would otherwise read it when freed after
// the controller had gone.
TEST(DesignDocumentWindows, AControllerShownInAnotherDesignLeavesTheFirst)
{
    // Made first, so that it goes after the designs that name it.
    kit::WindowController controller;
    QBDesignDocument first;
    QBDesignDocument second;
    first.addWindowController(&controller);
    // Adding the controller to the second design moves it: the first list becomes empty and the
    // controller's document changes along with it.
    second.addWindowController(&controller);
    EXPECT_TRUE(first.windowControllers().empty());
    ASSERT_EQ(second.windowControllers().size(), 1u);
    EXPECT_EQ(second.windowControllers().front(), &controller);
    EXPECT_EQ(controller.document(), &second);
}

} // namespace
