// The element grid and the element strip in a window: layout, cells per
// function, re-flow, add and remove with undo, keys and menu validation,
// drawing, and the strip's go runs, drags and cleared cells.
#include "browsers/QBElementCell.h"
#include "browsers/QBElementSelectorView.h"
#include "browsers/QBElementThumbController.h"
#include "browsers/QBElementsFocusView.h"
#include "browsers/QBTemplateElementsScrollView.h"
#include "common/QBLocalizedString.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/UndoManager.h"
#include "kit/ui/Application.h"
#include "kit/ui/Event.h"
#include "kit/ui/ObjectRegistry.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignElement.h"
#include "model/QBLabelSpec.h"
#include "model/services/QBShellServices.h"
#include "printing/WFPrintLabelView.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

using ElementPtr = std::shared_ptr<QBDesignElement>;
using DocPtr = std::shared_ptr<QBDesignDocument>;

// Answers the views' questions about the application from plain fields and notes each view switch
// instead of making it. A test sets function before it gives a view its document, because the
// cells' buttons depend on it.
class Shell : public QBShellServices {
public:
    kit::Window* window = nullptr;
    int function = kQBEditFunction;
    std::vector<int> switches;
    QString preferred = QStringLiteral("Disc");
    kit::Window* applicationWindow() override { return window; }
    std::optional<int> currentFunctionAsInt() override { return function; }
    std::optional<QString> preferredElementType() override { return preferred; }
    void setPreferredElementType(const QString& type) override { preferred = type; }
    void switchToViewType(int viewType) override { switches.push_back(viewType); }
};

// A menu item reduced to its action name. The tag is the same for each item and setEnabled() does
// nothing, so a test has to read the validation's return value.
class Item : public kit::ValidatedItem {
public:
    explicit Item(const char* action) : action_(QLatin1String(action)) {}
    QString action() const override { return action_; }
    int tag() const override { return 0; }
    void setEnabled(bool) override {}

private:
    QString action_;
};

struct ViewsFixture : ::testing::Test {
    std::unique_ptr<kit::Window> window;
    // Handed to the window in SetUp and never deleted here. It is valid as long as the window is.
    kit::View* root = nullptr;
    kit::UndoManager undo;
    Shell shell;

    void SetUp() override
    {
        window = std::make_unique<kit::Window>(kit::Rect(50, 50, 720, 560));
        root = new kit::View(kit::Rect(0, 0, 720, 560));
        window->setContentView(root);
        window->setUndoManagerProvider([this] { return &undo; });
        // Tests that call doAdd() or doRemove() directly open and close the undo group themselves.
        // Those that send key events turn grouping by event back on.
        undo.setGroupsByEvent(false);
        shell.window = window.get();
        QBShellServices::setShared(&shell);
        QBElementThumbController::elementThumbController()->setThumbSize(kit::Size(0, 0));
    }
    void TearDown() override
    {
        // The worker is stopped first, while the views that subscribe to it still exist. The
        // window and its views go last.
        QBElementThumbController::shutdownElementThumbController();
        QBShellServices::setShared(nullptr);
        window.reset();
    }
    // A new document already has one disc and nothing is skipped here: {} gives one element,
    // {"Disc"} gives two.
    static DocPtr design(const QStringList& extra)
    {
        auto doc = std::make_shared<QBDesignDocument>();
        for (const QString& kind : extra)
            doc->addDesignElement(QBDesignElement::designElementWithName(kind, doc.get()));
        return doc;
    }
    // The view belongs to root once added, so tests keep a plain pointer and do not delete it.
    QBElementsFocusView* grid(float width = 720)
    {
        auto* view = new QBElementsFocusView(kit::Rect(0, 0, width, 400));
        root->addSubview(view);
        return view;
    }
};

// The string table's booklet captions are printf-style ("%d" twice): both
// page numbers land in them, left first; other kinds have no such caption.
TEST(ElementCellCaption, BookletCaptionsCarryBothPageNumbers)
{
    qmtest::TempTree tree;
    tree.activate();
    EXPECT_EQ(QBElementCell::bookletCaption(QBLabelSpec::cdBooklet(), 2, 3), QStringLiteral("CD Booklet (pages 2, 3)"));
    // The larger number stands first, which shows that the pages are printed as passed and not
    // sorted.
    EXPECT_EQ(QBElementCell::bookletCaption(QBLabelSpec::dvdBooklet(), 12, 1),
              QStringLiteral("DVD Booklet (pages 12, 1)"));
    // A kind without a booklet caption gives an empty string, not a caption with the numbers
    // missing.
    EXPECT_TRUE(QBElementCell::bookletCaption(QBLabelSpec::disc(), 2, 3).isEmpty());
}

