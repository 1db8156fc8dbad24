// Selection, tools and keys; arrange, lock, align and distribute; gestures
// driven by synthesized events through the window.
#include "CanvasFixture.h"

#include "common/QBLocalizedString.h"
#include "common/WFQuillmarkPrefs.h"
#include "kit/foundation/Defaults.h"
#include "kit/ui/Event.h"
#include "kit/ui/KeyModifiers.h"
#include "model/QBCollector.h"
#include "model/QBLineItem.h"
#include "model/services/QBTextItemHooks.h"
#include "text/QBTextItem.h"
#include "text/QBTextRectItem.h"

#include <cmath>
#include <limits>

using namespace canvastest;

namespace {

// A fresh document for each call, so items left by one case cannot reach the next. Index 0 picks
// the first element of that kind as the current one.
std::shared_ptr<QBDesignDocument> designOfKind(const QString& type)
{
    auto doc = std::make_shared<QBDesignDocument>();
    doc->setCurrentNthDesignElementNamed(type, 0);
    return doc;
}

// Undo names are checked through the localization key, so the expectations hold in whatever
// language the strings are loaded.
QString named(const char* key)
{
    return QBLocalizedString(QString::fromLatin1(key));
}

// Puts one 700 x 560 canvas with an empty Disc design in a window. Tests place items straight into
// the document, act through canvas calls or window events, then read the items, the selection and
// the undo stack. Points given to the helpers are label points.
struct EditFixture : WindowFixture {
    QBDesignFocusView* canvas = nullptr;
    std::shared_ptr<QBDesignDocument> doc;

    // The base set-up has to run first, because the root view, the panel, the window and the undo
    // manager used here come from it.
    void SetUp() override
    {
        WindowFixture::SetUp();
        // The standard defaults are shared between tests, so a spacing stored by another test
        // would shift the lattice here.
        kit::Defaults::standard()->removeObjectForKey(QString::fromLatin1(QBQuillmarkPrefsGridlineEvery));
        canvas = new QBDesignFocusView(kit::Rect(0, 0, 700, 560));
        root->addSubview(canvas);
        panel->canvas = canvas;
        doc = designOfKind(QStringLiteral("Disc"));
        canvas->setDocument(doc);
        canvas->setZoom(1.0f);
        // Clears whatever the set-up registered, so that canUndo and undoActionName speak only of
        // what the test itself does.
        undo.removeAllActions();
    }
    // This is the document's live list. Writing to it goes round the canvas and registers no undo,
    // which lets a test build its starting state without adding a step.
    QBObjectList& items() { return doc->currentObjectList(); }
    // Layer 1 is the default because the canvas starts with it active. An item added on layer 0
    // cannot be hit until setLayer(0) is called.
    std::shared_ptr<QBRectItem> add(kit::Rect r, int layer = 1)
    {
        auto item = rectItem(r, layer);
        items().push_back(item);
        return item;
    }
    // A label point in the window's base space.
    kit::Point base(kit::Point p) const { return canvas->convertPointToView(p, nullptr); }
    // The event goes through the window, not straight to the canvas, so dispatch is tested too. No
    // undo group is closed here: a test that sends its own press, drags and release must call
    // endEventGroupingNow before it undoes or names the step.
    void send(kit::EventType type, kit::Point labelPoint, kit::ModifierFlags m = 0, int clicks = 1)
    {
        window->sendEvent(kit::Event::mouseEvent(type, base(labelPoint), m, clicks, window.get()));
    }
    // Press, one drag event half way, one at the end, then the release, all with the same
    // modifiers. From (10, 10) to (70, 50) the middle event is at (40, 30). Since the press
    // carries the modifiers too, a Shift drag also toggles the item under the press. Closing the
    // group at the end makes the whole gesture one undo step.
    void drag(kit::Point from, kit::Point to, kit::ModifierFlags m = 0)
    {
        send(kit::LeftMouseDown, from, m);
        const kit::Point mid((from.x + to.x) / 2, (from.y + to.y) / 2);
        send(kit::LeftMouseDragged, mid, m);
        send(kit::LeftMouseDragged, to, m);
        send(kit::LeftMouseUp, to, m);
        undo.endEventGroupingNow();
    }
    // Key events go to the window's first responder, so a test must make the canvas first
    // responder before calling this. Each key press closes its own undo group and is undone alone.
    void key(unsigned short code, const QString& chars, kit::ModifierFlags m = 0)
    {
        window->sendEvent(kit::Event::keyEvent(kit::KeyDown, kit::ZeroPoint, m, chars, chars, false, code,
                                               window.get()));
        undo.endEventGroupingNow();
    }
};

// Compares the bytes of the coordinates, which is stricter than ==: 0.0 and -0.0 count as
// different. It proves that saved points were put back, not recomputed to nearly the same values.
bool samePoints(const std::vector<kit::Point>& a, const std::vector<kit::Point>& b)
{
    // The loop indexes b by the size of a, so unequal lengths must leave first.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(kit::Point)) != 0)
            return false;
    }
    return true;
}

} // namespace

// ---- the lattice

