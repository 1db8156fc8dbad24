// The library's source list in a window, driven by synthesized mouse and key
// events offscreen: selection and focus, renaming in place, Delete with its
// sheet and undo, drops inside the list and from the file manager, drags out
// to files, and the narrow list that takes no keys.
#include "LibraryFixture.h"
#include "support/WrittenBehind.h"
#include "support/PendingSaves.h"

#include "browsers/QBFactoryFunctionViewInterface.h"
#include "kit/ui/Application.h"
#include "kit/ui/DragDrop.h"
#include "kit/ui/Event.h"
#include "kit/ui/ObjectRegistry.h"
#include "kit/ui/Pasteboard.h"
#include "model/QBDesignDocument.h"
#include "shell/QBOutlineView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

// Stands in for the factory panel: factoryDocument() hands out whatever a test puts in design, and
// the other overrides do nothing, so the assignment alone decides which row counts as the factory
// design.
struct FactoryPanel : QWidget, QBFactoryFunctionViewInterface {
    FactoryPanel() { setProperty("kitTag", int(kQBFactoryPanelTag)); }
    std::shared_ptr<QBDesignDocument> factoryDocument() const override { return design; }
    void designFromFactory(const kit::Sender&) override {}
    void setFunction(int) override {}
    void setViewType(int) override {}
    void setDocument(const std::shared_ptr<QBDesignDocument>&) override {}
    // Null until a test assigns it. Assigning it does not redraw the list by itself, so tests that
    // look at the rows afterwards call reloadData().
    std::shared_ptr<QBDesignDocument> design;
};

// A menu item for validation.
struct Item : kit::ValidatedItem {
    explicit Item(QString a) : action_(std::move(a)) {}
    QString action() const override { return action_; }
    int tag() const override { return 0; }
    // The state is dropped: the tests judge by what validateMenuItem() returns.
    void setEnabled(bool) override {}
    QString action_;
};

// Records the files the list opens.
class OpeningController : public QBiAppDocumentController {
public:
    // Notes the path and loads nothing, so the paths a test drops need not exist on disk. They are
    // kept in the order in which they were asked for.
    bool openFile(const QString& path) override
    {
        opened << path;
        return false;
    }
    QStringList opened;
};

} // namespace