TEST(ElementCellImages, ButtonImagesComeFromTheBundle)
{
    for (const char* name : {QBElementCell::kAddImage, QBElementCell::kRemoveImage, QBElementCell::kRemoveImageGray,
                             QBElementCell::kRemoveImageHighlighted, QBElementCell::kGoImage,
                             QBElementCell::kGoToPageImage}) {
        const QString path = kit::Bundle::mainBundle()->pathForResource(QLatin1String(name),
                                                                        QLatin1String(QBElementCell::kImageType));
        EXPECT_FALSE(QImage(path).isNull()) << name;
    }
    // QImage compares formats as well as pixels, so both sides are converted to one format first.
    // A file that cannot be read counts as different, or two null images would pass as equal.
    const auto same = [](const kit::Image& image, const char* name) {
        const QImage file(kit::Bundle::mainBundle()->pathForResource(QLatin1String(name),
                                                                     QLatin1String(QBElementCell::kImageType)));
        return !file.isNull() && image.bitmap().convertToFormat(QImage::Format_ARGB32) ==
                                     file.convertToFormat(QImage::Format_ARGB32);
    };
    EXPECT_TRUE(same(QBElementCell::removeImage(), QBElementCell::kRemoveImage));
    EXPECT_TRUE(same(QBElementCell::removeImageGray(), QBElementCell::kRemoveImageGray));
    EXPECT_TRUE(same(QBElementCell::removeImageHighlighted(), QBElementCell::kRemoveImageHighlighted));
    // Three looks, not one picture three times.
    EXPECT_NE(QBElementCell::removeImage().bitmap(), QBElementCell::removeImageGray().bitmap());
}

// There are at least two columns, and a further one for each full 175 of width. Cells share the
// width less the spacing but do not go below 175: 524 gives two cells of 261, while 525 is the
// first width for three, held at 175.
TEST(ElementGridLayout, ColumnsAndCellSizes)
{
    QBElementsFocusView grid(kit::Rect(0, 0, 400, 300));
    const kit::Size max = QBLabelSpec::maxElementDimensions();
    struct Case {
        float width;
        int columns;
        float cellWidth;
    };
    const Case cases[] = {{0, 2, 175},   {349, 2, 175}, {350, 2, 175}, {524, 2, 261},
                          {525, 3, 175}, {700, 4, 175}, {800, 4, 199}};
    for (const Case& c : cases) {
        const int columns = QBElementsFocusView::columnCountForWidth(c.width);
        EXPECT_EQ(columns, c.columns) << c.width;
        const kit::Size size = grid.cellSizeForWidth(c.width, columns);
        EXPECT_EQ(size.width, c.cellWidth) << c.width;
        // The height keeps the proportions of the largest element dimensions, rounded up so that
        // nothing is cut, with 6 more on top.
        EXPECT_EQ(size.height, std::ceil(max.height * size.width / max.width) + 6) << c.width;
    }
}

