// The design library's tree without a window: names and their checks,
// adding and removing with the fake outline view, selection and focus, the
// recently used list, and renames.
#include "LibraryFixture.h"
#include "support/PendingSaves.h"

#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/UndoManager.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Sheet.h"
#include "kit/ui/Window.h"
#include "kit/ui/WindowController.h"
#include "printing/WFPrintControllerInterface.h"
#include "printing/WFPrintLabelViewInterface.h"
#include "printing/WFPrintPaperViewInterface.h"

namespace {

// The é is one code unit here; its decomposed form has two. Looking up the decomposed spelling of
// this name shows whether names are compared after normalizing.
const QString kAccent = QString::fromUtf8("Caf\u00e9"); // composed

} // namespace

// ---- the one validator

TEST(QBiAppNameValidator, Table)
{
    // One row per name. The folder flag selects the rule set, so the same name can appear twice
    // with different answers: "Trips.qmkd" passes for a design and fails for a folder.
    struct Case {
        QString name;
        bool folder;
        bool valid;
    };
    // The longest name allowed: 58 characters pass and 59 fail, for designs and folders alike.
    const QString max = QString(58, QLatin1Char('a'));
    const Case cases[] = {
        {QStringLiteral("Summer"), false, true},
        {max, false, true},
        {max + QLatin1Char('a'), false, false},
        {max, true, true},
        {max + QLatin1Char('a'), true, false},
        // 58 accented letters typed composed are 116 units decomposed.
        {QString(58, QChar(0x00e9)), false, true},
        {QString(58, QChar(0x00e9)).normalized(QString::NormalizationForm_D), false, true},
        {QString(59, QChar(0x00e9)), false, false},
        {QString(), false, false},
        {QStringLiteral("."), false, false},
        {QStringLiteral(".."), true, false},
        {QStringLiteral(".hidden"), false, false},
        {QStringLiteral("a/b"), false, false},
        {QStringLiteral("a:b"), true, false},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false, false},
        {QStringLiteral("Trips.qmkd"), true, false},
        {QStringLiteral("Trips.QMKD"), true, false},
        {QStringLiteral("Trips.qmkd"), false, true},
        {QStringLiteral("Trips.qmkt"), true, true},
    };
    // The name and flag are streamed into the failure text because the rows share one EXPECT line,
    // which alone would not say which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(QBiAppListController::isValidItemName(c.name, c.folder), c.valid)
            << c.name.toStdString() << " folder " << c.folder;
}

// ---- names in use

TEST_F(LibraryTest, NamesAreUniqueWithoutRegardToCaseOrForm)
{
    // The pointer is kept because the lookup takes an item to leave out. "summer" counts as used
    // when nothing is excepted, but not when this design itself is the exception, as in a rename
    // of it.
    auto summer = design(QStringLiteral("Summer"));
    folder(QStringLiteral("Trips"));
    EXPECT_TRUE(list->isNameAlreadyUsed(QStringLiteral("summer"), nullptr));
    EXPECT_FALSE(list->isNameAlreadyUsed(QStringLiteral("summer"), summer.get()));
    EXPECT_TRUE(list->isNameAlreadyUsed(QStringLiteral("TRIPS"), nullptr));
    design(kAccent);
    // Differs from the stored name in both form and case, so a comparison that handled only one of
    // the two would miss it.
    EXPECT_TRUE(list->isNameAlreadyUsed(kAccent.normalized(QString::NormalizationForm_D).toLower(), nullptr));
    // A folder named like a sibling design, and the reverse.
    EXPECT_TRUE(QBiAppListController::isFolderNameAlreadyUsed(QStringLiteral("SUMMER"), list->orderedDocuments()));
    // Designs and folders share one set of names per level. The folder "Trips" already holds this
    // one, so the design is created under another name instead of being refused.
    auto taken = design(QStringLiteral("Trips"));
    EXPECT_NE(taken->name(), QStringLiteral("Trips"));
}