// Puts a real outline view, a Delete button and a hidden factory panel into one window over the
// library of the base fixture. Mouse, key and drop events are built by hand and sent straight to
// the widgets, so their effects can be checked on the next line.
class SourceListTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // The shared controller records opened files.
        list->removeView(view.get());
        // Both controllers of the base fixture go before their replacements are made. Until it is
        // assigned again below, list still holds the pointer taken before the reset, so nothing
        // may go through it in between.
        QBiAppListController::resetForTesting();
        controller.reset();
        kit::DocumentController::resetSharedForTesting();
        // The smart pointer controller owns the object; opening points at the same one under its
        // own type, so that tests can read the recorded paths.
        opening = new OpeningController;
        controller.reset(opening);
        list = &QBiAppListController::makeListController();

        main = std::make_unique<MainWindowForAlerts>();
        auto* content = new QWidget;
        outline = new QBOutlineView;
        deleteButton = new QPushButton(QStringLiteral("Delete"));
        factory = new FactoryPanel;
        // Hidden, the panel takes no room in the layout but stays in the window's widget tree with
        // its tag.
        factory->hide();
        // A layout set on content makes the widgets added to it children of content, so the list,
        // the button and the panel go with the window and are not deleted by hand.
        auto* layout = new QVBoxLayout(content);
        layout->addWidget(outline);
        layout->addWidget(deleteButton);
        layout->addWidget(factory);
        main->window.setContentWidget(content);
        main->window.widget()->resize(300, 400);
        // Each side gets its links before its awakeFromNib() runs: the outline its list controller
        // and button, then the list controller its outline. The list hears windowWillOpen() last,
        // when the window is already up.
        outline->setListController(list);
        outline->setDeleteButton(deleteButton);
        outline->awakeFromNib();
        list->setOutlineView(outline);
        list->awakeFromNib();
        main->window.makeKeyAndOrderFront();
        list->windowWillOpen();
    }
    void TearDown() override
    {
        // The current drag may still point at the member drag, which dies with the fixture, so the
        // pointer is cleared first.
        kit::setCurrentLocalDrag(nullptr);
        main->dismiss();
        // The list controller lets go of the outline while it still exists; resetting main
        // afterwards destroys the window and the outline in it.
        list->removeView(outline);
        list->setOutlineView(nullptr);
        main.reset();
        LibraryTest::TearDown();
    }

    // Makes an empty design known to both the list and the document controller. A name with a
    // path, such as Trips/Beach, puts it into the folder Trips, which the tests create beforehand.
    // The reload at the end gives the new design its row.
    std::shared_ptr<QBDesignDocument> make(const QString& name)
    {
        auto d = std::make_shared<QBDesignDocument>();
        list->addDocument(d, name, false);
        controller->addDocument(d);
        outline->reloadData();
        return d;
    }
    // Looked up afresh on each call, because rows shift when items are added, moved or deleted;
    // the tests do not keep row numbers across such changes.
    int rowOf(const QBiAppItem& item) const { return outline->rowForItem(item.identity()); }
    // Names from top to bottom as displayed. Designs in a collapsed folder are missing, so a test
    // that expects them expands the folder first.
    QStringList shownRows() const
    {
        QStringList names;
        for (int r = 0; r < outline->numberOfRows(); ++r)
            names << list->objectValueForItem(outline->itemAtRow(r)).toString();
        return names;
    }

    // ---- synthesized events
    void press(QPoint p, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        // Item views take mouse events on their viewport, and the row rectangles are used in the
        // viewport's coordinates, so the events go there and not to the outline itself.
        QWidget* vp = outline->viewport();
        QMouseEvent down(QEvent::MouseButtonPress, p, vp->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(vp, &down);
        // The buttons of a release are those still held after it, hence NoButton here, while the
        // button that changed is still the left one.
        QMouseEvent up(QEvent::MouseButtonRelease, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(vp, &up);
    }
    // A click on the row's name (right of its icon).
    void clickName(int row)
    {
        // 40 pixels from the left edge lies past the icon and on the name, where a click on a
        // selected row starts renaming.
        const QRect r = outline->rectOfRow(row);
        press(QPoint(r.left() + 40, r.center().y()));
    }
    void clickIcon(int row)
    {
        // 8 pixels from the left edge lies on the icon, where a click selects the row but does not
        // rename it.
        const QRect r = outline->rectOfRow(row);
        press(QPoint(r.left() + 8, r.center().y()));
    }
    // Sends the press without a release. The text is what the key would type: a carriage return
    // for Return and Enter, the character 0x7f for Backspace.
    void key(QWidget* target, int qtKey, const QString& text = {})
    {
        QKeyEvent down(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
        QApplication::sendEvent(target, &down);
    }
    // The open editor (closed ones wait for the event loop to delete them).
    QLineEdit* editor() const
    {
        for (QLineEdit* e : outline->findChildren<QLineEdit*>())
            if (e->isVisible())
                return e;
        return nullptr;
    }
    // Asks both the list's own state and the widget: a closed editor can linger as a hidden child,
    // and isVisible() is reached only when editor() has found one.
    bool editing() const { return outline->isEditing() && editor() && editor()->isVisible(); }
    QBiAppDocument* focused() const
    {
        // Null both when the window has no document and when its document is of another class; the
        // tests compare with nullptr after selecting a folder.
        return dynamic_cast<QBiAppDocument*>(controller->documentForWindow(&main->window));
    }
    // Closes the undo step as the event loop would.
    void step() { main->undo.endEventGroupingNow(); }
    bool sheetShown() const { return kit::Sheet::attachedSheet(main->window.widget()) != nullptr; }

    // ---- drags inside the list
    kit::DraggingInfo localDrag(const QBiAppItem& item)
    {
        // Sets up what a drag started in the list would leave behind, without running a drag loop:
        // the dragged nodes, a pasteboard filled by the outline itself, and the current local
        // drag. One item is dragged at a time.
        outline->setDraggedNodes({item});
        pasteboard = kit::Pasteboard::pasteboardWithUniqueName();
        // Begins with no types at all, so whatever a test later reads from the pasteboard was put
        // there by addPasteboardData().
        pasteboard->declareTypes({}, nullptr);
        outline->addPasteboardData(*pasteboard);
        drag.sourceWidget = outline;
        drag.pasteboard = pasteboard;
        drag.localMask = kit::DragOperationEvery;
        // Keeps the address of a member and not of a local, so it is still good when the caller
        // validates and drops after this returns.
        kit::setCurrentLocalDrag(&drag);
        kit::DraggingInfo info;
        info.setDraggingPasteboard(pasteboard);
        // The flag is true here and false in fileDrop(), which tells a drag from inside the list
        // from one that comes from outside.
        info.setDraggingSource(nullptr, true);
        return info;
    }
    // Describes a drag that carries nothing but file paths. They are plain strings, and no file is
    // created for them.
    kit::DraggingInfo fileDrop(const QStringList& paths)
    {
        pasteboard = kit::Pasteboard::pasteboardWithUniqueName();
        pasteboard->declareTypes({kit::NSFilenamesPboardType}, nullptr);
        pasteboard->setPropertyList(QVariant(paths), kit::NSFilenamesPboardType);
        kit::DraggingInfo info;
        info.setDraggingPasteboard(pasteboard);
        info.setDraggingSource(nullptr, false);
        return info;
    }
    // Validates and drops at a folder's list (none: the top level).
    bool drop(const kit::DraggingInfo& info, const QBiAppItem& onto, int childIndex)
    {
        // Validation comes first and a refusal ends the drop, so acceptDrop() runs just for drops
        // the list has allowed. A childIndex of -1 means onto the item itself; 0 and up name a gap
        // between its children, 0 being the one before the first.
        if (outline->validateDrop(*outline, info, onto.identity(), childIndex) == kit::DragOperationNone)
            return false;
        return outline->acceptDrop(*outline, info, onto.identity(), childIndex);
    }

    OpeningController* opening = nullptr;
    std::unique_ptr<MainWindowForAlerts> main;
    // This pointer and the two below belong to the window's widget tree and are dead once main has
    // been reset.
    QBOutlineView* outline = nullptr;
    QPushButton* deleteButton = nullptr;
    FactoryPanel* factory = nullptr;
    // Shared with the drag and its DraggingInfo, and kept here so that a test can read what
    // localDrag() wrote or turn it into MIME data.
    std::shared_ptr<kit::Pasteboard> pasteboard;
    kit::LocalDrag drag;
};

TEST_F(SourceListTest, ClickingARowFocusesItsDesignAndAFolderFocusesNone)
{
    auto a = make(QStringLiteral("Alpha"));
    auto trips = folder(QStringLiteral("Trips"));
    // make() reloads the list itself, but the folder came after it, so the rows are reloaded
    // before rowOf() looks for the folder.
    outline->reloadData();
    clickName(rowOf(a));
    EXPECT_EQ(outline->selectedListItem(), QBiAppItem(a));
    EXPECT_EQ(focused(), a.get());
    EXPECT_TRUE(deleteButton->isEnabled());
    clickName(rowOf(trips));
    EXPECT_EQ(outline->selectedListItem(), QBiAppItem(trips));
    EXPECT_EQ(focused(), nullptr);
    // Each row was clicked just once. The first click selects, and only a click on a name already
    // selected would open the editor.
    EXPECT_FALSE(editing());
}

TEST_F(SourceListTest, RowsShowTheirIconsAndPseudoDocumentsInGreyBold)
{
    auto plain = make(QStringLiteral("Plain"));
    auto pseudo = make(QStringLiteral("Maker"));
    // From here on factoryDocument() returns this design, and that alone makes its row a pseudo
    // row; it was created exactly like Plain.
    factory->design = pseudo;
    auto trips = folder(QStringLiteral("Trips"));
    outline->reloadData();
    const kit::OutlineCellAppearance p = outline->appearanceForItem(plain.get());
    const kit::OutlineCellAppearance f = outline->appearanceForItem(pseudo.get());
    const kit::OutlineCellAppearance t = outline->appearanceForItem(trips.get());
    EXPECT_FALSE(p.bold);
    EXPECT_EQ(p.textColor, QColor(Qt::black));
    EXPECT_TRUE(f.bold);
    EXPECT_EQ(f.textColor, QColor(Qt::gray));
    EXPECT_FALSE(p.image.isNull());
    // Compares the pictures themselves: the factory design and the folder must each differ from an
    // ordinary design.
    EXPECT_NE(p.image, f.image);
    EXPECT_NE(p.image, t.image);
    EXPECT_LE(p.image.height(), 16);
}

TEST_F(SourceListTest, ReturnAndAClickOnTheSelectedNameStartRenaming)
{
    auto a = make(QStringLiteral("Alpha"));
    clickName(rowOf(a));
    ASSERT_FALSE(editing());
    key(outline, Qt::Key_Return, QStringLiteral("\r"));
    ASSERT_TRUE(editing());
    EXPECT_EQ(editor()->text(), QStringLiteral("Alpha"));
    key(editor(), Qt::Key_Escape);
    // Called after Escape so that the editor is surely closed before the clicks below; the row
    // stays selected, which they rely on.
    outline->endEditing();
    ASSERT_FALSE(editing());

    // A click on the icon of the selected row does not rename; one on its
    // name does, and the new name lands on disk with the focus unchanged.
    clickIcon(rowOf(a));
    EXPECT_FALSE(editing());
    // The row is still selected from the first click, so this one counts as a click on the
    // selected name and opens the editor.
    clickName(rowOf(a));
    ASSERT_TRUE(editing());
    editor()->setText(QStringLiteral("Beta"));
    key(editor(), Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_FALSE(editing());
    EXPECT_EQ(a->name(), QStringLiteral("Beta"));
    EXPECT_EQ(outline->selectedListItem(), QBiAppItem(a));
    EXPECT_EQ(focused(), a.get());
}

// The press alone opens nothing: the pointer may yet drag the design into a
// folder or onto a paper slot. The release without a drag renames.
TEST_F(SourceListTest, RenamingWaitsForTheRelease)
{
    auto a = make(QStringLiteral("Alpha"));
    clickName(rowOf(a));
    ASSERT_FALSE(editing());
    QWidget* vp = outline->viewport();
    const QRect r = outline->rectOfRow(rowOf(a));
    const QPoint at(r.left() + 40, r.center().y());
    // Press and release are built here one by one, because press() sends both and leaves no moment
    // in between at which to check that no editor has opened.
    QMouseEvent down(QEvent::MouseButtonPress, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(vp, &down);
    EXPECT_FALSE(editing());
    QMouseEvent up(QEvent::MouseButtonRelease, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(vp, &up);
    EXPECT_TRUE(editing());
}

TEST_F(SourceListTest, ARefusedNameAlertsAndKeepsTheEditor)
{
    auto a = make(QStringLiteral("Alpha"));
    make(QStringLiteral("Taken"));
    clickName(rowOf(a));
    // Enter on the keypad starts renaming just as Return does.
    key(outline, Qt::Key_Enter, QStringLiteral("\r"));
    ASSERT_TRUE(editing());
    // Differs from the other design's name Taken in case alone, which is enough for a clash.
    editor()->setText(QStringLiteral("taken"));
    key(editor(), Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_TRUE(sheetShown());
    EXPECT_TRUE(outline->isEditing());
    EXPECT_EQ(a->name(), QStringLiteral("Alpha"));
    // The sheet is closed first; the editor is still open behind it and takes another name.
    main->dismiss();
    editor()->setText(QStringLiteral("Gamma"));
    // Ending the edit commits the text without a Return key, and the result is true because Gamma
    // is free.
    EXPECT_TRUE(outline->endEditing());
    EXPECT_EQ(a->name(), QStringLiteral("Gamma"));
}

TEST_F(SourceListTest, DeleteAsksThenRemovesAndUndoAndRedoFollow)
{
    auto a = make(QStringLiteral("Alpha"));
    auto b = make(QStringLiteral("Beta"));
    clickName(rowOf(b));
    key(outline, Qt::Key_Backspace, QString(QChar(0x7f)));
    ASSERT_TRUE(sheetShown());
    // Cancel keeps the design.
    kit::Sheet::endSheet(kit::Sheet::attachedSheet(main->window.widget()), kit::NSAlertAlternateReturn);
    EXPECT_EQ(shownRows(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));

    // Calls the command directly instead of through the key. It puts up the same sheet, and
    // dismiss() answers it in favour of deleting, as the rows below show.
    outline->delete_({});
    main->dismiss();
    // Closes the undo group, since no event loop runs here to do it. Otherwise the undo below
    // would meet a group that is still open.
    step();
    EXPECT_EQ(shownRows(), QStringList{QStringLiteral("Alpha")});
    ASSERT_TRUE(main->undo.canUndo());
    EXPECT_EQ(main->undo.undoActionName(), QBLocalizedString(QStringLiteral("MenuClear")));
    main->undo.undo();
    step();
    EXPECT_EQ(shownRows(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    // Undo brings back the selection along with the row.
    EXPECT_EQ(outline->selectedListItem(), QBiAppItem(b));
    // Redo deletes at once: no sheet is answered between it and the check.
    main->undo.redo();
    EXPECT_EQ(shownRows(), QStringList{QStringLiteral("Alpha")});
}

TEST_F(SourceListTest, DeletedFolderComesBackAtTheEndWithItsDesigns)
{
    auto trips = folder(QStringLiteral("Trips"));
    make(QStringLiteral("Trips/Beach"));
    make(QStringLiteral("Zed"));
    outline->reloadData();
    // Just the folder is selected; its design Beach goes and returns with it.
    clickName(rowOf(trips));
    outline->delete_({});
    main->dismiss();
    step();
    EXPECT_EQ(shownRows(), QStringList{QStringLiteral("Zed")});
    main->undo.undo();
    step();
    // The restored folder is expanded so that Beach shows up among the rows. Trips was made before
    // Zed but now stands after it, because undo appends the folder at the end.
    outline->expandItem(trips.get());
    EXPECT_EQ(shownRows(), (QStringList{QStringLiteral("Zed"), QStringLiteral("Trips"), QStringLiteral("Beach")}));
    main->undo.redo();
    EXPECT_EQ(shownRows(), QStringList{QStringLiteral("Zed")});
}

TEST_F(SourceListTest, PseudoRowsCannotBeDeletedOrRenamed)
{
    auto pseudo = make(QStringLiteral("Maker"));
    factory->design = pseudo;
    outline->reloadData();
    // Selects the pseudo row, so the refusals below come from the kind of row and not from an
    // empty selection.
    clickName(rowOf(pseudo));
    EXPECT_FALSE(deleteButton->isEnabled());
    Item del(QStringLiteral("delete:"));
    EXPECT_FALSE(outline->validateMenuItem(del));
    key(outline, Qt::Key_Backspace, QString(QChar(0x7f)));
    EXPECT_FALSE(sheetShown());
    key(outline, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_FALSE(editing());
    // A second click on a selected name would rename an ordinary design; here it must do nothing.
    clickName(rowOf(pseudo));
    EXPECT_FALSE(editing());
    // The command is called past the menu and the disabled button, and it still has to refuse by
    // itself.
    outline->delete_({});
    EXPECT_FALSE(sheetShown());
}

TEST_F(SourceListTest, ANarrowListTakesNoKeysAndDisablesItsCommands)
{
    auto a = make(QStringLiteral("Alpha"));
    clickName(rowOf(a));
    Item del(QStringLiteral("delete:"));
    Item dup(QStringLiteral("duplicate:"));
    Item all(QStringLiteral("selectAll:"));
    EXPECT_TRUE(outline->validateMenuItem(del));
    EXPECT_TRUE(outline->validateMenuItem(dup));
    // Refused even at full width, unlike the other two commands.
    EXPECT_FALSE(outline->validateMenuItem(all));
    // The limit itself is still too narrow: at kMinimumInputWidth the list takes no keys, and one
    // pixel more, as set below, lets it take them again.
    outline->setFixedWidth(QBOutlineView::kMinimumInputWidth);
    EXPECT_FALSE(outline->acceptsFirstResponder());
    EXPECT_FALSE(outline->validateMenuItem(del));
    EXPECT_FALSE(outline->validateMenuItem(dup));
    key(outline, Qt::Key_Backspace, QString(QChar(0x7f)));
    EXPECT_FALSE(sheetShown());
    outline->setFixedWidth(QBOutlineView::kMinimumInputWidth + 1);
    EXPECT_TRUE(outline->acceptsFirstResponder());
}

TEST_F(SourceListTest, ReorderingInsideAFolder)
{
    auto trips = folder(QStringLiteral("Trips"));
    auto first = make(QStringLiteral("Trips/One"));
    auto second = make(QStringLiteral("Trips/Two"));
    auto third = make(QStringLiteral("Trips/Three"));
    outline->expandItem(trips.get());
    // Reads the order from the folder in the model and not from the rows, so it shows what the
    // drop really changed.
    auto order = [&] {
        QStringList names;
        for (const QBiAppItem& i : trips->folderDocs())
            names << i.ownName();
        return names;
    };
    // The index is the gap dropped at, counted while the dragged design still stands in its old
    // place.
    struct Case {
        int index;
        QStringList expected;
    };
    // From position 0: the gap right below leaves the order; below the
    // next design swaps them; the end puts it last.
    const Case cases[] = {
        {1, {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}},
        {2, {QStringLiteral("Two"), QStringLiteral("One"), QStringLiteral("Three")}},
    };
    // With One, Two, Three the gaps run from 0 to 3. Gap 1 lies right behind One, so the order
    // stays, yet the drop still reports success. Gap 2 lies between Two and Three and gives Two,
    // One, Three. Each round then drops One at gap 0 to restore the order.
    for (const Case& c : cases) {
        const QStringList before = order();
        EXPECT_TRUE(drop(localDrag(first), trips, c.index)) << c.index;
        EXPECT_EQ(order(), c.expected) << c.index;
        // Back to the start for the next case.
        EXPECT_TRUE(drop(localDrag(first), trips, 0));
        EXPECT_EQ(order(), before);
    }
    // Index 3 equals the number of designs, the gap behind the last one. It comes after the loop
    // because the order is not put back.
    EXPECT_TRUE(drop(localDrag(first), trips, 3));
    EXPECT_EQ(order(), (QStringList{QStringLiteral("Two"), QStringLiteral("Three"), QStringLiteral("One")}));
    // The moved design is the selected one after the drop.
    EXPECT_EQ(outline->selectedListItem(), QBiAppItem(first));
    (void)second;
    (void)third;
}

TEST_F(SourceListTest, ADesignDroppedOnAFolderGoesFirstAndTakesItsPackage)
{
    auto trips = folder(QStringLiteral("Trips"));
    make(QStringLiteral("Trips/Old"));
    auto top = make(QStringLiteral("Top"));
    // Marks the design as edited and saves it, so that a package lies on disk for the drop to
    // move.
    top->updateChangeCount(kit::Document::ChangeDone);
    ASSERT_TRUE(test::savedToDisk(*top));
    ASSERT_TRUE(exists(at(QStringLiteral("Top.qmkd"))));
    // Dropped on the folder itself, without a gap, the design goes ahead of Old, which was there
    // first.
    EXPECT_TRUE(drop(localDrag(top), trips, -1));
    ASSERT_FALSE(trips->folderDocs().empty());
    EXPECT_EQ(trips->folderDocs().front(), QBiAppItem(top));
    // The name carries the folder's path, so moving a design into a folder also changes its name.
    EXPECT_EQ(top->name(), QStringLiteral("Trips/Top"));
    EXPECT_TRUE(exists(folderDir(QStringLiteral("Trips/Top.qmkd/data.xml"))));
    EXPECT_FALSE(exists(at(QStringLiteral("Top.qmkd"))));
}

TEST_F(SourceListTest, QtDropsFallOntoARowOrBetweenRows)
{
    auto trips = folder(QStringLiteral("Trips"));
    auto top = make(QStringLiteral("Top"));
    auto other = make(QStringLiteral("Other"));
    outline->reloadData();
    // Goes through Qt's own drop events, so the translation of a point into a row or a gap is
    // tested too, which drop() skips by calling the outline directly.
    auto sendDrop = [&](const QBiAppItem& dragged, QPoint at) {
        // The returned info is not needed; the call is made to fill the pasteboard and to set the
        // current local drag.
        localDrag(dragged);
        QMimeData* mime = pasteboard->createMimeData();
        // Qt sends a drop only to the widget a drag entered.
        QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(outline->viewport(), &enter);
        QDropEvent e(QPointF(at), Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(outline->viewport(), &e);
        // The events merely point at the MIME data, so it is deleted here, after both have been
        // delivered. The accepted flag belongs to the event and can still be read.
        delete mime;
        return e.isAccepted();
    };
    // Onto the middle of the folder's row: first in the folder.
    const QRect folderRow = outline->rectOfRow(rowOf(trips));
    EXPECT_TRUE(sendDrop(top, folderRow.center()));
    ASSERT_EQ(trips->folderDocs().size(), 1u);
    EXPECT_EQ(trips->folderDocs().front(), QBiAppItem(top));
    // Onto the middle of a design's row: refused, nothing moves.
    const QRect otherRow = outline->rectOfRow(rowOf(other));
    EXPECT_FALSE(sendDrop(trips, otherRow.center()));
    // The upper edge of a row: between rows, before it.
    EXPECT_TRUE(sendDrop(other, QPoint(folderRow.center().x(), folderRow.top() + 1)));
    // folderRow was measured before the first drop and still fits, because the folder stayed the
    // top row while Top moved into it. Dropping at its upper edge therefore puts Other at the very
    // front.
    EXPECT_EQ(list->orderedDocuments().front(), QBiAppItem(other));
}

TEST_F(SourceListTest, RefusedDrops)
{
    auto outer = folder(QStringLiteral("Outer"));
    auto inner = folder(QStringLiteral("Inner"), outer);
    // Outer now holds a design called Same, and the next line makes another of that name at the
    // top level, for the clash tested below.
    make(QStringLiteral("Outer/Same"));
    auto same = make(QStringLiteral("Same"));
    auto design = make(QStringLiteral("Other"));
    outline->expandItem(outer.get());

    // A folder into itself or a folder inside it.
    EXPECT_EQ(outline->validateDrop(*outline, localDrag(outer), outer.get(), -1), kit::DragOperationNone);
    EXPECT_EQ(outline->validateDrop(*outline, localDrag(outer), inner.get(), 0), kit::DragOperationNone);
    // A design whose name the target folder holds already.
    EXPECT_EQ(outline->validateDrop(*outline, localDrag(same), outer.get(), -1), kit::DragOperationNone);
    // Onto a design, or onto the top level as a whole.
    EXPECT_EQ(outline->validateDrop(*outline, localDrag(same), design.get(), -1), kit::DragOperationNone);
    EXPECT_EQ(outline->validateDrop(*outline, localDrag(same), nullptr, -1), kit::DragOperationNone);
    // Allowed: between rows of the top level and into another folder.
    EXPECT_EQ(outline->validateDrop(*outline, localDrag(same), nullptr, 0), kit::DragOperationGeneric);
    EXPECT_EQ(outline->validateDrop(*outline, localDrag(inner), nullptr, 0), kit::DragOperationGeneric);
    // Validating moves nothing: Outer, Inner, the Same inside Outer, the Same at the top level and
    // Other are still the five rows.
    EXPECT_EQ(shownRows().size(), 5);
}

TEST_F(SourceListTest, FilesDroppedFromTheFileManagerAreCheckedByName)
{
    make(QStringLiteral("Summer"));
    // Refused are summer, which matches Summer regardless of case, and the names Template mode and
    // Factory, though no design here has them. Notes.txt passes, since this check looks at the
    // name and leaves the file type to the drop.
    struct Case {
        const char* file;
        bool accepted;
    } cases[] = {
        {"/tmp/in/summer.qmkdz", false},
        {"/tmp/in/Template mode.qmkdz", false},
        {"/tmp/in/Factory.qmkt", false},
        {"/tmp/in/Winter.qmkdz", true},
        {"/tmp/in/Notes.txt", true},
    };
    for (const Case& c : cases) {
        const kit::DraggingInfo info = fileDrop({QString::fromUtf8(c.file)});
        EXPECT_EQ(outline->validateDrop(*outline, info, nullptr, 0) != kit::DragOperationNone, c.accepted) << c.file;
    }
    // Accepted drops open design and template files only.
    const QStringList files = {QStringLiteral("/tmp/in/A.qmkdz"), QStringLiteral("/tmp/in/B.qmkd"),
                               QStringLiteral("/tmp/in/C.qmktz"), QStringLiteral("/tmp/in/D.qmkt"),
                               QStringLiteral("/tmp/in/E.png")};
    EXPECT_TRUE(drop(fileDrop(files), QBiAppItem(), 0));
    // The four design and template files arrive in the order they were dropped; the picture E.png,
    // last in the list, is skipped.
    EXPECT_EQ(opening->opened, files.mid(0, 4));
}

TEST_F(SourceListTest, DesignsDraggedOutAreNumberedWhileTheNameIsTaken)
{
    auto a = make(QStringLiteral("Cover"));
    QTemporaryDir destination;
    ASSERT_TRUE(destination.isValid());
    outline->setDraggedNodes({QBiAppItem(a)});
    // Asking for the names also writes the file, so each call takes a name: Cover first, then
    // Cover1, then Cover2.
    EXPECT_EQ(outline->namesOfPromisedFilesDroppedAtDestination(destination.path()),
              QStringList{QStringLiteral("Cover.qmkdz")});
    // A trailing slash names the same folder, so Cover is taken here as well.
    EXPECT_EQ(outline->namesOfPromisedFilesDroppedAtDestination(destination.path() + QLatin1Char('/')),
              QStringList{QStringLiteral("Cover1.qmkdz")});
    // The numbering goes on although finishFileWrites() has not been called yet, so a name counts
    // as taken before its write is known to have ended.
    EXPECT_EQ(outline->namesOfPromisedFilesDroppedAtDestination(destination.path()),
              QStringList{QStringLiteral("Cover2.qmkdz")});
    // Written behind: whole once the file writer has ended.
    ASSERT_TRUE(test::finishFileWrites());
    EXPECT_TRUE(QFileInfo(destination.filePath(QStringLiteral("Cover1.qmkdz"))).size() > 0);
}

TEST_F(SourceListTest, DraggedItemsTravelAsIdentifiersOfThisProcess)
{
    auto trips = folder(QStringLiteral("Trips"));
    auto inside = make(QStringLiteral("Trips/Beach"));
    auto sub = folder(QStringLiteral("Deep"), trips);
    auto deeper = make(QStringLiteral("Trips/Deep/Sea"));
    // Only the outer folder is dragged. Its designs at both depths, Beach and Sea, are listed too,
    // but of the folders just Trips itself and not Deep inside it. That gives two designs and one
    // folder.
    localDrag(trips);
    const QVariantList designs = pasteboard->propertyListForType(QBOutlineView::kDesignDocumentPboardType).toList();
    const QVariantList folders = pasteboard->propertyListForType(QBOutlineView::kFolderPboardType).toList();
    ASSERT_EQ(designs.size(), 2);
    ASSERT_EQ(folders.size(), 1);
    // The identifiers lead back to the very objects and not to copies.
    EXPECT_EQ(kit::ObjectRegistry::lookup<QBiAppDocument>(designs[0].toString()), inside);
    EXPECT_EQ(kit::ObjectRegistry::lookup<QBiAppDocument>(designs[1].toString()), deeper);
    EXPECT_EQ(kit::ObjectRegistry::lookup<QBiAppFolder>(folders[0].toString()), trips);
    EXPECT_TRUE(kit::ObjectRegistry::isFromThisProcess(designs[0].toString()));
    (void)sub;
}

TEST_F(SourceListTest, TerminationStoresTheSelectedRow)
{
    make(QStringLiteral("Alpha"));
    auto b = make(QStringLiteral("Beta"));
    clickName(rowOf(b));
    outline->applicationWillTerminate();
    // Rows count from 0, so Beta, the second, is stored as 1.
    EXPECT_EQ(kit::Defaults::standard()->integerForKey(QBiAppListController::kSelectedDesignKey), 1);
}

TEST_F(SourceListTest, TerminationStoresTheRowTheSelectionHasAtTheNextStart)
{
    // The factory design is listed while the application runs, never saved:
    // at the next start the stored row must find the chosen design in the
    // list without it.
    auto pseudo = make(QStringLiteral("Maker"));
    factory->design = pseudo;
    auto alpha = make(QStringLiteral("Alpha"));
    auto beta = make(QStringLiteral("Beta"));
    // Maker stands first while the application runs, so the rows are Maker 0, Alpha 1, Beta 2.
    // Without it the stored rows become 0 for Alpha and 1 for Beta; Maker itself gives 0, where
    // Alpha stands at the next start.
    struct Case {
        const char* name;
        std::shared_ptr<QBDesignDocument> selected;
        std::shared_ptr<QBDesignDocument> found; // at the next start
    };
    const Case cases[] = {
        {"Alpha", alpha, alpha},
        {"Beta", beta, beta},
        {"the factory design: the design after it", pseudo, alpha},
    };
    std::vector<int> stored;
    for (const Case& c : cases) {
        outline->selectRow(rowOf(c.selected), false);
        outline->applicationWillTerminate();
        // Read at once, because every round writes the same default and the next would overwrite
        // it.
        stored.push_back(int(kit::Defaults::standard()->integerForKey(QBiAppListController::kSelectedDesignKey)));
    }
    // The next start's list.
    factory->design = nullptr;
    // The rows are now what a new start would show, and the stored numbers are tried against them.
    list->removeItem(pseudo, true);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(list->itemForIdentity(outline->itemAtRow(stored[i])), QBiAppItem(cases[i].found));
    }
}

#include "shell/QBFunctionHolderView.h"
#include "shell/QBiAppContentView.h"
#include "shell/QBiAppFocusView.h"
#include "shell/QBiAppWindowController.h"
#include "kit/textsystem/TextStorage.h"
#include "text/QBEditTextView.h"
#include "text/QBTextItem.h"

// The application's main window with the library behind its source list.
class MainWindowLibraryTest : public LibraryTest {
protected:
    // Sets everything the window reads before open() makes it: the base fixture's view is
    // detached, as the window brings its own source list, the probes give fixed answers that do
    // not depend on the machine, and Edit is stored as the function to show.
    void SetUp() override
    {
        LibraryTest::SetUp();
        list->removeView(view.get());
        list->setOutlineView(nullptr);
        QBiAppWindowController::Probes probes;
        probes.archiverWorks = [] { return true; };
        probes.runningFromDiskImage = [] { return false; };
        probes.webStoreAvailable = [] { return true; };
        probes.canCreateTemplatesFolders = [] { return true; };
        probes.isoLangCode = [] { return QStringLiteral("en"); };
        QBiAppWindowController::setProbes(probes);
        kit::Defaults::standard()->setInteger(kQBEditFunction, QBFunctionHolderView::kFunctionKey);
    }
    void TearDown() override
    {
        // The window goes first, while the library it shows still exists and the probes are still
        // set.
        window.reset();
        QBiAppWindowController::resetProbes();
        LibraryTest::TearDown();
    }
    // Made as the launch's document makes it: registered, then loaded, then shown.
    void open()
    {
        // Tests put their packages and the stored row in place before calling open(), because the
        // list is filled and the row selected while the window opens.
        window = std::make_unique<QBiAppWindowController>();
        controller->addWindow(window->window());
        QBiAppDocumentController::madeApplicationWindowController(window.get());
        window->showWindow();
    }
    // The same reading as shownRows(), but from the source list the window made itself; the
    // designs of a collapsed folder do not appear.
    QStringList listed() const
    {
        QStringList names;
        QBOutlineView* outline = window->sourceList();
        for (int r = 0; r < outline->numberOfRows(); ++r)
            names << list->objectValueForItem(outline->itemAtRow(r)).toString();
        return names;
    }
    // Sends the command by its name, such as newFolder:, instead of calling a method, so the way
    // from the name to its handler is tested with it.
    bool send(const char* action)
    {
        return kit::Application::shared().sendAction(QLatin1String(action), window.get(), kit::Sender());
    }

    std::unique_ptr<QBiAppWindowController> window;
};

TEST_F(MainWindowLibraryTest, TheSourceListShowsTheLibraryOnDiskAndFocusesTheStoredRow)
{
    makePackage(QStringLiteral("Alpha"));
    makePackage(QStringLiteral("Beta"));
    makePackage(QStringLiteral("My Folders/Trips/Sea"));
    // Row 1 is the second one, Beta.
    kit::Defaults::standard()->setInteger(1, QBiAppListController::kSelectedDesignKey);
    open();
    // Sea is missing because its folder is collapsed, and the directory My Folders on disk does
    // not appear as a row.
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Trips")}));
    const QBiAppItem selected = window->sourceList()->selectedListItem();
    ASSERT_TRUE(selected.isDesign());
    EXPECT_EQ(selected.ownName(), QStringLiteral("Beta"));
    // The Edit function's editor shows the selected design.
    EXPECT_EQ(window->focusView()->document(), selected.document());
    EXPECT_EQ(window->functionHolder()->document(), selected.document());
    EXPECT_TRUE(window->contentView()->deleteButton()->isEnabled());
    // It is the window's document too, so the menu's commands on the current
    // design work before the list is clicked.
    EXPECT_EQ(controller->documentForWindow(window->window()), selected.document().get());
}

TEST_F(MainWindowLibraryTest, TheLaunchDocumentHandsTheWindowToTheRestoredDesign)
{
    // As a start does it: the launch's untitled document makes the main
    // window, whose opening shows the stored row.
    makePackage(QStringLiteral("Alpha"));
    makePackage(QStringLiteral("Beta"));
    kit::Defaults::standard()->setInteger(1, QBiAppListController::kSelectedDesignKey);
    // Makes the window for the first document that asks and returns null for later ones, so there
    // is one main window. The fixture keeps ownership and the caller gets a plain pointer. The
    // document hears that the window has loaded before the maker returns.
    controller->setWindowControllerMaker([this](QBiAppDocument& document, const QString&) -> kit::WindowController* {
        if (window)
            return nullptr;
        window = std::make_unique<QBiAppWindowController>();
        document.windowControllerDidLoadNib(window.get());
        return window.get();
    });
    controller->newDocument(kit::Sender());
    ASSERT_TRUE(window);
    const QBiAppItem selected = window->sourceList()->selectedListItem();
    ASSERT_TRUE(selected.isDesign());
    EXPECT_EQ(selected.ownName(), QStringLiteral("Beta"));
    // The file commands on the current design need it to be the window's.
    EXPECT_EQ(controller->documentForWindow(window->window()), selected.document().get());
}

TEST_F(MainWindowLibraryTest, NewDesignAndNewFolderCommandsWithUndo)
{
    open();
    ASSERT_TRUE(send("newDocument:"));
    // Ends the undo group after each command, so that the folder and the design become two
    // separate steps.
    window->undoManager()->endEventGroupingNow();
    EXPECT_EQ(listed(), QStringList{QStringLiteral("Untitled1")});
    EXPECT_EQ(window->undoManager()->undoActionName(), QBLocalizedString(QStringLiteral("MenuNew")));
    ASSERT_TRUE(send("newFolder:"));
    window->undoManager()->endEventGroupingNow();
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("Untitled1"), QStringLiteral("Untitled Folder1")}));
    EXPECT_TRUE(QFileInfo(folderDir(QStringLiteral("Untitled Folder1"))).isDir());
    // The first undo takes back the folder, the second the design, which leaves the list empty.
    window->undoManager()->undo();
    window->undoManager()->undo();
    EXPECT_TRUE(listed().isEmpty());
    // Redo adds the design again, under the name it had.
    window->undoManager()->redo();
    EXPECT_EQ(listed(), QStringList{QStringLiteral("Untitled1")});
}

TEST_F(MainWindowLibraryTest, TheDeleteButtonRemovesTheSelectedItemWhateverHasTheFocus)
{
    makePackage(QStringLiteral("Alpha"));
    open();
    window->sourceList()->selectRow(0, false);
    // Moves the keyboard focus away from the list, so the button cannot depend on the list having
    // it.
    window->focusView()->setFocus();
    window->contentView()->deleteButton()->click();
    ASSERT_NE(kit::Sheet::attachedSheet(window->window()->widget()), nullptr);
    // Answers the sheet with its default button, which confirms the deletion.
    kit::Sheet::endSheet(kit::Sheet::attachedSheet(window->window()->widget()), kit::NSAlertDefaultReturn);
    EXPECT_TRUE(listed().isEmpty());
}

TEST_F(MainWindowLibraryTest, TerminationSavesTheListAndLetsGoOfRemovedItems)
{
    makePackage(QStringLiteral("Gone"));
    open();
    auto kept = design(QStringLiteral("Kept"));
    kept->updateChangeCount(kit::Document::ChangeDone);
    // Keeps a reference to the item, so that it can still be handed to removeItem() and its name
    // checked first.
    const QBiAppItem gone = list->orderedDocuments().front();
    ASSERT_EQ(gone.ownName(), QStringLiteral("Gone"));
    list->removeItem(gone, true);
    // Posts the notification that quitting would send, while the test itself runs on to look at
    // the disk.
    kit::NotificationCenter::defaultCenter().postNotification(
        QString::fromLatin1(kit::ApplicationWillTerminateNotification), &kit::Application::shared());
    // The removed design goes once the list that no longer names it is on
    // the disk.
    ASSERT_TRUE(test::finishFileWrites());
    EXPECT_EQ(savedList(), QVariantList{QStringLiteral("Kept")});
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("Kept.qmkd/data.xml"))).isFile());
    EXPECT_FALSE(exists(at(QStringLiteral("Gone.qmkd"))));
    // The package must be gone from the holding folder as well, not merely moved out of the
    // library.
    EXPECT_FALSE(exists(QBiAppListController::holdingFolder() + QStringLiteral("/Gone.qmkd")));
}

TEST_F(MainWindowLibraryTest, PictureOfTheWindowWithASmallLibrary)
{
    const QString rings = QStringLiteral(QUILLMARK_FIXTURES_DIR "/../../resources/Rings.qmkt/data.xml");
    QFile source(rings);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray data = source.readAll();
    // All three packages get the same drawing, so the picture does not depend on which design is
    // shown.
    for (const char* name : {"Rings.qmkd", "Sunrise.qmkd", "My Folders/Summer/Beach.qmkd"})
        ASSERT_TRUE(qmtest::writeFile(at(QString::fromUtf8(name) + QStringLiteral("/data.xml")), data));
    kit::Defaults::standard()->setInteger(0, QBiAppListController::kSelectedDesignKey);
    open();
    QWidget* top = window->window()->widget();
    top->resize(1000, 700);
    // The window has to be visible and its pending layout and paint events handled before the
    // picture is taken.
    ASSERT_TRUE(qmtest::waitUntil([&] { return top->isVisible(); }));
    QCoreApplication::processEvents();
    const QImage picture = top->grab().toImage();
    ASSERT_FALSE(picture.isNull());

    kit::Window* w = window->window();
    QWidget* host = w->widgetWithTag(101);
    for (int tag : {101, 102, 103, 113}) {
        QWidget* tagged = w->widgetWithTag(tag);
        ASSERT_NE(tagged, nullptr) << tag;
        // Maps the widget into the window's coordinates, which are those of the picture, so that
        // contains() compares like with like.
        const QRect r(tagged->mapTo(top, QPoint(0, 0)), tagged->size());
        EXPECT_TRUE(picture.rect().contains(r)) << tag;
        EXPECT_GT(r.width(), 0) << tag;
    }
    // The library pane lists the three rows with the stored one selected.
    QBOutlineView* outline = window->sourceList();
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("Rings"), QStringLiteral("Sunrise"), QStringLiteral("Summer")}));
    // The sample is taken 4 pixels from the right end of the row, away from icon and name, so that
    // it meets the plain highlight colour.
    const QRect row = outline->rectOfRow(0);
    const QPoint inRow = outline->viewport()->mapTo(top, QPoint(row.right() - 4, row.center().y()));
    EXPECT_EQ(picture.pixelColor(inRow), outline->palette().color(QPalette::Active, QPalette::Highlight));
    // The Edit editor draws the focused design fitted into the host: its
    // dark disc at the centre, the surround grey in the corner.
    const QPoint centre = host->mapTo(top, host->rect().center()) + QPoint(0, host->height() / 8);
    const QPoint corner = host->mapTo(top, QPoint(6, 6));
    // Lightness runs from 0 to 255: below 80 is clearly dark and above 200 clearly light. The
    // bounds are wide, so small differences in drawing do not matter. The dark sample lies an
    // eighth of the host's height below its centre.
    EXPECT_LT(picture.pixelColor(centre).lightness(), 80);
    EXPECT_GT(picture.pixelColor(corner).lightness(), 200);
}