// Elements come first in the cell list, then an empty slot for each kind the design does not use.
// The grid offers adding and removing in the edit function alone.
TEST_F(ViewsFixture, CellsPerFunctionWithOneOrTwoElements)
{
    struct Case {
        int function;
        QStringList extra;
        bool canAdd;
        bool canRemove;
    };
    const Case cases[] = {
        {kQBEditFunction, {}, true, false},
        {kQBEditFunction, {QStringLiteral("Disc")}, true, true},
        {kQBTemplatesFunction, {}, false, false},
        {kQBTemplatesFunction, {QStringLiteral("Disc")}, false, false},
    };
    for (const Case& c : cases) {
        // Set before the document is given to the grid, since the cells take their buttons from
        // it.
        shell.function = c.function;
        QBElementsFocusView* view = grid();
        DocPtr doc = design(c.extra);
        view->setDocument(doc);
        const std::vector<QBElementCell*> cells = view->elementCells();
        const std::size_t elements = doc->enumerateDesignElements().size();
        // The designs here hold discs and nothing else, so one kind is in use and the others each
        // have a slot. With two discs that makes the number of kinds, less one, plus two. A design
        // with a second kind would need another formula.
        ASSERT_EQ(cells.size(), std::size_t(QBLabelSpec::getNumberOfSpecs()) - 1 + elements);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            QBElementCell* cell = cells[i];
            const bool element = i < elements;
            EXPECT_EQ(cell->element() != nullptr, element);
            EXPECT_EQ(cell->canGo(), element);
            EXPECT_EQ(cell->canAdd(), c.canAdd);
            // The only element of a design cannot be removed, so the rows without an extra disc
            // expect false even while editing.
            EXPECT_EQ(cell->canRemove(), element && c.canRemove);
            const QString tip = view->toolTipForCell(cell);
            // The tip belongs to empty slots that can be filled. Elements have none, nor does
            // anything in the templates function.
            EXPECT_EQ(tip.isEmpty(), element || c.function != kQBEditFunction);
        }
        EXPECT_EQ(view->selectedCell(), cells[0]);
        // Each row makes its own grid, so the old one is taken out before the next comes in.
        view->removeFromSuperview();
    }
}

TEST_F(ViewsFixture, ReflowKeepsTheSelectedCell)
{
    QBElementsFocusView* view = grid(400);
    view->setDocument(design({}));
    const std::vector<QBElementCell*> cells = view->elementCells();
    ASSERT_GT(cells.size(), 4u);
    // At width 400 there are two columns, which puts index 4 at row 2, column 0. At 720 there are
    // four, and the same cell moves to row 1, column 0.
    view->selectCell(cells[4]);
    view->handleNewVisibleWidth(720);
    EXPECT_EQ(view->numberOfColumns(), 4);
    EXPECT_EQ(view->selectedCell(), cells[4]);
    EXPECT_EQ(view->selectedRow(), 1);
    EXPECT_EQ(view->selectedColumn(), 0);
    // The cells are moved and not rebuilt. Pointers held by a caller, the selection among them,
    // survive a change of width.
    EXPECT_EQ(view->elementCells(), cells);
    // Two columns of floor((400 - 2 spacings) / 2) = 199.
    EXPECT_EQ(view->estimatedBoundsForWidth(400).width(), 2 * (199 + view->intercellSpacing().width));
}

// When the grid needs a scroller, the columns are fitted again to the room
// the scroller leaves: at a width where three columns fit only without it
// (as after a booklet import switched to the grid), the right column was cut.
TEST_F(ViewsFixture, TheColumnsFitBesideTheScrollerTheyBringIn)
{
    const float scroller = kit::Scroller::scrollerWidth();
    // Half a scroller more than three columns need. Once the scroller takes its full width, the
    // room is half a scroller short and two columns remain.
    const float width = 3 * QBElementsFocusView::kColumnWidth + scroller / 2;
    auto* scroll = new QBTemplateElementsScrollView(kit::Rect(0, 0, width, 300));
    // Starting without the scroller makes sure that its arrival comes from the growing grid.
    scroll->setHasVerticalScroller(false);
    root->addSubview(scroll);
    auto* view = new QBElementsFocusView(kit::Rect(0, 0, width, 300));
    scroll->setDocumentView(view);
    // The grid grows with the document: the scroller comes in then.
    view->setDocument(design({QBLabelSpec::cdBooklet(), QBLabelSpec::cdBooklet()}));
    ASSERT_TRUE(scroll->hasVerticalScroller());
    // Checking the width as well as the column count matters: two columns stretched to the old
    // width would still be cut.
    EXPECT_LE(view->frame().width(), scroll->contentView()->frame().width()) << "the right column is cut";
    EXPECT_EQ(view->numberOfColumns(), 2);
    // Without the scroller again, three columns fit.
    scroll->setFrame(kit::Rect(0, 0, width, 4000));
    // Going back must work too. If the columns were fitted to the narrow room and never again, the
    // grid would stay at two.
    EXPECT_FALSE(scroll->hasVerticalScroller());
    EXPECT_LE(view->frame().width(), scroll->contentView()->frame().width());
    EXPECT_EQ(view->numberOfColumns(), 3);
}