TEST_F(EditFixture, GridSnapTable)
{
    // An invalid QVariant stands for no stored spacing, which reads as 18.
    struct Case {
        const char* kind;
        QVariant spacing;
        kit::Point in;
        kit::Point out;
    };
    const std::vector<Case> cases = {
        // Disc 336: the lattice runs through 168, so 6 + 18k.
        {"Disc", QVariant(), {100, 100}, {96, 96}},
        {"Disc", QVariant(), {15, 15}, {24, 24}},      // half-way goes up
        {"Disc", QVariant(), {-20, -3.1f}, {-12, -12}}, // negative points
        {"Disc", 0.0, {100, 100}, {96, 96}},            // bad spacings read as 18
        {"Disc", -5.0, {100, 100}, {96, 96}},
        {"Disc", std::numeric_limits<double>::quiet_NaN(), {100, 100}, {96, 96}},
        {"Disc", 10.0, {100, 100}, {98, 98}}, // 168 - 16 * 10 = 8
        // CD spine 337 x 15.7: centre (168.5, 7.85).
        {"CDSpine", QVariant(), {100, 3}, {96.5f, 7.85f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString key = QString::fromLatin1(QBQuillmarkPrefsGridlineEvery);
        // Removing the key, instead of storing an invalid value, tests the default and also clears
        // the spacing of the case before.
        if (c.spacing.isValid())
            kit::Defaults::standard()->setObject(c.spacing, key);
        else
            kit::Defaults::standard()->removeObjectForKey(key);
        // The lattice depends on the size of the current element, so each case needs a document of
        // its own kind.
        canvas->setDocument(designOfKind(QString::fromLatin1(c.kind)));
        const kit::Point p = canvas->gridSnap(c.in);
        EXPECT_NEAR(p.x, c.out.x, 1e-4);
        EXPECT_NEAR(p.y, c.out.y, 1e-4);
    }
}

// ---- the press

TEST_F(EditFixture, PressTable)
{
    // The squares of low and high overlap from 80 to 110 on both axes. So (90, 90) is inside both,
    // and the later one in the list is in front, while (60, 60) is inside low alone.
    auto low = add({50, 50, 60, 60});
    auto high = add({80, 80, 60, 60});
    auto locked = add({200, 200, 40, 40});
    locked->setLocked(true);
    auto back = add({250, 50, 40, 40}, 0);

    // The frontmost hit wins.
    EXPECT_TRUE(canvas->selectItemAt({90, 90}, false));
    EXPECT_EQ(canvas->selection(), QBObjectList{high});
    // A press on a selected item keeps the selection.
    canvas->select({low, high});
    EXPECT_TRUE(canvas->selectItemAt({60, 60}, false));
    EXPECT_EQ(canvas->selection().size(), 2u);
    // Toggling removes, then adds.
    EXPECT_FALSE(canvas->selectItemAt({60, 60}, true));
    EXPECT_EQ(canvas->selection(), QBObjectList{high});
    EXPECT_TRUE(canvas->selectItemAt({60, 60}, true));
    // The toggled item goes to the end, so the selection keeps the order of choosing here and not
    // the drawing order, which would be low, high.
    EXPECT_EQ(canvas->selection(), (QBObjectList{high, low}));
    // Toggling on empty space keeps the selection.
    EXPECT_FALSE(canvas->selectItemAt({330, 330}, true));
    EXPECT_EQ(canvas->selection().size(), 2u);
    // A handle of a selected item comes first.
    canvas->select({high});
    EXPECT_FALSE(canvas->selectItemAt({140, 140}, false));
    // (140, 140) is the top-right corner of high. The false result means the press took a handle
    // instead of choosing an item, and controlPointItem tells whose handle it was.
    EXPECT_EQ(canvas->controlPointItem(), high);
    // Locked items and the other layer are never hit.
    EXPECT_FALSE(canvas->selectItemAt({220, 220}, false));
    // A plain press on a locked item counts as one on empty space, so it also drops high, which
    // was selected until then.
    EXPECT_TRUE(canvas->selection().empty());
    EXPECT_FALSE(canvas->selectItemAt({270, 70}, false));
    EXPECT_TRUE(canvas->selection().empty());
}

TEST_F(EditFixture, RubberBandWithAndWithoutToggle)
{
    auto a = add({20, 20, 20, 20});
    auto b = add({60, 20, 20, 20});
    auto c = add({100, 20, 20, 20});
    canvas->select({a, b});
    // The band runs to x = 70 while b spans 60 to 80, so touching an item is enough; it need not
    // lie wholly inside.
    drag({10, 10}, {70, 50}, kit::ShiftKeyMask); // over a and b, toggling
    // The press on empty space did not toggle anything; the band toggled a, b.
    EXPECT_TRUE(canvas->selection().empty());
    // Without Shift the band replaces the selection by what it touches.
    drag({90, 10}, {130, 50});
    EXPECT_EQ(canvas->selection(), QBObjectList{c});
    drag({10, 10}, {70, 50}, kit::ShiftKeyMask);
    // The result follows the item order, not the order of choosing: c was selected first and still
    // comes last.
    EXPECT_EQ(canvas->selection(), (QBObjectList{a, b, c}));
}

// ---- item sets and tools

TEST_F(EditFixture, AddItemsAboveTheActiveLayerAndUndo)
{
    auto back1 = add({0, 0, 10, 10}, 0);
    auto front = add({0, 0, 10, 10}, 1);
    canvas->setLayer(0);
    // The new item gets no layer here; addItem must give it the active one.
    auto fresh = std::make_shared<QBRectItem>(kit::Rect(5, 5, 5, 5));
    canvas->addItem(fresh);
    undo.endEventGroupingNow();
    // The list stays sorted by layer. The new item goes above the last item of layer 0 and below
    // the first of layer 1, not to the end of the list.
    EXPECT_EQ(items(), (QBObjectList{back1, fresh, front}));
    EXPECT_EQ(fresh->layer(), 0);
    EXPECT_EQ(canvas->selection(), QBObjectList{fresh});
    EXPECT_EQ(undo.undoActionName(), named("MenuAdd"));
    undo.undo();
    EXPECT_EQ(items(), (QBObjectList{back1, front}));
    // Undoing the add must also take the item out of the selection, or the selection would hold an
    // item that is no longer in the document.
    EXPECT_TRUE(canvas->selection().empty());
    undo.redo();
    EXPECT_EQ(items(), (QBObjectList{back1, fresh, front}));
}

TEST_F(EditFixture, ChoosingACreationToolEmptiesTheSelection)
{
    auto a = add({0, 0, 10, 10});
    canvas->select({a});
    // Tool 2 rotates the selected items, so choosing it has to keep them selected. Tool 8 draws a
    // new rectangle and starts from an empty selection.
    canvas->setPaletteItem(2);
    EXPECT_EQ(canvas->selection().size(), 1u);
    canvas->setPaletteItem(8);
    EXPECT_TRUE(canvas->selection().empty());
    canvas->setPaletteItem(5);
    // Tool 5 makes no item, and a caller must be ready for the null result.
    EXPECT_EQ(canvas->createFromPaletteItemInRect({0, 0, 1, 1}, {0, 0}, {1, 1}), nullptr);
}

TEST_F(EditFixture, ToolsMakeItemsWithTheCanvasAttributes)
{
    auto sample = rectItem({0, 0, 10, 10}, 1, kit::Color::redColor());
    sample->setFill(false);
    sample->setStrokeWidth(3);
    items().push_back(sample);
    canvas->select({sample}); // new items take the last selection's attributes
    struct Case {
        int tool;
        bool made;
    };
    for (const Case& c : std::vector<Case>{{6, true}, {7, true}, {8, true}, {5, false}, {0, false}}) {
        // Choosing a creation tool empties the selection, so the canvas must remember the
        // attributes of the sample rather than read them from the selection when the item is made.
        canvas->setPaletteItem(c.tool);
        const QBGraphicsItemPtr made = canvas->createFromPaletteItemInRect({10, 10, 20, 20}, {10, 10}, {30, 30});
        EXPECT_EQ(made != nullptr, c.made) << c.tool;
        // A cast of a null pointer gives null, so for the tools that make nothing both attribute
        // checks are skipped.
        if (auto* r = dynamic_cast<QBRectItem*>(made.get())) {
            EXPECT_EQ(r->color(), kit::Color::redColor());
            EXPECT_FALSE(r->fill());
            EXPECT_EQ(r->strokeWidth(), 3.0f);
        }
        if (auto* l = dynamic_cast<QBLineItem*>(made.get()))
            EXPECT_EQ(l->strokeWidth(), 3.0f);
    }
}

// ---- keys

TEST_F(EditFixture, NudgesAtTwoIncrementsEachOneNamedStep)
{
    auto a = add({10, 10, 10, 10});
    canvas->select({a});
    // Without this the key events would not reach the canvas.
    window->makeFirstResponder(canvas);
    const QString inc = QString::fromLatin1(QBQuillmarkPrefsKeyboardIncrement);
    // With no stored increment a nudge is 1 point, so x goes from 10 to 11.
    kit::Defaults::standard()->removeObjectForKey(inc);
    key(124, QString(QChar(kit::RightArrowFunctionKey)));
    EXPECT_EQ(a->drawnBounds().minX(), 11);
    EXPECT_EQ(undo.undoActionName(), named("KeyNudgeRight"));
    kit::Defaults::standard()->setObject(0.5, inc);
    key(126, QString(QChar(kit::UpArrowFunctionKey)));
    // Up adds to y, because label coordinates grow upwards: 10 + 0.5 = 10.5. The values in this
    // test are exact in a float, so plain equality works.
    EXPECT_EQ(a->drawnBounds().minY(), 10.5f);
    EXPECT_EQ(undo.undoActionName(), named("KeyNudgeUp"));
    kit::Defaults::standard()->setObject(std::numeric_limits<double>::quiet_NaN(), inc);
    key(123, QString(QChar(kit::LeftArrowFunctionKey)));
    EXPECT_EQ(a->drawnBounds().minX(), 10); // NaN reads as 1
    // One undo for each of the three key presses; fewer would leave the item off its starting
    // place.
    undo.undo();
    undo.undo();
    undo.undo();
    EXPECT_EQ(a->drawnBounds(), kit::Rect(10, 10, 10, 10));
}

TEST_F(EditFixture, DeleteKeyIsOneNamedStep)
{
    auto a = add({10, 10, 10, 10});
    auto b = add({30, 10, 10, 10});
    canvas->select({a});
    window->makeFirstResponder(canvas);
    key(51, QString(QChar(0x7f)));
    EXPECT_EQ(items(), QBObjectList{b});
    EXPECT_EQ(undo.undoActionName(), named("KeyDelete"));
    undo.undo();
    // The item must return to its old place in the list, below b, since list order is drawing
    // order.
    EXPECT_EQ(items(), (QBObjectList{a, b}));
}

// ---- arrange and lock

TEST_F(EditFixture, ArrangeTable)
{
    // The numbers are indexes into the seven items made below, and "after" lists them from back to
    // front. Selected items move as a block and keep their order: moving 3 and 4 forward lifts
    // both over 5, and moving them backward puts both under 2.
    struct Case {
        const char* action;
        std::vector<int> selected;
        std::vector<int> after;
    };
    // Items 0, 1 on layer 0; 2 to 6 on layer 1.
    const std::vector<Case> cases = {
        {"moveToFront:", {2, 4}, {0, 1, 3, 5, 6, 2, 4}},
        {"moveToBack:", {4, 6}, {0, 1, 4, 6, 2, 3, 5}},
        {"moveForward:", {5, 6}, {0, 1, 2, 3, 4, 5, 6}}, // already on top: nothing
        {"moveForward:", {3, 4}, {0, 1, 2, 5, 3, 4, 6}},
        {"moveBackward:", {3, 4}, {0, 1, 3, 4, 2, 5, 6}},
        {"moveToFront:", {0}, {1, 0, 2, 3, 4, 5, 6}}, // stays below layer 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        QBObjectList made;
        for (int i = 0; i < 7; ++i)
            made.push_back(rectItem({float(i), 0, 5, 5}, i < 2 ? 0 : 1));
        // Replaces the whole list without the canvas, so the only undo step of a case is the
        // command's own.
        items() = made;
        QBObjectList sel;
        for (int i : c.selected)
            sel.push_back(made[size_t(i)]);
        canvas->select(sel);
        // The command is called by its action name, as a menu item would do it, so a name the
        // canvas does not answer to stops the test here.
        ASSERT_TRUE(canvas->tryToPerform(QString::fromLatin1(c.action)));
        undo.endEventGroupingNow();
        QBObjectList expected;
        for (int i : c.after)
            expected.push_back(made[size_t(i)]);
        EXPECT_EQ(items(), expected);
        // This runs for the case that changes nothing as well, where the order must simply stay as
        // it was.
        undo.undo();
        EXPECT_EQ(items(), made);
        // Steps left over would refer to the items of an earlier case.
        undo.removeAllActions();
    }
}

TEST_F(EditFixture, LockRules)
{
    auto a = add({0, 0, 10, 10});
    auto b = add({20, 0, 10, 10});
    b->setLocked(true);
    canvas->select({a, b});
    // Each item's own state is flipped; the selection is not set to one common state. So a becomes
    // locked and b becomes unlocked by the same command, and one undo flips both back.
    canvas->lockSelection();
    undo.endEventGroupingNow();
    EXPECT_TRUE(a->locked());
    EXPECT_FALSE(b->locked());
    EXPECT_TRUE(canvas->selection().empty()); // one was unlocked before
    EXPECT_EQ(undo.undoActionName(), named("MenuLock"));
    undo.undo();
    EXPECT_FALSE(a->locked());
    EXPECT_TRUE(b->locked());
    // All locked: unlocking keeps them selected.
    a->setLocked(true);
    // Both items are locked now, so flipping unlocks both. Nothing in the selection ends up
    // locked, and it can stay.
    canvas->select({a, b});
    canvas->lockSelection();
    EXPECT_EQ(canvas->selection().size(), 2u);
    // Unlock all, select all and clear all act on the active layer.
    a->setLocked(true);
    auto back = add({0, 0, 5, 5}, 0);
    back->setLocked(true);
    // Layer 1 is active, so the locked item on layer 0 must stay as it is.
    canvas->unlockAll();
    EXPECT_FALSE(a->locked());
    EXPECT_TRUE(back->locked());
    canvas->selectAll();
    EXPECT_EQ(canvas->selection(), (QBObjectList{a, b}));
    canvas->clearAll();
    // The item on layer 0 survives because clearing, too, is limited to the active layer.
    EXPECT_EQ(items(), QBObjectList{back});
}

TEST_F(EditFixture, MenuValidation)
{
    // The least a menu item needs for validation: it gives an action name and records the state it
    // is told. The state starts at -1, so a check for 0 passes only if validation really set it.
    struct Item : kit::ValidatedItem {
        QString name;
        int st = -1;
        explicit Item(const char* n) : name(QString::fromLatin1(n)) {}
        QString action() const override { return name; }
        int tag() const override { return 0; }
        int state() const override { return st; }
        void setState(int s) override { st = s; }
        void setEnabled(bool) override {}
    };
    Item grid("toggleShowGrid:"), del("delete:"), all("selectAll:"), unlock("unlockAll:");
    EXPECT_TRUE(canvas->validateMenuItem(grid));
    EXPECT_EQ(grid.st, 0);
    canvas->toggleShowGrid();
    // The toggle itself does not touch the menu item; its mark is brought up to date at the next
    // validation.
    canvas->validateMenuItem(grid);
    EXPECT_EQ(grid.st, 1);
    // Delete needs a selection and Select All needs items, and the document is still empty.
    EXPECT_FALSE(canvas->validateMenuItem(del));
    EXPECT_FALSE(canvas->validateMenuItem(all));
    auto a = add({0, 0, 10, 10});
    EXPECT_TRUE(canvas->validateMenuItem(all));
    // Unlock All is offered only while there is a locked item, and a is still unlocked.
    EXPECT_FALSE(canvas->validateMenuItem(unlock));
    canvas->select({a});
    EXPECT_TRUE(canvas->validateMenuItem(del));
    a->setLocked(true);
    EXPECT_TRUE(canvas->validateMenuItem(unlock));
}

// ---- align and distribute

TEST_F(EditFixture, AlignTable)
{
    // The command is a member pointer, so one table can run all the align commands through the
    // same steps.
    struct Case {
        void (QBDesignFocusView::*command)();
        std::vector<kit::Rect> before;
        std::vector<kit::Rect> after;
    };
    // Several items align to the box around them all. Align right: the box ends at 50, so the item
    // 10 wide goes to 40. Align top: y grows upwards and the highest edge is 50, so the item 10
    // high goes to y = 40. Align vertical: the box is 0 to 40 with its middle at 20, so both go to
    // x = 15. A single item aligns to the label instead: 336 - 10 = 326, and (336 - 10) / 2 = 163.
    const std::vector<Case> cases = {
        {&QBDesignFocusView::alignLeft, {{10, 0, 10, 10}, {30, 20, 20, 10}}, {{10, 0, 10, 10}, {10, 20, 20, 10}}},
        {&QBDesignFocusView::alignRight, {{10, 0, 10, 10}, {30, 20, 20, 10}}, {{40, 0, 10, 10}, {30, 20, 20, 10}}},
        {&QBDesignFocusView::alignTop, {{0, 0, 10, 10}, {0, 30, 10, 20}}, {{0, 40, 10, 10}, {0, 30, 10, 20}}},
        {&QBDesignFocusView::alignBottom, {{0, 5, 10, 10}, {0, 30, 10, 20}}, {{0, 5, 10, 10}, {0, 5, 10, 20}}},
        {&QBDesignFocusView::alignVertical, {{0, 0, 10, 10}, {30, 0, 10, 10}}, {{15, 0, 10, 10}, {15, 0, 10, 10}}},
        // One item goes to the label (Disc 336).
        {&QBDesignFocusView::alignRight, {{10, 0, 10, 10}}, {{326, 0, 10, 10}}},
        {&QBDesignFocusView::alignHorizontal, {{10, 0, 10, 10}}, {{10, 163, 10, 10}}},
    };
    for (const Case& c : cases) {
        QBObjectList made;
        for (const kit::Rect& r : c.before)
            made.push_back(rectItem(r));
        items() = made;
        canvas->select(made);
        // Saved before the command because undo must bring back the very same bits, not points
        // moved there and back.
        std::vector<std::vector<kit::Point>> points;
        for (const auto& item : made)
            points.push_back(item->points());
        // Called through a local: GCC 12's UndefinedBehaviorSanitizer checks `this` of `canvas->*`
        // from a stack slot that only the virtual branch of the call fills (a false report).
        QBDesignFocusView* view = canvas;
        (view->*c.command)();
        undo.endEventGroupingNow();
        for (size_t i = 0; i < made.size(); ++i)
            EXPECT_EQ(made[i]->drawnBounds(), c.after[i]) << i;
        EXPECT_EQ(undo.undoActionName(), named("MenuAlign"));
        undo.undo();
        for (size_t i = 0; i < made.size(); ++i)
            EXPECT_TRUE(samePoints(made[i]->points(), points[i]));
        undo.removeAllActions();
    }
}

TEST_F(EditFixture, DistributePlacesEveryItemEqualKeysIncluded)
{
    // Three items, the middle two with the same centre x.
    auto a = rectItem({0, 0, 10, 10});
    auto b = rectItem({40, 0, 10, 10});
    // Its centre x is 45, as is b's. Both must get a place of their own; sorting must neither drop
    // one nor put both on the same spot.
    auto c = rectItem({40, 20, 10, 10});
    auto d = rectItem({100, 0, 10, 10});
    items() = {a, b, c, d};
    canvas->select({a, b, c, d});
    canvas->distributeHorizontal();
    // Total width 40 over 0..110: gap 70 / 3; b and c are each placed in
    // selection order.
    const float gap = 70.0f / 3;
    // The gap is about 23.33, so b starts at about 33.33 and c at about 66.67, which leaves the
    // same gap before d at 100.
    EXPECT_NEAR(b->drawnBounds().minX(), 10 + gap, 1e-4);
    EXPECT_NEAR(c->drawnBounds().minX(), 20 + 2 * gap, 1e-4);
    // The outermost items set the span and are not moved, so these two checks can be exact.
    EXPECT_EQ(d->drawnBounds().minX(), 100);
    EXPECT_EQ(a->drawnBounds().minX(), 0);
    // Fewer than three do nothing.
    canvas->select({a, b});
    const kit::Rect before = b->drawnBounds();
    // With two items there is none in between to place.
    canvas->distributeVertical();
    EXPECT_EQ(b->drawnBounds(), before);
}

TEST_F(EditFixture, CircleCommands)
{
    // Disc centre (168, 168).
    auto a = rectItem({218, 163, 10, 10}); // centre (223, 168): distance 55, angle 0 (360)
    auto b = rectItem({163, 263, 10, 10}); // centre (168, 268): distance 100, angle 90
    items() = {a, b};
    canvas->select({a, b});
    const std::vector<kit::Point> pa = a->points(), pb = b->points();
    // Both items go to the mean distance, (55 + 100) / 2 = 77.5, and keep their angles. So a moves
    // along x only and b along y only.
    canvas->equalCircle();
    undo.endEventGroupingNow();
    EXPECT_NEAR(a->centerPoint().x, 168 + 77.5f, 1e-3);
    EXPECT_NEAR(b->centerPoint().y, 168 + 77.5f, 1e-3);
    undo.undo();
    EXPECT_TRUE(samePoints(a->points(), pa));
    EXPECT_TRUE(samePoints(b->points(), pb));
    canvas->select({a, b});
    // Only the angles change here; each item keeps its own distance. With two items the step is
    // 180 degrees: b stays at 90, and a goes to 270, which is 55 below the centre.
    canvas->distributeCircle();
    // Sorted by angle: b (90) first, a (360) half a turn on.
    EXPECT_NEAR(b->centerPoint().x, 168, 1e-3);
    EXPECT_NEAR(a->centerPoint().x, 168, 1e-3);
    EXPECT_NEAR(a->centerPoint().y, 168 - 55, 1e-3);
}

TEST_F(EditFixture, DistributeCircleFromAPanelButtonReadsTheKeysHeldNow)
{
    // A button click is no event of the window: Option is the key held now.
    struct Case {
        kit::ModifierFlags held;
        bool turned;
    };
    // With Option held the items are only moved round the circle; without it they are turned as
    // well.
    for (const Case& c : std::vector<Case>{{kit::AlternateKeyMask, false}, {0, true}}) {
        // Angle 0 counts as 360, so this item sorts after b at 45. With two items the second place
        // is 45 + 180 = 225.
        auto a = rectItem({218, 163, 10, 10}); // angle 360 from the centre: placed second, at 225
        auto b = rectItem({200, 200, 10, 10}); // angle 45: placed first, where it is
        items() = {a, b};
        canvas->select({a, b});
        // The vector from the first point to the second. Moving the item shifts both points alike
        // and leaves it the same within rounding, while turning the item changes it.
        const auto edge = [&a] {
            const std::vector<kit::Point> p = a->points();
            return kit::Point(p[1].x - p[0].x, p[1].y - p[0].y);
        };
        const kit::Point before = edge();
        // The held keys have to be set before the command runs, because it reads them at the call
        // and not from an event.
        kit::setCurrentModifierFlagsForTesting(c.held);
        canvas->distributeCircle();
        // Drops the override, so that later code does not go on seeing these keys as held.
        kit::setCurrentModifierFlagsForTesting(std::nullopt);
        // Turned or only moved: the direction of the item's first edge.
        const kit::Point after = edge();
        EXPECT_EQ(std::abs(after.x - before.x) + std::abs(after.y - before.y) > 1, c.turned);
        undo.removeAllActions();
    }
}

// ---- gesture scripts

TEST_F(EditFixture, MoveWithShiftAxisLockUndoRedo)
{
    auto a = add({100, 100, 20, 20});
    // The Shift press on the unselected item adds it to the selection, and the drag then moves it.
    // The pointer goes by (50, 10); x is the larger, so the 10 in y is dropped.
    drag({110, 110}, {160, 120}, kit::ShiftKeyMask);
    EXPECT_EQ(a->drawnBounds(), kit::Rect(150, 100, 20, 20));
    EXPECT_EQ(undo.undoActionName(), named("MenuMove"));
    undo.undo();
    EXPECT_EQ(a->drawnBounds(), kit::Rect(100, 100, 20, 20));
    undo.redo();
    EXPECT_EQ(a->drawnBounds(), kit::Rect(150, 100, 20, 20));
}

TEST_F(EditFixture, OptionDragDuplicates)
{
    auto a = add({100, 100, 20, 20});
    canvas->select({a});
    drag({110, 110}, {140, 110}, kit::AlternateKeyMask);
    ASSERT_EQ(items().size(), 2u);
    EXPECT_EQ(a->drawnBounds(), kit::Rect(100, 100, 20, 20));
    // The copy takes the whole offset of 30, is placed above the original and becomes the
    // selection, while the original stays where it was.
    EXPECT_EQ(items()[1]->drawnBounds(), kit::Rect(130, 100, 20, 20));
    EXPECT_EQ(canvas->selection(), QBObjectList{items()[1]});
    EXPECT_EQ(undo.undoActionName(), named("MenuDuplicate"));
    undo.undo();
    EXPECT_EQ(items(), QBObjectList{a});
}

TEST_F(EditFixture, OptionDragPutsTheDraggedItemsBackBitForBit)
{
    auto a = add({100.3f, 100.7f, 20.1f, 20.9f});
    canvas->select({a});
    const std::vector<kit::Point> start = a->points();
    // Steps whose sum and its inverse do not cancel exactly in floats.
    send(kit::LeftMouseDown, {110.1f, 110.1f}, kit::AlternateKeyMask);
    // Many small steps let rounding errors add up. Moving the item back by the opposite offset
    // could miss in the last bits, and the bitwise check below would show it.
    for (int i = 1; i <= 7; ++i)
        send(kit::LeftMouseDragged, {110.1f + 0.7f * float(i), 110.1f + 1.3f * float(i)}, kit::AlternateKeyMask);
    send(kit::LeftMouseUp, {115.0f, 119.2f}, kit::AlternateKeyMask);
    undo.endEventGroupingNow();
    ASSERT_EQ(items().size(), 2u);
    EXPECT_TRUE(samePoints(a->points(), start));
    EXPECT_EQ(undo.undoActionName(), named("MenuDuplicate"));
}

TEST_F(EditFixture, ModifierChangedMidDrag)
{
    auto a = add({100, 100, 20, 20});
    canvas->select({a});
    send(kit::LeftMouseDown, {110, 110}, kit::AlternateKeyMask);
    send(kit::LeftMouseDragged, {130, 110}, kit::AlternateKeyMask);
    EXPECT_TRUE(canvas->isOptionDragging());
    // Option is read anew at each drag event, so releasing it turns the duplicate into a plain
    // move.
    send(kit::LeftMouseDragged, {140, 110}, 0); // Option released
    send(kit::LeftMouseUp, {140, 110}, 0);
    undo.endEventGroupingNow();
    EXPECT_EQ(items().size(), 1u);
    // The move counts from the press, 140 - 110 = 30, and not just from where Option was released,
    // so the item does not lag behind the pointer.
    EXPECT_EQ(a->drawnBounds(), kit::Rect(130, 100, 20, 20));
    EXPECT_EQ(undo.undoActionName(), named("MenuMove"));
}

// When the factors are close, the smaller takes the size of the larger and keeps its own sign:
// (-1.5, 1.2) gives (-1.5, 1.5). When they are far apart, as 3.0 and 1.1, the smaller becomes 1
// and only one axis is scaled.
TEST(CanvasConstraints, ScaleFactorTable)
{
    struct Case {
        float sx, sy, ex, ey;
    };
    for (const Case& c : std::vector<Case>{{1.5f, 1.2f, 1.5f, 1.5f}, {3.0f, 1.1f, 3.0f, 1.0f},
                                           {-1.5f, 1.2f, -1.5f, 1.5f}, {1.0f, 1.0f, 1.0f, 1.0f}}) {
        float sx = c.sx, sy = c.sy;
        QBDesignFocusView::constrainScale(&sx, &sy);
        EXPECT_FLOAT_EQ(sx, c.ex);
        EXPECT_FLOAT_EQ(sy, c.ey);
    }
}

TEST(CanvasConstraints, AngleStepsAndLines)
{
    // Angles go to the nearest multiple of the step, the same way on both sides of zero: 30 / 45
    // is about 0.67 and gives 45, 20 / 45 is about 0.44 and gives 0, and -8 / 15 is about -0.53
    // and gives -15.
    EXPECT_EQ(QBDesignFocusView::constrainAngle(30, 45), 45);
    EXPECT_EQ(QBDesignFocusView::constrainAngle(20, 45), 0);
    EXPECT_EQ(QBDesignFocusView::constrainAngle(-30, 45), -45);
    EXPECT_EQ(QBDesignFocusView::constrainAngle(-8, 15), -15);
    EXPECT_EQ(QBDesignFocusView::constrainAngle(7, 15), 0);
    EXPECT_EQ(QBDesignFocusView::constrainAngle(30, 0), 45); // unusable step reads 45
    // Lines do not use the rounding of constrainAngle. A rise of 10 in 100 becomes flat, but 20 in
    // 100, about 11 degrees, already becomes the diagonal. The longer axis keeps its length.
    EXPECT_EQ(QBDesignFocusView::constrainLine({100, 10}, {0, 0}), kit::Point(100, 0));
    EXPECT_EQ(QBDesignFocusView::constrainLine({100, 20}, {0, 0}), kit::Point(100, 100));
    // The longer side sets the size and each axis keeps its sign, so the square stays in the
    // quadrant of the drag.
    EXPECT_EQ(QBDesignFocusView::constrainSquare({30, -10}, {0, 0}), kit::Point(30, -30));
}

TEST_F(EditFixture, RotateWithShiftAndCustomStep)
{
    auto a = add({200, 158, 20, 20}); // right of the centre (168, 168)
    canvas->select({a});
    canvas->setPaletteItem(1); // about the label centre
    kit::Defaults::standard()->setObject(30.0, QString::fromLatin1(QBQuillmarkPrefsConstrainAngle));
    // From angle 0 to about 40 degrees: Shift steps it to 30.
    const float r = 42;
    // Shift comes after the press (a Shift press would toggle the selection).
    send(kit::LeftMouseDown, {168 + r, 168});
    // 0.3 radians is about 17 degrees and already steps to 30. The next event, 0.7 radians or
    // about 40 degrees, steps to 30 again. The total must be 30 and not 60, so the angle has to
    // count from the press and not add up from event to event.
    send(kit::LeftMouseDragged, {168 + r * std::cos(0.3f), 168 + r * std::sin(0.3f)}, kit::ShiftKeyMask);
    send(kit::LeftMouseDragged, {168 + r * std::cos(0.7f), 168 + r * std::sin(0.7f)}, kit::ShiftKeyMask);
    send(kit::LeftMouseUp, {168 + r * std::cos(0.7f), 168 + r * std::sin(0.7f)}, kit::ShiftKeyMask);
    undo.endEventGroupingNow();
    EXPECT_EQ(undo.undoActionName(), named("MenuRotate"));
    float rotation = 0;
    // The rotation comes back through the pointer; the returned bounds are not needed here.
    a->boundsWithRotation(&rotation);
    EXPECT_NEAR(rotation, 30, 1e-3);
    undo.undo(); // by the inverse transform: equal within rounding
    const kit::Rect back = a->drawnBounds();
    EXPECT_NEAR(back.minX(), 200, 1e-3);
    EXPECT_NEAR(back.minY(), 158, 1e-3);
    EXPECT_NEAR(back.width(), 20, 1e-3);
}

TEST_F(EditFixture, HandleScaleAndCommandAboutTheCentre)
{
    auto a = add({100, 100, 40, 20});
    canvas->select({a});
    // Dragging the top-right handle (140, 120) to (180, 140): 2 x 2.
    drag({140, 120}, {180, 140});
    // The opposite corner (100, 100) stays fixed, and the factors are 80 / 40 and 40 / 20.
    EXPECT_EQ(a->drawnBounds(), kit::Rect(100, 100, 80, 40));
    EXPECT_EQ(undo.undoActionName(), named("MenuScale"));
    undo.undo();
    EXPECT_EQ(a->drawnBounds(), kit::Rect(100, 100, 40, 20));
    // About the centre (120, 110).
    drag({140, 120}, {160, 130}, kit::CommandKeyMask);
    // With Command the factor is measured from the centre: the handle goes from 20 to 40 away in x
    // and from 10 to 20 in y, again 2 x 2. Both sides grow, so the origin moves to (80, 90).
    EXPECT_EQ(a->centerPoint(), kit::Point(120, 110));
    EXPECT_EQ(a->drawnBounds(), kit::Rect(80, 90, 80, 40));
}

TEST_F(EditFixture, ScalingAZeroWidthItemKeepsThatAxis)
{
    // With no width, the horizontal factor would be a division by zero, and the result would
    // spread infinity or NaN into the points.
    auto line = std::make_shared<QBRectItem>(kit::Rect(100, 100, 0, 40));
    line->setLayer(1);
    items().push_back(line);
    canvas->select({line});
    // (100, 140) is the top corner; the left and right handles fall together there.
    drag({100, 140}, {130, 180});
    for (const kit::Point& p : line->points()) {
        EXPECT_TRUE(std::isfinite(p.x));
        EXPECT_TRUE(std::isfinite(p.y));
    }
}

TEST_F(EditFixture, EndToEndRectangleMoveRotateUndoRedo)
{
    canvas->setPaletteItem(8);
    drag({50, 50}, {110, 90});
    ASSERT_EQ(items().size(), 1u);
    const QBGraphicsItemPtr made = items().front();
    EXPECT_EQ(made->drawnBounds(), kit::Rect(50, 50, 60, 40));
    // The tool goes back to 0 after one item, which is why the next drag moves the rectangle
    // instead of drawing another.
    EXPECT_EQ(canvas->paletteItem(), 0);
    EXPECT_EQ(undo.undoActionName(), named("MenuAdd"));
    drag({80, 70}, {100, 70});
    EXPECT_EQ(made->drawnBounds(), kit::Rect(70, 50, 60, 40));
    canvas->setPaletteItem(2);
    // The item's centre is now (100, 70). The drag goes from 20 to the right of it to 20 above it,
    // a quarter turn.
    drag({120, 70}, {100, 90});
    EXPECT_EQ(undo.undoActionName(), named("MenuRotate"));
    const std::vector<kit::Point> rotated = made->points();
    // Three gestures made three steps: rotate, move, add. The test's own pointer keeps the item
    // alive while it is out of the document.
    undo.undo();
    undo.undo();
    undo.undo();
    EXPECT_TRUE(items().empty());
    undo.redo();
    undo.redo();
    undo.redo();
    ASSERT_EQ(items().size(), 1u);
    for (size_t i = 0; i < rotated.size(); ++i) {
        // Redo applies the move and the turn again, so the points agree within rounding only.
        EXPECT_NEAR(made->points()[i].x, rotated[i].x, 1e-3);
        EXPECT_NEAR(made->points()[i].y, rotated[i].y, 1e-3);
    }
}

TEST_F(EditFixture, ClickWithTheRectangleToolMakes32Square)
{
    canvas->setPaletteItem(8);
    send(kit::LeftMouseDown, {40, 40});
    // No drag event comes between press and release, so there is no rectangle to measure and the
    // tool uses a default size with its lower-left corner at the click.
    send(kit::LeftMouseUp, {40, 40});
    undo.endEventGroupingNow();
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items().front()->drawnBounds(), kit::Rect(40, 40, 32, 32));
    canvas->setPaletteItem(6);
    send(kit::LeftMouseDown, {200, 40});
    send(kit::LeftMouseUp, {200, 40});
    ASSERT_EQ(items().size(), 2u);
    const std::vector<kit::Point> line = items().back()->points();
    ASSERT_EQ(line.size(), 2u);
    // The line tool has no default size: a click leaves a line whose two ends are the same point.
    EXPECT_EQ(line[0], line[1]);
}

// ---- text-box links

namespace {

// A text box as the canvas sees one: a link box at its bottom-right corner
// and a link to the next box.
class FakeBox : public QBRectItem, public QBTextItemHooks {
public:
    using QBRectItem::QBRectItem;
    bool isTextBox() const override { return true; }
    // Only the link itself is stored; the design element is ignored, so tests can pass null for
    // it.
    void linkTo(const QBGraphicsItemPtr& next, QBDesignElement*) override { next_ = next; }
    QBGraphicsItemPtr next() const { return next_.lock(); }
    // Gives the whole chain this box belongs to, in link order, whichever member is asked. A box
    // without links gives a chain of one, itself.
    QBObjectList linkedItemsAmongObjects(const QBObjectList& items) const override
    {
        // Back to the root, then forward; a cycle from a file stops.
        const QBGraphicsItem* root = this;
        // Each round looks for the box that links to the current root and steps back to it. It
        // stops when there is none or when the walk comes round to this box. The guard caps the
        // rounds at one more than the number of items, for a cycle that never returns here.
        for (size_t guard = 0; guard <= items.size(); ++guard) {
            const QBGraphicsItem* before = nullptr;
            for (const auto& item : items) {
                auto* box = dynamic_cast<FakeBox*>(item.get());
                if (box && box->next().get() == root)
                    before = box;
            }
            if (!before || before == this)
                break;
            root = before;
        }
        QBObjectList chain;
        // The walk forward ends at the last link, at an item outside the list, or at one already
        // in the chain. For b and c linked to each other, asking b gives c, b and then stops,
        // since c is already there.
        for (const QBGraphicsItem* at = root; at && chain.size() <= items.size();) {
            const auto found = std::find_if(items.begin(), items.end(), [at](const auto& i) { return i.get() == at; });
            if (found == items.end() || std::find(chain.begin(), chain.end(), *found) != chain.end())
                break;
            chain.push_back(*found);
            // The cast is unchecked, so this relies on every linked item being a FakeBox.
            at = static_cast<const FakeBox*>(at)->next().get();
        }
        return chain;
    }
    // A 6 x 6 square; y grows upwards, so minY is the bottom edge. For the box {20, 20, 60, 40} it
    // spans 74 to 80 and 20 to 26, which is why the tests press at (77, 22).
    kit::Rect linkBox() const
    {
        const kit::Rect b = drawnBounds();
        return kit::Rect(b.maxX() - 6, b.minY(), 6, 6);
    }
    bool highlightControl(bool flag, kit::Point p) override { return flag && linkBox().containsPoint(p); }
    // The box reports itself only if the collector carries a point and that point is on the link
    // box; without a point it adds nothing.
    void addIfControlSelected(QBCollector& collector) override
    {
        if (const std::optional<kit::Point> p = collector.pointArg(); p && linkBox().containsPoint(*p))
            collector.addObject(shared_from_this());
    }
    std::optional<kit::BezierPath> selectionOutlinePath(QBDesignElement*) const override
    {
        return kit::BezierPath::bezierPathWithRect(drawnBounds());
    }
    // Counts the calls instead of starting an editor, so a test can see whether editing was asked
    // for.
    void assignViews(kit::View*, const kit::Event*) override { ++assigned; }
    int assigned = 0;

private:
    // Weak, so that boxes linked in a cycle do not keep each other alive. next() gives null once
    // the target is gone.
    std::weak_ptr<QBGraphicsItem> next_;
};

std::shared_ptr<FakeBox> box(kit::Rect r)
{
    auto b = std::make_shared<FakeBox>(r);
    b->setLayer(1);
    return b;
}

} // namespace

TEST_F(EditFixture, LinkModeStartHighlightLinkUnlinkUndo)
{
    auto a = box({20, 20, 60, 40});
    auto b = box({120, 20, 60, 40});
    auto c = box({20, 120, 60, 40});
    auto d = box({120, 120, 60, 40});
    // Linked directly on the box, so this registers no undo step.
    c->linkTo(d, nullptr); // c and d form a chain
    items() = {a, b, c, d};
    canvas->select({a});
    // Calls the canvas itself instead of sending through the window, so the hover does not depend
    // on how the window passes on mouse moves.
    const auto moved = [&](kit::Point p) {
        canvas->mouseMoved(kit::Event::mouseEvent(kit::MouseMoved, base(p), 0, 0, window.get()));
    };
    // Press and release on a's link box: link mode.
    send(kit::LeftMouseDown, {77, 22});
    send(kit::LeftMouseUp, {77, 22});
    undo.endEventGroupingNow();
    EXPECT_TRUE(canvas->selectMoreTextMode());
    // Entering link mode changes nothing in the document and must not leave an empty step.
    EXPECT_FALSE(undo.canUndo());
    moved({150, 40});
    EXPECT_EQ(canvas->selectMoreTextItem(), b);
    moved({50, 140}); // in a chain: never a target
    EXPECT_EQ(canvas->selectMoreTextItem(), nullptr);
    moved({150, 140});
    // The last box of a chain is refused just as the first one is.
    EXPECT_EQ(canvas->selectMoreTextItem(), nullptr);
    // The hover over d cleared the target, so the pointer has to come back to b before the press.
    moved({150, 40});
    // The next press links, registered at the press.
    send(kit::LeftMouseDown, {150, 40});
    // Checked before the release, to show that the link is made by the press.
    EXPECT_EQ(a->next(), b);
    EXPECT_FALSE(canvas->selectMoreTextMode());
    send(kit::LeftMouseUp, {150, 40});
    undo.endEventGroupingNow();
    EXPECT_EQ(undo.undoActionName(), named("MenuLink"));
    undo.undo();
    EXPECT_EQ(a->next(), nullptr);
    undo.redo();
    EXPECT_EQ(a->next(), b);
    // Releasing on the link box of a linked box unlinks it.
    canvas->select({a});
    send(kit::LeftMouseDown, {77, 22});
    send(kit::LeftMouseUp, {77, 22});
    undo.endEventGroupingNow();
    // The same click that starts link mode on a free box removes the link of a linked one, and it
    // does not go on into link mode.
    EXPECT_EQ(a->next(), nullptr);
    EXPECT_FALSE(canvas->selectMoreTextMode());
    EXPECT_EQ(undo.undoActionName(), named("MenuLink"));
    // A selection change ends link mode.
    send(kit::LeftMouseDown, {77, 22});
    // The box is free again after the unlink, so this click starts link mode once more.
    send(kit::LeftMouseUp, {77, 22});
    EXPECT_TRUE(canvas->selectMoreTextMode());
    canvas->select({b});
    EXPECT_FALSE(canvas->selectMoreTextMode());
}

TEST_F(EditFixture, LinkHoverOverACycleEnds)
{
    auto a = box({20, 20, 60, 40});
    auto b = box({120, 20, 60, 40});
    auto c = box({220, 20, 60, 40});
    b->linkTo(c, nullptr);
    c->linkTo(b, nullptr); // a cycle, as a damaged file might hold
    items() = {a, b, c};
    canvas->select({a});
    send(kit::LeftMouseDown, {77, 22});
    send(kit::LeftMouseUp, {77, 22});
    ASSERT_TRUE(canvas->selectMoreTextMode());
    canvas->mouseMoved(kit::Event::mouseEvent(kit::MouseMoved, base({150, 40}), 0, 0, window.get()));
    // The first thing tested is that the hover returns at all. There is no target because b is
    // already part of a chain.
    EXPECT_EQ(canvas->selectMoreTextItem(), nullptr);
}

TEST_F(EditFixture, ReturnEditsTheOneSelectedTextItem)
{
    auto a = box({20, 20, 60, 40});
    auto b = box({120, 20, 60, 40});
    items() = {a, b};
    canvas->select({a, b});
    window->makeFirstResponder(canvas);
    key(36, QStringLiteral("\r")); // two selected: to the key bindings
    // Neither box may be opened for editing, since it would not be clear which one is meant.
    EXPECT_EQ(a->assigned + b->assigned, 0);
    canvas->select({a});
    key(36, QStringLiteral("\r"));
    EXPECT_EQ(a->assigned, 1);
    EXPECT_FALSE(undo.canUndo()); // starting to edit changes nothing
}

TEST_F(EditFixture, TextToolsByClick)
{
    // Circular text fills the disc inside the hole's outer inset.
    canvas->setPaletteItem(4);
    // The click only triggers the making of the item; the label, not the point, decides where
    // circular text goes.
    send(kit::LeftMouseDown, {100, 100});
    send(kit::LeftMouseUp, {100, 100});
    undo.endEventGroupingNow();
    ASSERT_EQ(items().size(), 1u);
    ASSERT_NE(dynamic_cast<QBTextItem*>(items().front().get()), nullptr);
    // Read from the document, so the test does not fix the size of the hole.
    const float o = doc->holeSize().outerInset;
    const kit::Rect b = items().front()->boundsWithRotation();
    // The box starts 1 point inside the inset on each side, so its width is the label's 336 less
    // two insets and 2 points.
    EXPECT_NEAR(b.minX(), o + 1, 1e-3);
    EXPECT_NEAR(b.minY(), o + 1, 1e-3);
    EXPECT_NEAR(b.width(), 336 - 2 * o - 2, 1e-3);
    EXPECT_EQ(canvas->paletteItem(), 0);
    EXPECT_EQ(undo.undoActionName(), named("MenuAdd"));
    // A text box by click is 32 points square.
    canvas->setPaletteItem(3);
    send(kit::LeftMouseDown, {40, 200});
    send(kit::LeftMouseUp, {40, 200});
    ASSERT_EQ(items().size(), 2u);
    ASSERT_NE(dynamic_cast<QBTextRectItem*>(items().back().get()), nullptr);
    EXPECT_EQ(items().back()->boundsWithRotation(), kit::Rect(40, 200, 32, 32));
}
