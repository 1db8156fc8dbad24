// The canvas in the main window as a user meets it: Qt mouse and key events
// reach the canvas through its view host, shortcuts go through Qt's shortcut
// map to the main menu, and every step is undone and redone by its name from
// the Edit menu.
#include "MainWindowFixture.h"

#include "common/QBLocalizedString.h"
#include "kit/ui/ButtonCell.h"
#include "kit/ui/Event.h"
#include "kit/ui/ViewHost.h"
#include "controls/QBMatrix.h"
#include "text/QBTextMenus.h"
#include "text/QBTextRectItem.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/textsystem/FontManager.h"
#include "kit/textsystem/LayoutManager.h"
#include "kit/ui/PopUpButton.h"
#include "text/QBEditTextView.h"

#include <QApplication>
#include <QStyleHints>
#include <functional>
#include <map>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

namespace {

// Pointer positions pass through the window's pixels, so what a gesture
// makes is compared within a small tolerance.
void expectNear(const kit::Rect& actual, const kit::Rect& expected)
{
    EXPECT_NEAR(actual.minX(), expected.minX(), 1e-3);
    EXPECT_NEAR(actual.minY(), expected.minY(), 1e-3);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-3);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-3);
}

class CanvasEditingInMainWindow : public apptest::MainWindowFixture {
protected:
    CanvasEditingInMainWindow()
    {
        withEditPanel = true;
        // The Edit panel offers its tools for a design with a name.
        designName = QStringLiteral("Shapes");
    }

    void SetUp() override
    {
        apptest::MainWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        editDesign();
        ASSERT_TRUE(canvas());
        ASSERT_TRUE(host());
        // Shortcuts need the window to be the active one.
        window()->widget()->activateWindow();
        ASSERT_TRUE(qmtest::waitUntil([&] { return QApplication::activeWindow() == window()->widget(); }));
        ASSERT_TRUE(qmtest::waitUntil([&] { return canvas()->visibleRect().width() > 300; }));
    }

    kit::ViewHost* host() const { return canvas() ? canvas()->host() : nullptr; }
    QBEditFunctionView* panel() const
    {
        return dynamic_cast<QBEditFunctionView*>(window()->widgetWithTag(kQBEditPanelTag));
    }
    QPointF at(kit::Point label) const
    {
        return host()->widgetPointFromBase(canvas()->convertPointToView(label, nullptr));
    }
    void mouse(QEvent::Type type, kit::Point label, Qt::MouseButtons buttons, Qt::KeyboardModifiers m)
    {
        const QPointF p = at(label);
        QMouseEvent e(type, p, host()->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, m);
        QCoreApplication::sendEvent(host(), &e);
    }
    // The event loop turns once: the undo manager closes the event's group.
    void settle()
    {
        ASSERT_TRUE(qmtest::waitUntil([&] { return undo()->groupingLevel() == 0; }));
    }
    void click(kit::Point p, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, m);
        mouse(QEvent::MouseButtonRelease, p, Qt::NoButton, m);
        settle();
        // The next press is a new click, not a double click.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 20);
    }
    void drag(kit::Point from, kit::Point to, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, m);
        for (int i = 1; i <= 4; ++i) {
            const float f = float(i) / 4;
            mouse(QEvent::MouseMove, kit::Point(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f),
                  Qt::LeftButton, m);
        }
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton, m);
        settle();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::keyClick(host(), k, m);
        settle();
    }
    QString undoTitle() { return validated("undo:")->title(); }
    QString named(const char* key) { return QBLocalizedString(QString::fromLatin1(key)); }
    std::vector<std::vector<kit::Point>> points() const
    {
        std::vector<std::vector<kit::Point>> all;
        for (const auto& item : design->currentObjectList())
            all.push_back(item->points());
        return all;
    }
    // The Edit menu's Undo names the step, takes the design back to `before`,
    // and its Redo brings back what the step made.
    void undoesByName(const char* key, const std::vector<std::vector<kit::Point>>& before,
                      const QBObjectList& listBefore)
    {
        SCOPED_TRACE(key);
        const auto after = points();
        const QBObjectList listAfter = order();
        EXPECT_EQ(undoTitle(), "Undo " + named(key));
        ASSERT_TRUE(choose("undo:"));
        EXPECT_EQ(order(), listBefore);
        EXPECT_EQ(points(), before);
        EXPECT_EQ(validated("redo:")->title(), "Redo " + named(key));
        ASSERT_TRUE(choose("redo:"));
        EXPECT_EQ(order(), listAfter);
        EXPECT_EQ(points(), after);
    }
    // A circular text over the disc, added to the design and selected.
    std::shared_ptr<QBTextItem> addCircularText(const QString& string)
    {
        auto text = QBTextItem::textItemWithTextStorage(std::make_shared<kit::TextStorage>(string));
        text->setRectControlPointsOrigin(kit::Point(20, 20), kit::Point(316, 316));
        text->setLayer(1);
        design->currentObjectList().push_back(text);
        design->prepareForDrawing(canvas());
        canvas()->select({text});
        return text;
    }
    void chooseTool(int tag)
    {
        QBMatrix* matrix = tag > 2 ? panel()->toolMatrix() : panel()->selectionMatrix();
        for (kit::ButtonCell* cell : matrix->cells()) {
            int row = 0, column = 0;
            if (cell && cell->tag() == tag && matrix->getRowColumnOfCell(cell, &row, &column)) {
                const QPointF p = QRectF(matrix->cellFrameAtRow(row, column)).center();
                QMouseEvent press(QEvent::MouseButtonPress, p, matrix->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                                  Qt::NoModifier);
                QCoreApplication::sendEvent(matrix, &press);
                QMouseEvent release(QEvent::MouseButtonRelease, p, matrix->mapToGlobal(p), Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(matrix, &release);
                return;
            }
        }
        ADD_FAILURE() << "no tool cell " << tag;
    }
};