TEST_F(ViewsFixture, AddRemoveUndoAndRedoWithChangeCounts)
{
    QBElementsFocusView* view = grid();
    DocPtr doc = design({});
    view->setDocument(doc);
    // Used for this one call. Adding and removing change the cell list, so the lines below fetch
    // the cells anew each time.
    QBElementCell* disc = view->elementCells()[0];
    undo.beginUndoGrouping();
    view->doAdd(disc);
    undo.endUndoGrouping();
    ASSERT_EQ(doc->enumerateDesignElements().size(), 2u);
    // The new element goes to the end and becomes the current one, so the canvas that is switched
    // to shows it.
    EXPECT_EQ(doc->currentDesignElement(), doc->enumerateDesignElements()[1]);
    EXPECT_EQ(shell.switches, std::vector<int>{0});
    // The count follows the undo stack: 1 after the add, 0 after its undo, 1 again after the redo.
    // A design taken back to its start so counts as unchanged.
    EXPECT_EQ(doc->changeCount(), 1);
    EXPECT_EQ(undo.undoActionName(), QBLocalizedString(QStringLiteral("MenuAdd")));
    EXPECT_TRUE(view->elementCells()[1]->canRemove());
    // The first disc could not be removed while it was alone. The add has to refresh its button as
    // well as give one to the new cell.
    EXPECT_TRUE(view->elementCells()[0]->canRemove());

    undo.undo();
    EXPECT_EQ(doc->enumerateDesignElements().size(), 1u);
    EXPECT_EQ(doc->changeCount(), 0);
    // Undo bypasses the cell's buttons, so the grid has to learn of the change from the document
    // and take the remove button away again.
    EXPECT_FALSE(view->elementCells()[0]->canRemove());
    undo.redo();
    EXPECT_EQ(doc->enumerateDesignElements().size(), 2u);
    EXPECT_EQ(doc->changeCount(), 1);

    // Removing the current element makes the first other one current; its
    // undo puts it back without switching to the canvas.
    const ElementPtr second = doc->enumerateDesignElements()[1];
    // Forgets the switches made by the add and its redo, so that what follows is judged alone.
    shell.switches.clear();
    undo.beginUndoGrouping();
    view->doRemove(view->elementCells()[1]);
    undo.endUndoGrouping();
    EXPECT_EQ(doc->enumerateDesignElements().size(), 1u);
    EXPECT_EQ(doc->currentDesignElement(), doc->enumerateDesignElements()[0]);
    EXPECT_EQ(undo.undoActionName(), QBLocalizedString(QStringLiteral("MenuClear")));
    undo.undo();
    EXPECT_EQ(doc->enumerateDesignElements().size(), 2u);
    // The same object returns, not a copy, and at its old index. Other references to the element
    // stay good across a removal and its undo.
    EXPECT_EQ(doc->enumerateDesignElements()[1], second);
    // Adding switches to view 0. Removal and undo together leave a single switch to 1, and none to
    // 0.
    EXPECT_EQ(shell.switches, std::vector<int>{1});
}