TEST_F(MainWindowLibraryTest, ClosingTheMainWindowSavesAndEndsTheRun)
{
    int exits = 0;
    // Clears what an earlier test may have left, then replaces the real exit by a counter, so that
    // quitting does not end the test run.
    kit::Application::shared().resetTerminationForTesting();
    kit::Application::shared().setExitHandler([&exits] { ++exits; });
    open();
    auto edited = design(QStringLiteral("Edited"));
    edited->updateChangeCount(kit::Document::ChangeDone);
    window->window()->performClose();
    // Closing the window ends the run once, and it does so before performClose() returns.
    EXPECT_EQ(exits, 1);
    ASSERT_TRUE(test::finishFileWrites());
    EXPECT_EQ(savedList(), QVariantList{QStringLiteral("Edited")});
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("Edited.qmkd/data.xml"))).isFile());
    EXPECT_EQ(QBiAppDocumentController::applicationWindow(), nullptr);
    // The handler refers to the local variable exits, so it is taken out before the test ends.
    kit::Application::shared().setExitHandler({});
    kit::Application::shared().resetTerminationForTesting();
}

TEST_F(MainWindowLibraryTest, TheLibraryPaneButtonsMakeADesignAndAFolder)
{
    open();
    window->contentView()->newDesignButton()->click();
    window->undoManager()->endEventGroupingNow();
    EXPECT_EQ(listed(), QStringList{QStringLiteral("Untitled1")});
    window->contentView()->newFolderButton()->click();
    window->undoManager()->endEventGroupingNow();
    EXPECT_EQ(listed().size(), 2);
}