// A name given at creation is a wish: the list changes it when it is taken or when its path does
// not exist. The resulting name must still spell out the folder the design really sits in.
TEST_F(LibraryTest, TakenOrMissingNamesBecomeUntitledAndFollowTheirFolder)
{
    auto trips = folder(QStringLiteral("Trips"));
    auto first = design(QStringLiteral("Trips/Beach"));
    EXPECT_EQ(first->name(), QStringLiteral("Trips/Beach"));
    auto second = design(QStringLiteral("Trips/beach"));
    EXPECT_TRUE(second->name().startsWith(QStringLiteral("Trips/beach")));
    // Together with the prefix check this means something was appended: "beach" collides with
    // "Beach" regardless of case, and the typed spelling stays as the start of the new name.
    EXPECT_NE(second->name(), QStringLiteral("Trips/beach"));
    // A folder part that names no folder: the deepest existing folder, and
    // the name says so.
    auto lost = design(QStringLiteral("Trips/Gone/Sea"));
    EXPECT_EQ(lost->name(), QStringLiteral("Trips/Sea"));
    // The name and the place in the tree are checked separately, since a design could carry
    // "Trips/" in its name and still hang somewhere else.
    EXPECT_EQ(list->parentOfItem(lost), trips);
}

// ---- adding with the fake outline view

TEST_F(LibraryTest, NewDesignGoesIntoTheSelectedFolderButNotRowZero)
{
    auto top = folder(QStringLiteral("Top"));
    auto second = folder(QStringLiteral("Second"));
    view->reloadData();
    // Row 0 is Top and row 1 is Second, both empty. A selected folder in a row after the first
    // receives the new design.
    view->selectRow(1, false); // Second
    auto inside = std::make_shared<QBDesignDocument>();
    list->addDocument(inside);
    EXPECT_EQ(list->parentOfItem(inside), second);
    EXPECT_TRUE(inside->name().startsWith(QStringLiteral("Second/Untitled")));
    // Adding also moves the selection to the new design, which requires its folder to be expanded
    // so that it has a row at all.
    EXPECT_EQ(view->itemAtRow(view->selectedRow()), inside.get());

    // Top is still in row 0, since the design just added sits below Second. A folder in the first
    // row is treated as if no folder were selected, so the design lands at the top level with no
    // folder part in its name.
    view->selectRow(0, false); // Top, in the first row
    auto outside = std::make_shared<QBDesignDocument>();
    list->addDocument(outside);
    EXPECT_EQ(list->parentOfItem(outside), nullptr);
    EXPECT_FALSE(outside->name().contains(QLatin1Char('/')));
}

TEST_F(LibraryTest, DesignAndFolderCountersAreIndependent)
{
    // Asking for a name already uses up a number: this call takes 1 although no folder is made
    // from it, so the next folder is "Untitled Folder2".
    EXPECT_EQ(list->computeUntitledFolderNameFromBaseOrNil({}), QStringLiteral("Untitled Folder1"));
    auto f2 = folder(QString());
    EXPECT_EQ(f2->folderName(), QStringLiteral("Untitled Folder2"));
    auto d = design();
    EXPECT_EQ(d->name(), QStringLiteral("Untitled1"));
    // Takes folder number 3 without touching the design counter, which therefore goes from 1 to 2
    // below.
    folder(QString());
    auto d2 = design();
    EXPECT_EQ(d2->name(), QStringLiteral("Untitled2"));
    // A given base replaces "Untitled Folder" but draws on the same folder counter. Numbers 1 to 3
    // are gone, so "Photos" gets 4 although no other Photos exists.
    EXPECT_EQ(list->computeUntitledFolderNameFromBaseOrNil(QStringLiteral("Photos")), QStringLiteral("Photos4"));
}

TEST_F(LibraryTest, NewFolderMakesOrAdoptsItsDirectory)
{
    // The parent directory of all library folders does not exist in a fresh library; it appears
    // with the first folder.
    EXPECT_FALSE(exists(at(QStringLiteral("My Folders"))));
    auto trips = folder(QStringLiteral("Trips"));
    EXPECT_TRUE(QFileInfo(folderDir(QStringLiteral("Trips"))).isDir());
    // The directory Old exists on disk with a file in it before the library knows a folder of that
    // name. Adding the folder has to take the directory over and leave its contents alone.
    ASSERT_TRUE(qmtest::writeFile(folderDir(QStringLiteral("Old/keep.txt")), "x"));
    folder(QStringLiteral("Old"));
    EXPECT_TRUE(exists(folderDir(QStringLiteral("Old/keep.txt"))));
    // A file in the folder's place.
    ASSERT_TRUE(qmtest::writeFile(folderDir(QStringLiteral("Trips/Blocked")), "x"));
    // A plain file occupies the path where the directory should go. Creation reports this by
    // throwing, so callers that make folders have to expect QBFolderCreationError.
    EXPECT_THROW(folder(QStringLiteral("Blocked"), trips), QBFolderCreationError);
    EXPECT_TRUE(logged(QStringLiteral("File with same name as folder Blocked already exists")));
}