TEST_F(ViewsFixture, KeysAndMenuValidation)
{
    QBElementsFocusView* view = grid();
    DocPtr doc = design({QStringLiteral("Disc")});
    view->setDocument(doc);
    // Return goes on an element cell, adds on an empty slot.
    undo.setGroupsByEvent(true);
    // The first cell is selected once the document is set and holds an element, so Return goes and
    // adds nothing.
    view->keyDown(kit::Event::keyEventForQtKey(kit::KeyDown, Qt::Key_Return, 0, QStringLiteral("\r")));
    EXPECT_EQ(shell.switches, std::vector<int>{0});
    // Two cells belong to the two discs. The rest are empty slots, and index 2 is the first of
    // them if there is one.
    const int empties = int(view->elementCells().size()) - 2;
    ASSERT_GT(empties, 0);
    view->selectCell(view->elementCells()[2]);
    // The keypad's Enter has its own key code and a modifier flag but must act like Return. The
    // design grows from two elements to three.
    view->keyDown(kit::Event::keyEventForQtKey(kit::KeyDown, Qt::Key_Enter, kit::NumericPadKeyMask, QStringLiteral("\r")));
    EXPECT_EQ(doc->enumerateDesignElements().size(), 3u);

    struct Validation {
        const char* action;
        bool enabled;
    };
    // An element that can be removed is selected, so a refusal in the table comes from the command
    // itself and not from a lack of selection.
    view->selectCell(view->elementCells()[0]);
    // Commands for objects, text and zoom belong to the canvas and stay off here. The last three
    // work on the selected element as a whole.
    const Validation table[] = {
        {"cut:", false},           {"copy:", false},           {"paste:", false},           {"selectAll:", false},
        {"clearAll:", false},      {"toggleShowGrid:", false}, {"toggleSnapToGrid:", false}, {"moveForward:", false},
        {"moveToFront:", false},   {"moveBackward:", false},   {"moveToBack:", false},      {"unlockAll:", false},
        {"lockSelection:", false}, {"convertToText:", false},  {"trackInsideCurve:", false}, {"zoomIn:", false},
        {"zoomOut:", false},       {"fitInWindow:", false},    {"alignLeft:", false},       {"alignRight:", false},
        {"alignJustified:", false}, {"alignCenter:", false},   {"underline:", false},       {"outline:", false},
        {"decreaseFontSize:", false}, {"increaseFontSize:", false},
        {"delete:", true},         {"duplicate:", true},       {"print:", true}};
    for (const Validation& v : table) {
        Item item(v.action);
        EXPECT_EQ(view->validateMenuItem(item), v.enabled) << v.action;
    }
    // The last cell is an empty slot. There is no element to delete, so the same command that was
    // on above is now off.
    view->selectCell(view->elementCells().back());
    Item del("delete:");
    EXPECT_FALSE(view->validateMenuItem(del));

    // Forward delete removes the selected removable element.
    view->selectCell(view->elementCells()[0]);
    undo.setGroupsByEvent(true);
    // Sent without characters, so the grid has to recognise it by its key code. Three elements
    // become two, still enough for removal to be allowed.
    view->keyDown(kit::Event::keyEventForQtKey(kit::KeyDown, Qt::Key_Delete, 0));
    EXPECT_EQ(doc->enumerateDesignElements().size(), 2u);
}

TEST_F(ViewsFixture, DrawsDimmedSlotsSelectionAndButtons)
{
    // In the templates function slots offer no add button, so an empty slot here has no button at
    // all.
    shell.function = kQBTemplatesFunction;
    QBElementsFocusView* view = grid(720);
    view->setDocument(design({}));
    view->sizeToCellsForceWidth(720);
    const QImage picture = view->imageOfRect(view->bounds(), 1.0f, false);
    const std::vector<QBElementCell*> cells = view->elementCells();
    // The selected cell is filled with the selection colour while the grid
    // is first responder, else with the secondary grey; an empty slot keeps
    // the background.
    ASSERT_TRUE(view->isResponder());
    const kit::Rect selected = view->rectForCell(cells[0]);
    // Two points inside a corner of the cell, where the fill should show through.
    const QColor fill = picture.pixelColor(int(selected.maxX()) - 2, int(selected.minY()) + 2);
    // Red alone tells the three fills apart: 0.71 gives 181 for the selection, 0.83 gives 212 for
    // the grey and 0.95 gives 242 for the background.
    EXPECT_EQ(fill.red(), qRound(0.71 * 255));
    // Taking the focus away changes the colour but no geometry, so the same rectangle is sampled
    // again in a second picture.
    window->makeFirstResponder(nullptr);
    EXPECT_FALSE(view->isResponder());
    const QImage resigned = view->imageOfRect(view->bounds(), 1.0f, false);
    EXPECT_EQ(resigned.pixelColor(int(selected.maxX()) - 2, int(selected.minY()) + 2).red(), qRound(0.83 * 255));
    const kit::Rect slot = view->rectForCell(cells[1]);
    EXPECT_EQ(picture.pixelColor(int(slot.maxX()) - 2, int(slot.minY()) + 2).red(), qRound(0.95 * 255));
    EXPECT_FALSE(cells[1]->canGo() || cells[1]->canAdd());
    // The element cell's go button has a place in its column; the slot's
    // buttons are out of reach.
    EXPECT_GT(cells[0]->goRect().minX(), selected.midX());
    // A button that does not apply is parked far to the left and not left out. Its rectangle still
    // exists, and no click inside the grid can reach it.
    EXPECT_LT(cells[1]->goRect().minX(), -20000);
    // A point near the slot's right edge, the side where the element cell has its go button, finds
    // none.
    EXPECT_EQ(cells[1]->mouseLocationIsInButton(kit::Point(slot.maxX() - 10, slot.minY() + 40)), nullptr);
}