TEST_F(CanvasEditingInMainWindow, TheEditMenuCarriesTheCanvasCommandsWithTheirKeys)
{
    struct Row {
        const char* action;
        QString key;
        kit::ModifierFlags mask;
    };
    const std::vector<Row> rows = {
        {"selectAll:", QStringLiteral("a"), kit::CommandKeyMask},
        {"duplicate:", QStringLiteral("d"), kit::CommandKeyMask},
        {"delete:", QString(QChar(kit::DeleteFunctionKey)), 0},
        {"clearAll:", QString(), kit::CommandKeyMask},
        {"lockSelection:", QString(), kit::CommandKeyMask},
        {"unlockAll:", QString(), kit::CommandKeyMask},
        {"moveToFront:", QString(), kit::CommandKeyMask},
        {"moveForward:", QStringLiteral("]"), kit::CommandKeyMask},
        {"moveBackward:", QStringLiteral("["), kit::CommandKeyMask},
        {"moveToBack:", QString(), kit::CommandKeyMask},
        {"toggleShowGrid:", QStringLiteral("'"), kit::CommandKeyMask},
        {"toggleSnapToGrid:", QStringLiteral(";"), kit::CommandKeyMask},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.action);
        auto item = validated(r.action);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->keyEquivalent(), r.key);
        if (!r.key.isEmpty())
            EXPECT_EQ(item->keyEquivalentModifierMask(), r.mask);
    }
    // No other item of the main menu, the text editor's Format menu
    // included, shares a key with a canvas command.
    QBTextMenus::install();
    std::map<QString, std::vector<QString>> byKey = commandsByKey();
    for (const Row& r : rows) {
        if (r.key.isEmpty())
            continue;
        const QString keys = validated(r.action)->qaction()->shortcut().toString();
        EXPECT_EQ(byKey[keys], std::vector<QString>{QString::fromLatin1(r.action)}) << keys.toStdString();
    }
}