// After a removal the selection moves to the design above. Only when a folder or nothing is above
// does it move to the design that takes the removed one's place.
TEST_F(LibraryTest, RemovalReselectsANeighbour)
{
    // Rows: F1, F2, A, B, C (top level); the table gives the removed row and
    // the row selected afterwards (-1: none).
    struct Case {
        int removed;
        QString expected;
    };
    // A is in row 2 with the folder F2 above it, so B is selected. Removing B (row 3) selects A,
    // and removing C (row 4) selects B.
    const Case cases[] = {{2, QStringLiteral("B")}, {3, QStringLiteral("A")}, {4, QStringLiteral("B")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        // Every case starts from a fresh library. Otherwise the names A, B and C would still be
        // taken and the row numbers would shift with each removal.
        TearDown();
        SetUp();
        folder(QStringLiteral("F1"));
        folder(QStringLiteral("F2"));
        design(QStringLiteral("A"));
        design(QStringLiteral("B"));
        design(QStringLiteral("C"));
        view->reloadData();
        // The view deals in bare identity pointers, and the list turns one back into an item.
        // Holding the item keeps the document alive past its removal, so its beingDeleted flag can
        // still be read.
        const QBiAppItem item = list->itemForIdentity(view->itemAtRow(c.removed));
        list->removeDocument(item.document(), true);
        EXPECT_EQ(list->objectValueForItem(view->itemAtRow(view->selectedRow())).toString(), c.expected);
        EXPECT_TRUE(item.document()->beingDeleted());
    }
}

TEST_F(LibraryTest, RemovingWithOnlyFoldersLeftSelectsNothing)
{
    folder(QStringLiteral("F1"));
    auto only = design(QStringLiteral("Only"));
    view->reloadData();
    // Row 1 is the only design and F1 is in row 0. When no design remains, the selection is
    // cleared instead of falling back on the folder.
    view->selectRow(1, false);
    list->removeDocument(only, true);
    EXPECT_EQ(view->selectedRow(), -1);
}

TEST_F(LibraryTest, RemovingInsideAFolderSelectsTheDesignAbove)
{
    auto trips = folder(QStringLiteral("Trips"));
    design(QStringLiteral("Trips/A"));
    auto b = design(QStringLiteral("Trips/B"));
    design(QStringLiteral("Trips/C"));
    // Designs inside a collapsed folder have no rows, so the folder is opened before the row order
    // is checked and a neighbour can be selected.
    list->expandFolder(trips);
    EXPECT_EQ(rows(), (QStringList{"Trips", "A", "B", "C"}));
    list->removeDocument(b, true);
    EXPECT_EQ(list->objectValueForItem(view->itemAtRow(view->selectedRow())).toString(), QStringLiteral("A"));
}

TEST_F(LibraryTest, SelectingExpandsEnclosingFolders)
{
    auto outer = folder(QStringLiteral("Outer"));
    auto inner = folder(QStringLiteral("Inner"), outer);
    auto deep = design(QStringLiteral("Outer/Inner/Deep"));
    view->reloadData();
    // No row yet, because both enclosing folders are closed. Selecting the design must therefore
    // open Outer and then Inner before it can look up a row.
    EXPECT_EQ(view->rowForItem(deep.get()), -1);
    list->selectItem(deep);
    EXPECT_EQ(view->itemAtRow(view->selectedRow()), deep.get());
    EXPECT_TRUE(outer->isOpen());
    EXPECT_TRUE(inner->isOpen());
}

TEST_F(LibraryTest, StoredRowIsClampedWhenTheWindowOpens)
{
    for (int i = 0; i < 5; ++i)
        design();
    view->reloadData();
    // Row 7 may have been stored when the library was longer. Five designs fill rows 0 to 4, so
    // the selection ends on the last one, row 4, and not on nothing.
    kit::Defaults::standard()->setInteger(7, QBiAppListController::kSelectedDesignKey);
    list->awakeFromNib();
    kit::NotificationCenter::defaultCenter().postNotification(QBiAppDocumentController::kWindowWillOpenNotification);
    EXPECT_TRUE(list->windowHasOpened());
    EXPECT_EQ(view->selectedRow(), 4);
}

// ---- the recently used list

namespace {

// A label position on the print sheet, reduced to the design it holds. The geometry is all zero
// because these tests depend only on which design is placed.
struct Slot : WFPrintLabelViewInterface {
    std::shared_ptr<QBDesignDocument> design;
    std::shared_ptr<QBDesignDocument> designDocument() const override { return design; }
    float xPosition() const override { return 0; }
    float yPosition() const override { return 0; }
    float width() const override { return 0; }
    float height() const override { return 0; }
};
struct Sheet : WFPrintPaperViewInterface {
    std::vector<std::shared_ptr<Slot>> labels;
    std::optional<QString> printPaperName() const override { return std::nullopt; }
    std::vector<std::shared_ptr<WFPrintLabelViewInterface>> printLabelViews() override
    {
        // A vector of Slot pointers does not convert to a vector of interface pointers, so a new
        // one is built from the range. Both share ownership of the same slots.
        return {labels.begin(), labels.end()};
    }
};
// Owns its sheet and hands out a bare pointer to it, so whoever asks for the paper view must not
// keep it longer than this object lives.
struct Printer : WFPrintControllerInterface {
    Sheet sheet;
    QString printer() const override { return {}; }
    WFPrintPaperViewInterface* printPaperView() override { return &sheet; }
};

} // namespace

// The list holds the current design and ten earlier ones. The eleventh mark still unloads nothing;
// the twelfth pushes out the oldest, unless that one has unsaved edits or is placed on the print
// sheet.
TEST_F(LibraryTest, RecentlyUsedUnloadsBeyondTenExceptEditedAndOnTheSheet)
{
    // Twelve saved designs, read from their packages.
    std::vector<std::shared_ptr<QBDesignDocument>> designs;
    // Fourteen designs, D0 to D13. Each is marked as changed and saved so that it has a package to
    // load from; a design without one could not show the difference between loaded and unloaded.
    for (int i = 0; i < 14; ++i) {
        auto d = design(QStringLiteral("D%1").arg(i));
        d->updateChangeCount(kit::Document::ChangeDone);
        ASSERT_TRUE(test::savedToDisk(*d));
        d->loadIfNecessary();
        ASSERT_TRUE(d->loadedFromFile());
        // Designs flagged as being deleted drop out of the recently used list, so the flag is
        // cleared before any of them is marked.
        d->setBeingDeleted(false);
        designs.push_back(d);
    }
    Printer printer;
    WFPrintControllerInterface::setPrintController(&printer);
    printer.sheet.labels.push_back(std::make_shared<Slot>());
    printer.sheet.labels.back()->design = designs[1];
    // D2 was saved above and is now edited again. Unloading it would lose the change, which is why
    // it must be passed over.
    designs[2]->updateChangeCount(kit::Document::ChangeDone);

    for (int i = 0; i < 11; ++i)
        list->markDocumentRecentlyUsed(designs[size_t(i)]);
    // D0 to D10 make eleven entries, all still loaded. D11 is the twelfth, and D0, the oldest, is
    // unloaded.
    EXPECT_EQ(list->mruDocList().size(), 11u);
    EXPECT_TRUE(designs[0]->loadedFromFile());
    list->markDocumentRecentlyUsed(designs[11]);
    EXPECT_FALSE(designs[0]->loadedFromFile());
    list->markDocumentRecentlyUsed(designs[12]);
    list->markDocumentRecentlyUsed(designs[13]);
    // The marks of D12 and D13 come after D0 has gone, when D1 and D2 are the oldest. Both are
    // kept, and D3 is not unloaded in their stead until the next mark.
    EXPECT_TRUE(designs[3]->loadedFromFile());
    // Focusing one more time passes over the two kept ones.
    list->markDocumentRecentlyUsed(designs[0]);
    // Placed on the sheet, and edited: kept and loaded.
    EXPECT_TRUE(designs[1]->loadedFromFile());
    EXPECT_TRUE(designs[2]->loadedFromFile());
    EXPECT_FALSE(designs[3]->loadedFromFile());
    const auto& mru = list->mruDocList();
    // Being kept means staying in the list as well as staying loaded, so they are considered again
    // at later marks.
    EXPECT_NE(std::find(mru.begin(), mru.end(), designs[1]), mru.end());
    EXPECT_NE(std::find(mru.begin(), mru.end(), designs[2]), mru.end());
    // The most recently marked design is at the front, even one that was unloaded earlier and has
    // come back.
    EXPECT_EQ(mru.front(), designs[0]);
    // The print controller is a local object behind a global pointer, so the pointer is cleared
    // before the test returns. Only EXPECT checks follow its setting; an ASSERT in between could
    // return early and leave the pointer dangling.
    WFPrintControllerInterface::setPrintController(nullptr);
}

TEST_F(LibraryTest, RecentlyUsedDropsDesignsBeingDeleted)
{
    auto a = design(QStringLiteral("A"));
    auto b = design(QStringLiteral("B"));
    a->setBeingDeleted(false);
    b->setBeingDeleted(false);
    list->markDocumentRecentlyUsed(a);
    list->markDocumentRecentlyUsed(b);
    list->removeDocument(a, false);
    // B is marked a second time after A's removal. The expected list has B once and no A, so a
    // repeated mark moves an entry instead of duplicating it.
    list->markDocumentRecentlyUsed(b);
    EXPECT_EQ(list->mruDocList(), (std::vector<QBiAppDocumentPtr>{b}));
}

// ---- renames

using MainWindow = MainWindowForAlerts;

TEST_F(LibraryTest, RenameChecksInOrderWithTheirAlerts)
{
    // Refused renames show their alert as a sheet on this window, so it has to exist before the
    // first rename.
    MainWindow main;
    auto beach = design(QStringLiteral("Beach"));
    design(QStringLiteral("Taken"));
    auto trips = folder(QStringLiteral("Trips"));
    auto inFolder = design(QStringLiteral("Trips/Inside"));
    // The text is what the sheet must show; an empty one means no alert.
    // "DesignNameInvalidSolution" is a key that the loop replaces with its localized string.
    struct Case {
        QBiAppItem item;
        QString name;
        bool ok;
        QString text;
    };
    // The rows run in order on the same library. Beach keeps its own name through all the refusals
    // and becomes 58 x's in its one successful row; the rows after that use only the folder.
    // "TRIPS" is refused for Trips itself, since a folder is not excepted from its own name check.
    const Case cases[] = {
        {beach, QString(), false, QStringLiteral("Please type a name.")},
        {beach, QStringLiteral("a/b"), false, QStringLiteral("DesignNameInvalidSolution")},
        {beach, QStringLiteral("a:b"), false, QStringLiteral("DesignNameInvalidSolution")},
        {beach, QString(59, QLatin1Char('x')), false, QStringLiteral("DesignNameInvalidSolution")},
        {beach, QStringLiteral("TAKEN"), false, QStringLiteral("Please choose a different name.")},
        {beach, QStringLiteral("trips"), false, QStringLiteral("Please choose a different name.")},
        {beach, QStringLiteral("template MODE"), false, QStringLiteral("Please choose a different name.")},
        {inFolder, QStringLiteral("Factory"), true, QString()},
        {beach, QString(58, QLatin1Char('x')), true, QString()},
        {trips, QStringLiteral("X.qmkd"), false, QStringLiteral("DesignNameInvalidSolution")},
        {trips, QStringLiteral("TRIPS"), false, QStringLiteral("Please choose a different name.")},
        {trips, QStringLiteral("Factory"), false, QStringLiteral("Please choose a different name.")},
    };
    const QString invalidSolution = QBLocalizedString(QStringLiteral("DesignNameInvalidSolution"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Closes the sheet of the previous row. Without this a successful rename would still show
        // the old alert's text.
        main.dismiss();
        EXPECT_EQ(list->renameItem(c.item, c.name, false), c.ok);
        const QString expected = c.text == QLatin1String("DesignNameInvalidSolution") ? invalidSolution : c.text;
        EXPECT_EQ(main.sheetText(), expected);
    }
    main.dismiss();
}

TEST_F(LibraryTest, CaseOnlyRenameMovesTheDesignsPackageButNotAFolders)
{
    auto beach = design(QStringLiteral("Beach"));
    // Marked as changed so that saving writes a package, which the rename then has to move on
    // disk.
    beach->updateChangeCount(kit::Document::ChangeDone);
    ASSERT_TRUE(test::savedToDisk(*beach));
    EXPECT_TRUE(list->renameItem(beach, QStringLiteral("Beach"), false));
    EXPECT_TRUE(list->renameItem(beach, QStringLiteral("beach"), false));
    EXPECT_EQ(beach->name(), QStringLiteral("beach"));
    // The directory listing is compared as exact strings. On a file system that ignores case, an
    // existence check would find the package under either spelling and prove nothing.
    EXPECT_TRUE(QDir(base()).entryList().contains(QStringLiteral("beach.qmkd")));
    EXPECT_FALSE(QDir(base()).entryList().contains(QStringLiteral("Beach.qmkd")));

    auto trips = folder(QStringLiteral("Trips"));
    // For a folder the changed case still counts as a name in use, so the rename is refused and
    // the old spelling stays.
    EXPECT_FALSE(list->renameItem(trips, QStringLiteral("trips"), false));
    EXPECT_EQ(trips->folderName(), QStringLiteral("Trips"));
}

TEST_F(LibraryTest, ScriptRenameMovesTheDesignToTheEndAndPosts)
{
    auto trips = folder(QStringLiteral("Trips"));
    auto a = design(QStringLiteral("Trips/A"));
    design(QStringLiteral("Trips/B"));
    int posts = 0;
    // The address of the counter serves as the observer's identity, and the callback refers to
    // local variables. It is removed right after the rename so that no later notification can
    // reach them.
    kit::NotificationCenter::defaultCenter().addObserver(
        &posts, [&posts, this](const kit::Notification& n) {
            ++posts;
            EXPECT_EQ(n.object, list);
        },
        QBiAppListController::kDocumentRenamedNotification);
    // The last argument marks a rename that comes from a script. Trips held A and B; afterwards it
    // holds B and Z, because the renamed design goes to the end.
    EXPECT_TRUE(list->renameItem(a, QStringLiteral("Z"), true));
    kit::NotificationCenter::defaultCenter().removeObserver(&posts);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(a->name(), QStringLiteral("Trips/Z"));
    EXPECT_EQ(trips->folderDocs().back(), QBiAppItem(a));
    // From the editor nothing is posted and the place stays.
    design(QStringLiteral("Trips/C"));
    EXPECT_TRUE(list->renameItem(trips->folderDocs().front(), QStringLiteral("B2"), false));
    EXPECT_EQ(posts, 1);
}

TEST_F(LibraryTest, FolderRenameMovesItsDirectoryAndRewritesNames)
{
    auto trips = folder(QStringLiteral("Trips"));
    auto inner = folder(QStringLiteral("2007"), trips);
    auto summer = design(QStringLiteral("Trips/2007/Summer"));
    // The nested design needs a package on disk, so that the test covers the directory move as
    // well as the names in memory.
    summer->updateChangeCount(kit::Document::ChangeDone);
    ASSERT_TRUE(test::savedToDisk(*summer));
    EXPECT_TRUE(list->renameItem(trips, QStringLiteral("Travel"), false));
    // Design names contain the full folder path, so renaming a folder has to rewrite every design
    // below it, including those in nested folders. Here the first part changes and "2007/Summer"
    // stays.
    EXPECT_EQ(summer->name(), QStringLiteral("Travel/2007/Summer"));
    EXPECT_TRUE(QFileInfo(folderDir(QStringLiteral("Travel/2007/Summer.qmkd"))).isDir());
    EXPECT_FALSE(exists(folderDir(QStringLiteral("Trips"))));
}

// ---- pseudo-documents by identity

TEST_F(LibraryTest, ReservedNamesAtTheTopLevelOnly)
{
    EXPECT_TRUE(QBiAppListController::isReservedName(QStringLiteral("FACTORY")));
    EXPECT_TRUE(QBiAppListController::isReservedName(QStringLiteral("template mode")));
    auto trips = folder(QStringLiteral("Trips"));
    auto d = design(QStringLiteral("Trips/X"));
    // Inside a folder a reserved name is an ordinary one. The same kind of rename at the top level
    // is refused below.
    EXPECT_TRUE(list->renameItem(d, QStringLiteral("Template mode"), false));
    auto top = design(QStringLiteral("Top"));
    EXPECT_FALSE(list->renameItem(top, QStringLiteral("factory"), false));
    // A dragged item named like one is refused anywhere.
    EXPECT_FALSE(list->isItem(d, nullptr));
    // The check for a dragged item is stricter than a rename: it refuses a reserved name even
    // inside a folder, where renaming to it is allowed.
    EXPECT_FALSE(list->isItemWithName(QStringLiteral("Factory"), trips));
    EXPECT_TRUE(list->isItemWithName(QStringLiteral("Other"), trips));
}

// ---- New Design and New Folder with undo

TEST_F(LibraryTest, NewDesignAndNewFolderUndoAndRedo)
{
    MainWindow main;
    kit::UndoManager* undo = controller->undoManager();
    ASSERT_NE(undo, nullptr);
    // With automatic grouping off, each command is enclosed in its own begin and end, and one undo
    // takes back exactly that command.
    undo->setGroupsByEvent(false);

    undo->beginUndoGrouping();
    controller->newDocument({});
    undo->endUndoGrouping();
    ASSERT_EQ(list->orderedDocuments().size(), 1u);
    const QBiAppItem added = list->orderedDocuments().front();
    // A new design opens its name for typing at once; being the only item, it is in row 0.
    EXPECT_EQ(view->editedRow, 0);
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("New"));
    undo->undo();
    EXPECT_TRUE(list->orderedDocuments().empty());
    undo->redo();
    ASSERT_EQ(list->orderedDocuments().size(), 1u);
    // Redo has to put back the very same design, not make another. Later undo steps and held
    // references would otherwise point at an object that is no longer in the library.
    EXPECT_EQ(list->orderedDocuments().front(), added);

    undo->beginUndoGrouping();
    controller->newFolder({});
    undo->endUndoGrouping();
    ASSERT_EQ(list->orderedDocuments().size(), 2u);
    // Read from the list because the name is made with a counter. It is compared again after the
    // redo, which must not draw a new number.
    const QString name = list->orderedDocuments().back().ownName();
    EXPECT_TRUE(QFileInfo(folderDir(name)).isDir());
    undo->undo();
    EXPECT_EQ(list->orderedDocuments().size(), 1u);
    undo->redo();
    ASSERT_EQ(list->orderedDocuments().size(), 2u);
    EXPECT_EQ(list->orderedDocuments().back().ownName(), name);
    main.dismiss();
}

// Each case makes a design, perhaps types a name, then undoes and redoes. The name, the folder and
// the selection after the redo must be those from just before the undo, not those from the moment
// of creation.
TEST_F(LibraryTest, RedoOfANewDesignBringsItBackAsItWas)
{
    MainWindow main;
    kit::UndoManager* undo = controller->undoManager();
    ASSERT_NE(undo, nullptr);
    undo->setGroupsByEvent(false);
    // A folder in the first row takes no new design: the folder comes after
    // a design.
    design(QStringLiteral("Redo Beach"));
    auto trips = folder(QStringLiteral("Redo Trips"));
    struct Case {
        const char* name;
        bool inTrips;        // Trips selected before New Design, else nothing
        QString typed;       // the name typed in place, or none
        QString expected;    // the design's name after the redo
    };
    // An empty expected name means the generated one is not known beforehand, so it is only
    // compared with itself across the undo and redo.
    const Case cases[] = {
        {"typed name at the top level", false, QStringLiteral("Redo Summer"), QStringLiteral("Redo Summer")},
        {"typed name in a folder", true, QStringLiteral("Redo Sea"), trips->folderName() + QStringLiteral("/Redo Sea")},
        {"untitled name kept", false, QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->reloadData();
        if (c.inTrips) {
            // Guards the setup: in row 0 the folder would be passed over and the design would go
            // to the top level, which would make the case test something else.
            ASSERT_GT(view->rowForItem(trips.get()), 0);
            view->selectRow(view->rowForItem(trips.get()), false);
        } else {
            view->deselectAll();
        }
        undo->beginUndoGrouping();
        controller->newDocument({});
        undo->endUndoGrouping();
        // The new design is found through the selection, which New Design moves to it.
        const QBiAppItem made = list->selectedItem();
        ASSERT_TRUE(made.isDesign());
        if (!c.typed.isEmpty()) {
            ASSERT_TRUE(list->renameItem(made, c.typed, false));
        }
        // Taken after the typing, so the redo is measured against the typed name and not the
        // untitled one.
        const QString before = made.document()->name();
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(before, c.expected);
        }
        const QBiAppFolderPtr parent = list->parentOfItem(made);
        undo->undo();
        EXPECT_FALSE(list->isItemInDocList(made));
        // Creating the design set this to its row. It is reset so that a value other than -1 after
        // the redo can only come from the redo.
        view->editedRow = -1;
        undo->redo();
        ASSERT_TRUE(list->isItemInDocList(made));
        EXPECT_EQ(made.document()->name(), before);
        EXPECT_EQ(list->parentOfItem(made), parent);
        EXPECT_EQ(list->selectedItem(), made);
        EXPECT_EQ(view->editedRow, -1) << "a redo opens no name for typing";
        // Undone again, it goes again.
        undo->undo();
        EXPECT_FALSE(list->isItemInDocList(made));
        // Leaves the design in the library, so later cases run with the earlier ones' designs
        // present.
        undo->redo();
    }
    main.dismiss();
}

// ---- focus

#include "shell/QBiAppDocumentViewInterface.h"

#include <QVBoxLayout>

namespace {

// A widget that records the focused design. The list is given no pointer to it; the tag property
// tells the host and the function holder apart.
struct FocusTarget : QWidget, QBiAppDocumentViewInterface {
    explicit FocusTarget(int tag) { setProperty("kitTag", tag); }
    void setDocument(const QBiAppDocumentPtr& d) override
    {
        shown = d;
        ++calls;
    }
    QBiAppDocumentPtr document() const override { return shown; }
    QString preferredElementType() const override { return preferred; }
    QBiAppDocumentPtr shown;
    QString preferred;
    // Separates never having been called from having been called with null, since the shown
    // document is null in both cases.
    int calls = 0;
};

} // namespace

TEST_F(LibraryTest, FocusGoesToHostAndHolderWithThePreferredKind)
{
    MainWindow main;
    auto* content = new QWidget;
    auto* host = new FocusTarget(kQBDocumentHostTag);
    auto* holder = new FocusTarget(kQBFunctionHolderTag);
    auto* layout = new QVBoxLayout(content);
    // Adding the widgets to the layout makes them children of the content widget, which deletes
    // them along with itself.
    layout->addWidget(host);
    layout->addWidget(holder);
    main.window.setContentWidget(content);
    host->preferred = QStringLiteral("CDCover");

    auto plain = design(QStringLiteral("Plain"));
    // Ignored until the window opens.
    list->setDocumentFocus(plain);
    EXPECT_EQ(host->calls, 0);
    list->windowWillOpen();

    list->setDocumentFocus(plain);
    EXPECT_EQ(host->shown, plain);
    EXPECT_EQ(holder->shown, plain);
    // The host prefers "CDCover", yet this design ends up on "Disc": the preference applies only
    // where the design has such an element.
    EXPECT_EQ(plain->currentDesignElementName(), QStringLiteral("Disc"));
    EXPECT_EQ(list->mruDocList().front(), plain);

    auto both = design(QStringLiteral("Both"));
    both->setCurrentNthDesignElementNamed(QStringLiteral("CDCover"), 0);
    // The second call leaves "Disc" current, so "CDCover" after the focus can only come from the
    // host's preference.
    both->setCurrentNthDesignElementNamed(QStringLiteral("Disc"), 0);
    list->setDocumentFocus(both);
    EXPECT_EQ(both->currentDesignElementName(), QStringLiteral("CDCover"));

    // Focusing nothing must clear both views, or they would go on showing and holding the previous
    // design.
    list->setDocumentFocus(nullptr);
    EXPECT_EQ(host->shown, nullptr);
    EXPECT_EQ(holder->shown, nullptr);
}

#include "browsers/QBFactoryFunctionViewInterface.h"

namespace {

// Supplies the factory's pseudo-document and ignores every request to change it, so the design set
// by the test stays in place.
struct FactoryPanel : QWidget, QBFactoryFunctionViewInterface {
    FactoryPanel() { setProperty("kitTag", int(kQBFactoryPanelTag)); }
    std::shared_ptr<QBDesignDocument> factoryDocument() const override { return design; }
    void designFromFactory(const kit::Sender&) override {}
    void setFunction(int) override {}
    void setViewType(int) override {}
    void setDocument(const std::shared_ptr<QBDesignDocument>&) override {}
    std::shared_ptr<QBDesignDocument> design;
};

} // namespace

TEST_F(LibraryTest, RecentlyUsedKeepsPseudoDocumentsAndTheShownDesign)
{
    MainWindow main;
    auto* content = new QWidget;
    auto* host = new FocusTarget(kQBDocumentHostTag);
    auto* factory = new FactoryPanel;
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(host);
    layout->addWidget(factory);
    main.window.setContentWidget(content);

    std::vector<std::shared_ptr<QBDesignDocument>> designs;
    for (int i = 0; i < 14; ++i) {
        auto d = design(QStringLiteral("D%1").arg(i));
        d->updateChangeCount(kit::Document::ChangeDone);
        ASSERT_TRUE(test::savedToDisk(*d));
        d->loadIfNecessary();
        d->setBeingDeleted(false);
        designs.push_back(d);
    }
    // D0 becomes the factory's document and D1 the one the host shows. The host's field is set
    // directly, so no focus change runs and the recently used list is still empty.
    factory->design = designs[0];
    host->shown = designs[1];
    for (const auto& d : designs)
        list->markDocumentRecentlyUsed(d);
    EXPECT_TRUE(designs[0]->loadedFromFile());
    EXPECT_TRUE(designs[1]->loadedFromFile());
    // D0 and D1 are passed over as the oldest entries at the twelfth and thirteenth marks. The
    // fourteenth unloads D2, the first one that nothing holds.
    EXPECT_FALSE(designs[2]->loadedFromFile());
    // The pseudo-document is never written with the library.
    test::listSavedToDisk(*controller);
    EXPECT_FALSE(savedList().contains(QStringLiteral("D0")));
    EXPECT_TRUE(savedList().contains(QStringLiteral("D1")));
}