// ---- the strip

struct StripFixture : ViewsFixture {
    QStringList acceptedKinds{QStringLiteral("Disc")};
    // A counter wraps round this number: 0, 1, 2, 3 lead to slots 0, 1, 2, 0.
    int slotsPerKind = 3;
    std::vector<std::pair<ElementPtr, int>> fills;
    QBElementSelectorView* strip = nullptr;

    void SetUp() override
    {
        ViewsFixture::SetUp();
        // These calls are shared by all strips and must be in place before one is made. The third,
        // nextWithout, is left unset, so without a test's own version the strip takes the slots
        // strictly in turn.
        QBElementSelectorView::pageCalls() = {
            [this](const QString& type) { return acceptedKinds.contains(type); },
            [this](const ElementPtr& element, int counter) {
                // False tells the strip that no slot took the element. It must then beep and leave
                // its counter alone.
                if (!acceptedKinds.contains(element->name()))
                    return false;
                fills.emplace_back(element, counter % slotsPerKind);
                return true;
            },
        };
        strip = new QBElementSelectorView(kit::Rect(0, 0, 175, 500));
        root->addSubview(strip);
    }
    void TearDown() override
    {
        // The calls capture this fixture or a test's locals and would outlive both, so they are
        // cleared before the views are torn down.
        QBElementSelectorView::pageCalls() = {};
        ViewsFixture::TearDown();
    }
    std::vector<int> filledSlots() const
    {
        std::vector<int> out;
        for (const auto& f : fills)
            out.push_back(f.second);
        return out;
    }
};

TEST_F(StripFixture, RepeatedGoCyclesAndAnotherKindOrAPageChangeRestarts)
{
    acceptedKinds << QStringLiteral("CDDoubleCover");
    DocPtr doc = design({QStringLiteral("CDDoubleCover")});
    strip->setDocument(doc);
    // Unlike the grid, the strip shows no empty slots: two elements, two cells.
    ASSERT_EQ(strip->elementCells().size(), 2u);
    QBElementCell* disc = strip->elementCells()[0];
    QBElementCell* cover = strip->elementCells()[1];
    for (int i = 0; i < 4; ++i)
        strip->doGo(disc);
    EXPECT_EQ(filledSlots(), (std::vector<int>{0, 1, 2, 0}));
    fills.clear();
    // The disc's counter stood at 4. A successful go with the cover starts at 0, and so does the
    // disc after it, because a run belongs to one kind and is not remembered.
    strip->doGo(cover);
    strip->doGo(disc);
    EXPECT_EQ(filledSlots(), (std::vector<int>{0, 0}));
    fills.clear();
    // The disc filled slot 0 just before, so this goes to slot 1. The page change then drops the
    // run, and the next go is back at slot 0.
    strip->doGo(disc);
    strip->printPaperViewDidChange();
    strip->doGo(disc);
    EXPECT_EQ(filledSlots(), (std::vector<int>{1, 0}));
}

// A slot that shows the element already is passed over; with every slot
// showing it, go fills where the run has come to, as it always did.
TEST_F(StripFixture, GoPassesOverSlotsThatShowTheElementAlready)
{
    DocPtr doc = design({});
    strip->setDocument(doc);
    QBElementCell* disc = strip->elementCells()[0];
    // One entry per slot with the element it shows, null for an empty one.
    std::vector<ElementPtr> shown(static_cast<size_t>(slotsPerKind));
    shown[0] = disc->element(); // the page filled its first slot by itself
    QBElementSelectorView::pageCalls().fill = [&](const ElementPtr& element, int counter) {
        shown[size_t(counter % slotsPerKind)] = element;
        fills.emplace_back(element, counter % slotsPerKind);
        return true;
    };
    // Returns a counter, not a slot: the first one from the given value on whose slot shows
    // something else. If each slot shows the element, it returns the value unchanged, so the strip
    // can still fill.
    QBElementSelectorView::pageCalls().nextWithout = [&](const ElementPtr& element, int counter) {
        for (int step = 0; step < slotsPerKind; ++step)
            if (shown[size_t((counter + step) % slotsPerKind)] != element)
                return counter + step;
        return counter;
    };
    // The first go starts at 0, passes over slot 0 and fills 1. The second fills 2 and leaves the
    // counter at 3. By then each slot shows the disc, so the third takes 3 as it is, which is slot
    // 0.
    for (int i = 0; i < 3; ++i)
        strip->doGo(disc);
    EXPECT_EQ(filledSlots(), (std::vector<int>{1, 2, 0}));
    // Another design in slot 1: the run goes on to it first.
    shown[1] = nullptr;
    fills.clear();
    // The counter is now 4, which is slot 1, and that slot no longer shows the disc.
    strip->doGo(disc);
    EXPECT_EQ(filledSlots(), (std::vector<int>{1}));
}