// Quitting goes through File > Quit, not through closing the window: the
// window controller goes while its undo steps still hold the last reference
// to a text whose view exists (made for another drawer). As the text goes,
// its view takes its own actions out of the main window's undo manager,
// which it reaches through the main window: both must still be there, and
// the main window is forgotten once it is gone.
TEST_F(MainWindowLibraryTest, QuittingWithUndoHoldingATextWithItsView)
{
    open();
    auto doc = std::make_shared<QBDesignDocument>();
    doc->setCurrentNthDesignElementNamed(QStringLiteral("Disc"), 0);
    auto text = QBTextItem::textItemWithTextStorage(std::make_shared<kit::TextStorage>(QStringLiteral("Album")));
    // A second view that does not belong to the window, so the text gets a view of its own there.
    // It is a local of the test and outlives the window reset below.
    kit::View drawer(kit::Rect(0, 0, 336, 336));
    text->prepareForDrawing(&drawer, doc->currentDesignElement().get(), doc.get());
    ASSERT_TRUE(text->textView());
    std::weak_ptr<QBTextItem> gone = text;
    // The closure holds a copy of the shared pointer, so the undo step keeps the text alive.
    window->undoManager()->registerUndo(&drawer, [text] {});
    // Gives up the test's own reference. That the weak pointer has not expired shows that the undo
    // step now holds the text.
    text.reset();
    ASSERT_FALSE(gone.expired());
    // Destroying the controller drops its undo steps and with them the last reference, so the text
    // and its view are torn down in the middle of this call.
    window.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(QBiAppDocumentController::applicationWindow(), nullptr);
}