// Two items on one key make Qt run neither, so every key of the whole main
// menu, the Format menu included, belongs to one command.
TEST_F(CanvasEditingInMainWindow, NoTwoCommandsOfTheMainMenuShareAKey)
{
    QBTextMenus::install();
    const std::map<QString, std::vector<QString>> byKey = commandsByKey();
    EXPECT_FALSE(byKey.empty());
    for (const auto& [keys, commands] : byKey)
        EXPECT_EQ(commands.size(), 1u) << keys.toStdString() << " is taken by "
                                       << QStringList(commands.begin(), commands.end()).join(QStringLiteral(", ")).toStdString();
}

TEST_F(CanvasEditingInMainWindow, MenuStatesFollowTheSelectionAndTheCanvas)
{
    // Nothing selected.
    EXPECT_FALSE(validated("delete:")->isEnabled());
    EXPECT_FALSE(validated("duplicate:")->isEnabled());
    EXPECT_FALSE(validated("lockSelection:")->isEnabled());
    EXPECT_FALSE(validated("unlockAll:")->isEnabled());
    EXPECT_TRUE(validated("selectAll:")->isEnabled());
    EXPECT_TRUE(validated("clearAll:")->isEnabled());
    EXPECT_EQ(validated("toggleSnapToGrid:")->state(), kit::OffState);
    ASSERT_TRUE(choose("toggleSnapToGrid:"));
    EXPECT_TRUE(canvas()->snapToGrid());
    EXPECT_EQ(validated("toggleSnapToGrid:")->state(), kit::OnState);
    ASSERT_TRUE(choose("toggleSnapToGrid:"));

    click({65, 125});
    EXPECT_EQ(canvas()->selection(), QBObjectList{items[0]});
    EXPECT_TRUE(validated("delete:")->isEnabled());
    EXPECT_TRUE(validated("moveToFront:")->isEnabled());

    // Every item locked: Select All and Clear All go off, Unlock All on.
    ASSERT_TRUE(choose("selectAll:"));
    ASSERT_TRUE(choose("lockSelection:"));
    EXPECT_FALSE(validated("selectAll:")->isEnabled());
    EXPECT_FALSE(validated("clearAll:")->isEnabled());
    EXPECT_TRUE(validated("unlockAll:")->isEnabled());
}