TEST_F(StripFixture, NoSlotBeepsAndKeepsTheRun)
{
    DocPtr doc = design({QStringLiteral("CDSpine")});
    strip->setDocument(doc);
    QBElementCell* disc = strip->elementCells()[0];
    QBElementCell* spine = strip->elementCells()[1];
    EXPECT_TRUE(disc->canGo());
    // The page accepts discs alone, so the spine's cell is dimmed although it holds an element.
    // The tip says why.
    EXPECT_FALSE(spine->canGo());
    EXPECT_EQ(strip->toolTipForCell(spine), QBLocalizedString(QStringLiteral("ToolTipWrongElementForLabel")));
    strip->doGo(disc);
    // The count runs on across tests, so only the difference means anything.
    const int beeps = kit::beepCount();
    // No slot takes the spine: a beep, the run of the disc unchanged.
    strip->doGo(spine);
    EXPECT_EQ(kit::beepCount(), beeps + 1);
    // One successful fill so far. The refused spine neither advances the counter nor resets it,
    // although a go with another accepted kind would.
    EXPECT_EQ(strip->goCounter(), 1);
    strip->doGo(disc);
    EXPECT_EQ(filledSlots(), (std::vector<int>{0, 1}));
}

TEST_F(StripFixture, ADimmedCellDoesNotDragAndADragCarriesARegistryId)
{
    DocPtr doc = design({QStringLiteral("CDSpine")});
    strip->setDocument(doc);
    auto pasteboard = kit::Pasteboard::pasteboardWithUniqueName();
    // Refusal is reported by the return value, so a caller can leave the drag unstarted.
    EXPECT_FALSE(strip->writeDragOfCell(strip->elementCells()[1], pasteboard));
    ASSERT_TRUE(strip->writeDragOfCell(strip->elementCells()[0], pasteboard));
    // The pasteboard carries an identifier and not the element. It begins with this process's
    // token, and the registry turns it back into the very object in the design.
    const QString id = pasteboard->propertyListForType(QString::fromLatin1(QBDesignElementPboardType)).toString();
    EXPECT_TRUE(id.startsWith(kit::ObjectRegistry::processToken()));
    EXPECT_EQ(kit::ObjectRegistry::lookup<QBDesignElement>(id), doc->enumerateDesignElements()[0]);
    // A drag to another application is refused, since the identifier means nothing there. Inside
    // the application it copies, because the design keeps its element.
    EXPECT_EQ(strip->draggingSourceOperationMaskForLocal(false), kit::DragOperationNone);
    EXPECT_EQ(strip->draggingSourceOperationMaskForLocal(true), kit::DragOperationCopy);
}

TEST_F(StripFixture, ARemovedElementsCellIsClearedOnTheNextNews)
{
    DocPtr doc = design({QStringLiteral("CDSpine")});
    strip->setDocument(doc);
    // This reference keeps the element alive after its deletion, so the news below can still name
    // it, as a late message from the worker might.
    const ElementPtr spine = doc->enumerateDesignElements()[1];
    doc->deleteDesignElement(spine);
    strip->thumbUpdated(spine);
    // The cell itself stays, so positions in the strip do not shift, but it lets go of the
    // element. Not until refreshDocHasChanged() is the list rebuilt, and then index 1 no longer
    // exists.
    EXPECT_EQ(strip->elementCells()[1]->element(), nullptr);
    strip->refreshDocHasChanged();
    EXPECT_EQ(strip->elementCells().size(), 1u);
}

} // namespace