TEST_F(CanvasEditingInMainWindow, EachStepOfAUserUndoesByNameFromTheEditMenu)
{
    EXPECT_EQ(window()->firstResponder(), canvas());
    EXPECT_FALSE(validated("undo:")->isEnabled());

    // A click selects the item under it; selecting is no step.
    click({65, 125});
    EXPECT_EQ(canvas()->selection(), QBObjectList{items[0]});
    EXPECT_FALSE(validated("undo:")->isEnabled());

    // A rubber band from empty space over all three.
    drag({30, 60}, {230, 170});
    EXPECT_EQ(canvas()->selection().size(), 3u);
    EXPECT_FALSE(validated("undo:")->isEnabled());

    // Moving the selection by dragging one of its items.
    auto before = points();
    QBObjectList list = order();
    drag({125, 125}, {145, 135});
    expectNear(items[1]->drawnBounds(), kit::Rect(120, 110, 50, 50));
    expectNear(items[2]->drawnBounds(), kit::Rect(180, 110, 50, 50));
    undoesByName("MenuMove", before, list);

    // Nudging with the arrow key.
    before = points();
    key(Qt::Key_Right);
    expectNear(items[0]->drawnBounds(), kit::Rect(61, 110, 50, 50));
    undoesByName("KeyNudgeRight", before, list);

    // A click on empty space, then on one item, selects that item alone.
    click({20, 300});
    EXPECT_TRUE(canvas()->selection().empty());
    click({86, 135});
    EXPECT_EQ(canvas()->selection(), QBObjectList{items[0]});

    // Scaling by the top-right handle: twice as wide and high.
    before = points();
    drag({111, 160}, {161, 210});
    expectNear(items[0]->drawnBounds(), kit::Rect(61, 110, 100, 100));
    undoesByName("MenuScale", before, list);

    // Duplicating with Ctrl+D: the copy becomes the selection.
    before = points();
    key(Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(order().size(), 4u);
    EXPECT_EQ(canvas()->selection().size(), 1u);
    EXPECT_NE(canvas()->selection().front(), items[0]);
    undoesByName("MenuDuplicate", before, list);
    ASSERT_TRUE(choose("undo:"));
    canvas()->select({items[0]});

    // Alt at the release of a drag duplicates instead of moving.
    before = points();
    drag({100, 150}, {100, 250}, Qt::AltModifier);
    ASSERT_EQ(order().size(), 4u);
    expectNear(items[0]->drawnBounds(), kit::Rect(61, 110, 100, 100));
    expectNear(canvas()->selection().front()->drawnBounds(), kit::Rect(61, 210, 100, 100));
    undoesByName("MenuDuplicate", before, list);
    ASSERT_TRUE(choose("undo:"));
    canvas()->select({items[0]});

    // Arranging from the menu and by its key.
    ASSERT_TRUE(choose("moveToFront:"));
    EXPECT_EQ(order().back(), items[0]);
    undoesByName("MenuMoveToFront", before, list);
    const QBObjectList front = order();
    before = points();
    key(Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(order()[1], items[0]);
    undoesByName("MenuMoveBackward", before, front);
    list = order();

    // Locking from the menu: the locked item leaves the selection.
    ASSERT_TRUE(choose("lockSelection:"));
    EXPECT_TRUE(items[0]->locked());
    EXPECT_TRUE(canvas()->selection().empty());
    EXPECT_EQ(undoTitle(), "Undo " + named("MenuLock"));
    ASSERT_TRUE(choose("undo:"));
    EXPECT_FALSE(items[0]->locked());
    ASSERT_TRUE(choose("redo:"));
    EXPECT_TRUE(items[0]->locked());

    // Select All by Ctrl+A passes the locked item over; Delete deletes.
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(canvas()->selection().size(), 2u);
    before = points();
    key(Qt::Key_Delete);
    EXPECT_EQ(order(), QBObjectList{items[0]});
    EXPECT_EQ(undoTitle(), "Undo " + named("KeyDelete"));
    ASSERT_TRUE(choose("undo:"));
    EXPECT_EQ(order(), list);
    EXPECT_EQ(points(), before);
}

TEST_F(CanvasEditingInMainWindow, ToolsOfTheEditPanelDrawAndRotate)
{
    ASSERT_TRUE(panel());
    // The rectangle tool: a drag adds a rectangle, and the tool goes back to 0.
    chooseTool(8);
    EXPECT_EQ(canvas()->paletteItem(), 8);
    auto before = points();
    QBObjectList list = order();
    drag({60, 220}, {120, 260});
    ASSERT_EQ(order().size(), 4u);
    const QBGraphicsItemPtr made = order().back();
    expectNear(made->drawnBounds(), kit::Rect(60, 220, 60, 40));
    EXPECT_EQ(canvas()->paletteItem(), 0);
    EXPECT_EQ(panel()->paletteItem(), 0);
    EXPECT_EQ(canvas()->selection(), QBObjectList{made});
    undoesByName("MenuAdd", before, list);

    // Rotating about the item's centre with tool 2.
    chooseTool(2);
    EXPECT_EQ(canvas()->paletteItem(), 2);
    before = points();
    list = order();
    drag({110, 240}, {90, 260});
    float rotation = 0;
    made->boundsWithRotation(&rotation);
    EXPECT_NE(rotation, 0.0f);
    EXPECT_EQ(undoTitle(), "Undo " + named("MenuRotate"));
    ASSERT_TRUE(choose("undo:"));
    for (size_t i = 0; i < before.size(); ++i) {
        for (size_t k = 0; k < before[i].size(); ++k) {
            EXPECT_NEAR(points()[i][k].x, before[i][k].x, 1e-3);
            EXPECT_NEAR(points()[i][k].y, before[i][k].y, 1e-3);
        }
    }
}

} // namespace

namespace {

TEST_F(CanvasEditingInMainWindow, AlignFromThePanelAndLinkTextBoxesUndoByName)
{
    ASSERT_TRUE(panel());
    // Two items aligned by their left edges from the panel's button.
    click({20, 300});
    click({65, 125});
    click({185, 125}, Qt::ShiftModifier);
    ASSERT_EQ(canvas()->selection().size(), 2u);
    auto before = points();
    const QBObjectList list = order();
    QPushButton* left = panel()->alignButton(0);
    ASSERT_TRUE(left);
    ASSERT_TRUE(left->isEnabled());
    left->click();
    settle();
    EXPECT_EQ(items[2]->drawnBounds().minX(), 40);
    undoesByName("MenuAlign", before, list);

    // Two text boxes: releasing on the first one's link box starts link
    // mode, hovering shows the second, and the next click links them.
    auto first = std::make_shared<QBTextRectItem>();
    first->initWithTextStorage(std::make_shared<kit::TextStorage>(QStringLiteral("one")), kit::Rect(40, 200, 80, 40));
    auto second = std::make_shared<QBTextRectItem>();
    second->initWithTextStorage(std::make_shared<kit::TextStorage>(QStringLiteral("two")),
                                kit::Rect(180, 200, 80, 40));
    canvas()->addItems({first, second});
    settle();
    undo()->removeAllActions();
    canvas()->select({first});
    // The link box is placed when the selection is drawn.
    window()->widget()->grab();
    const kit::Rect box = first->textControlRect();
    ASSERT_GT(box.width(), 0);
    const kit::Point linkBox(box.midX(), box.midY());
    click(linkBox);
    ASSERT_TRUE(canvas()->selectMoreTextMode());
    mouse(QEvent::MouseMove, {220, 220}, Qt::NoButton, Qt::NoModifier);
    EXPECT_EQ(canvas()->selectMoreTextItem(), second);
    click({220, 220});
    EXPECT_FALSE(canvas()->selectMoreTextMode());
    EXPECT_EQ(first->link(), second->uuid());
    EXPECT_EQ(undoTitle(), "Undo " + named("MenuLink"));
    ASSERT_TRUE(choose("undo:"));
    EXPECT_FALSE(first->link());
    ASSERT_TRUE(choose("redo:"));
    EXPECT_EQ(first->link(), second->uuid());

    // The Format menu's alignment rows: on for the one alignment of the
    // selected texts, mixed when they differ, off (and disabled) without text.
    // (Linked boxes share their text, so a third, free one differs.)
    QBTextMenus::install();
    auto third = std::make_shared<QBTextRectItem>();
    third->initWithTextStorage(std::make_shared<kit::TextStorage>(QStringLiteral("three")),
                               kit::Rect(40, 270, 80, 40));
    canvas()->addItems({third});
    canvas()->alignText(kit::RightTextAlignment);
    EXPECT_EQ(validated("alignRight:")->state(), kit::OnState);
    EXPECT_EQ(validated("alignLeft:")->state(), kit::OffState);
    canvas()->select({first, third});
    EXPECT_EQ(validated("alignRight:")->state(), kit::MixedState);
    EXPECT_TRUE(validated("alignRight:")->isEnabled());
    canvas()->select({items[0]});
    EXPECT_EQ(validated("alignRight:")->state(), kit::OffState);
    EXPECT_FALSE(validated("alignRight:")->isEnabled());
}

} // namespace

// A circular text drawn with the tool and typed into in place undoes and
// redoes its typing by name, also while the editor has the keys.
TEST_F(CanvasEditingInMainWindow, TypingInANewCircularTextUndoesAndRedoesByName)
{
    chooseTool(4);
    click({168, 290});
    ASSERT_EQ(order().size(), 4u);
    auto text = std::dynamic_pointer_cast<QBTextItem>(order().back());
    ASSERT_TRUE(text);
    const QString made = text->textStorage()->string();
    key(Qt::Key_Return); // edits it, all its text selected
    ASSERT_TRUE(text->textView());
    ASSERT_EQ(window()->firstResponder(), text->textView());
    for (const char* k : {"H", "e", "y"})
        QTest::keyClicks(host(), QString::fromLatin1(k));
    EXPECT_EQ(text->textStorage()->string(), QStringLiteral("Hey"));
    EXPECT_EQ(undoTitle(), "Undo " + named("TextUndoTyping")) << "named while the editor has the keys";
    window()->makeFirstResponder(canvas());
    settle();
    EXPECT_EQ(undoTitle(), "Undo " + named("TextUndoTyping"));
    ASSERT_TRUE(choose("undo:"));
    EXPECT_EQ(text->textStorage()->string(), made);
    EXPECT_EQ(validated("redo:")->title(), "Redo " + named("TextUndoTyping"));
    ASSERT_TRUE(choose("redo:"));
    EXPECT_EQ(text->textStorage()->string(), QStringLiteral("Hey"));
}

// The font panel and Bigger and Smaller serve a selected circular text, and
// the text while it is edited; a change from them lands in the text.
TEST_F(CanvasEditingInMainWindow, FontsServeACircularTextSelectedAndEdited)
{
    QBTextMenus::install();
    kit::FontManager& fonts = kit::FontManager::sharedFontManager();
    auto text = addCircularText(QStringLiteral("Title"));
    EXPECT_TRUE(fonts.isEnabled()) << "a selected text without fonts of its own";
    EXPECT_EQ(fonts.selectedFont(), kit::LayoutManager::defaultFont());
    EXPECT_TRUE(validated("increaseFontSize:")->isEnabled());

    window()->makeFirstResponder(canvas());
    key(Qt::Key_Return);
    QBEditTextView* editor = text->textView();
    ASSERT_TRUE(editor);
    ASSERT_EQ(window()->firstResponder(), editor);
    EXPECT_TRUE(fonts.isEnabled()) << "while edited";
    EXPECT_TRUE(validated("increaseFontSize:")->isEnabled());
    EXPECT_TRUE(validated("decreaseFontSize:")->isEnabled());
    const double before = kit::LayoutManager::defaultFont().pointSize();
    ASSERT_TRUE(choose("increaseFontSize:"));
    const QVariant font = text->textStorage()->attributeAtIndex(kit::FontAttributeName, 0);
    ASSERT_TRUE(font.isValid());
    EXPECT_GT(font.value<kit::Font>().pointSize(), before);
    EXPECT_EQ(fonts.selectedFont(), font.value<kit::Font>()) << "the panel shows what the change left";
}

// A tag chosen from the Edit panel's pop-up lands in the text being edited,
// and the keys typed next still reach it.
TEST_F(CanvasEditingInMainWindow, InsertTagReachesTheTextBeingEdited)
{
    auto text = addCircularText(QStringLiteral("By "));
    window()->makeFirstResponder(canvas());
    key(Qt::Key_Return);
    QBEditTextView* editor = text->textView();
    ASSERT_TRUE(editor);
    editor->setSelectedRange(kit::Range(3, 0));

    kit::PopUpButton* tags = panel()->insertTagPopUp();
    ASSERT_TRUE(tags);
    // The click that opens the pop-up leaves the keys with the editor.
    QTest::mouseClick(tags, Qt::LeftButton);
    tags->menu()->qmenu()->hide();
    EXPECT_EQ(window()->firstResponder(), editor);
    EXPECT_NE(QApplication::focusWidget(), tags);
    tags->chooseItemAtIndex(1);
    settle();
    const QString root = text->textStorage()->string();
    EXPECT_TRUE(root.startsWith(QStringLiteral("By "))) << root.toStdString();
    EXPECT_GT(root.size(), 3) << "a tag was inserted";
    ASSERT_EQ(window()->firstResponder(), editor);
    QTest::keyClicks(host(), QStringLiteral("!"));
    EXPECT_TRUE(text->textStorage()->string().endsWith(QLatin1Char('!'))) << text->textStorage()->string().toStdString();
}
