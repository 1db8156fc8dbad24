/*
 * Exercises menus, the main menu and the pop-up button against a recording responder. Handler logs
 * the actions it answers together with the sender's tag, and DelegateScope makes it the shared
 * Application's delegate, so that actions without a target can reach it. The validation tests
 * build their items first, then have the menu validate them, and after that check states or fire
 * the underlying QAction. The Application delegate and the main menu are global state, so the
 * tests that set them undo it before they end.
 */
#include "kit/ui/Application.h"
#include "kit/ui/MainMenu.h"
#include "kit/ui/Menu.h"
#include "kit/ui/PopUpButton.h"

#include <QAction>
#include <QMenu>

using namespace kit;

namespace {

// A responder that answers some actions and refuses some tags in validation.
class Handler : public Responder {
public:
    // Filled in the order of sending, so tests can check both how many actions went out and which
    // came first.
    std::vector<std::pair<QString, int>> calls;   // action, sender tag
    std::set<int> refusedTags;
    int checkedTag = -1;
    // Each lambda keeps its own copy of the action name, because the loop variable is gone by the
    // time an action arrives. It also holds this, so a Handler must not be copied or moved after
    // construction.
    explicit Handler(const QStringList& actions)
    {
        for (const QString& a : actions)
            registerAction(a, [this, a](const Sender& s) { calls.emplace_back(a, s.tag()); });
    }
    // Can tick an item as well as judge it. With refusedTags {2} and checkedTag 3, tag 2 returns
    // false and is disabled, while tag 3 returns true and gets OnState.
    bool validateMenuItem(ValidatedItem& item) override
    {
        if (item.tag() == checkedTag)
            item.setState(OnState);
        return !refusedTags.count(item.tag());
    }
};

// Makes the handler the last step of the responder chain for the test.
struct DelegateScope {
    // The old delegate is read in the initialiser, before the body replaces it; the other way
    // round, the destructor would restore the test's own handler. Declare the scope after its
    // responder, so that the delegate is reset before the responder dies.
    explicit DelegateScope(Responder* r) : previous(Application::shared().delegate())
    {
        Application::shared().setDelegate(r);
    }
    ~DelegateScope() { Application::shared().setDelegate(previous); }
    Responder* previous;
};

} // namespace

TEST(Menu, ValidationEnablesDisablesAndChecksThroughTheChain)
{
    Handler handler({"copy:", "paste:", "alignLeft:"});
    handler.refusedTags = {2};
    handler.checkedTag = 3;
    DelegateScope scope(&handler);
    // Not in the responder chain: it is reached only by items that name it as their target.
    Handler explicitTarget({"special:"});

    auto menu = Menu::create(QStringLiteral("Edit"));
    struct Case { const char* title; const char* action; int tag; Responder* target; bool enabled; int state; };
    // Row order matters: the item for cases[i] is later fetched with itemAtIndex(i). The last two
    // rows show that a target ends the search, since "copy:" sent to explicitTarget is disabled
    // although the chain's handler answers it.
    const std::vector<Case> cases = {
        {"Copy", "copy:", 1, nullptr, true, OffState},
        {"Paste refused", "paste:", 2, nullptr, false, OffState},
        {"Align checked", "alignLeft:", 3, nullptr, true, OnState},
        {"Nobody answers", "frobnicate:", 4, nullptr, false, OffState},
        {"No action", "", 5, nullptr, false, OffState},
        {"Explicit target", "special:", 6, &explicitTarget, true, OffState},
        {"Target lacks it", "copy:", 7, &explicitTarget, false, OffState},
    };
    for (const Case& c : cases) {
        auto item = menu->addItemWithTitle(QString::fromLatin1(c.title), QString::fromLatin1(c.action));
        item->setTag(c.tag);
        item->setTarget(c.target);
    }
    // Added after the table's items, so that it takes index 7 and leaves indexes 0 to 6 in step
    // with cases.
    auto withSub = menu->addItemWithTitle(QStringLiteral("More"));
    withSub->setSubmenu(Menu::create(QStringLiteral("More")));

    emit menu->qmenu()->aboutToShow();   // what showing the menu does

    for (size_t i = 0; i < cases.size(); ++i) {
        auto item = menu->itemAtIndex(int(i));
        EXPECT_EQ(item->isEnabled(), cases[i].enabled) << cases[i].title;
        EXPECT_EQ(item->state(), cases[i].state) << cases[i].title;
        // The tick must reach the QAction too, as that is what Qt draws in the menu.
        EXPECT_EQ(item->qaction()->isChecked(), cases[i].state == OnState) << cases[i].title;
    }
    // It has no action, like the "No action" row, but its submenu keeps it enabled.
    EXPECT_TRUE(withSub->isEnabled());

    // Without auto-enabling, the items keep what they are given.
    menu->setAutoenablesItems(false);
    // Index 3 is "Nobody answers", which validation has just disabled. If update() still
    // validated, it would be disabled again.
    menu->itemAtIndex(3)->setEnabled(true);
    menu->update();
    EXPECT_TRUE(menu->itemAtIndex(3)->isEnabled());
}

TEST(Menu, ChoosingSendsTheActionWithTheItemAsSender)
{
    Handler handler({"copy:"});
    DelegateScope scope(&handler);
    auto menu = Menu::create();
    auto item = menu->addItemWithTitle(QStringLiteral("Copy"), QStringLiteral("copy:"), QStringLiteral("c"));
    // Set after the item was created, so the 42 recorded below shows that the tag is read when the
    // action is sent.
    item->setTag(42);
    auto refused = menu->addItemWithTitle(QStringLiteral("Gone"), QStringLiteral("missing:"));

    EXPECT_TRUE(menu->performActionForItemAtIndex(0));
    item->qaction()->trigger();   // as a click in the shown menu
    // Stops the test here if a call is missing, because the next line indexes into calls.
    ASSERT_EQ(handler.calls.size(), 2u);
    EXPECT_EQ(handler.calls[0], std::make_pair(QStringLiteral("copy:"), 42));
    // Index 1 exists but nobody answers "missing:"; index 9 lies beyond the two items. Both report
    // false instead of failing harder.
    EXPECT_FALSE(menu->performActionForItemAtIndex(1));
    EXPECT_FALSE(menu->performActionForItemAtIndex(9));
}

TEST(Menu, LookupsByTagTitleAndRepresentedObject)
{
    auto menu = Menu::create();
    // Qt reads a single "&" in an action's text as a mnemonic mark, so the title must come back
    // unchanged and still be found by its plain form.
    auto a = menu->addItemWithTitle(QStringLiteral("Alpha & Omega"));
    a->setTag(10);
    a->setRepresentedObject(QStringLiteral("first"));
    menu->addSeparator();
    auto b = menu->addItemWithTitle(QStringLiteral("Beta"));
    b->setTag(20);
    b->setRepresentedObject(7);

    // The separator counts as an item: Alpha is 0, the separator 1 and Beta 2.
    EXPECT_EQ(menu->indexOfItemWithTag(20), 2);
    EXPECT_EQ(menu->indexOfItemWithTag(99), -1);
    EXPECT_EQ(menu->itemWithTag(10), a);
    EXPECT_EQ(menu->itemWithTitle(QStringLiteral("Alpha & Omega")), a);
    EXPECT_EQ(a->title(), QStringLiteral("Alpha & Omega"));
    EXPECT_EQ(menu->indexOfItemWithTitle(QStringLiteral("Gamma")), -1);
    EXPECT_EQ(menu->indexOfItemWithRepresentedObject(7), 2);
    EXPECT_EQ(menu->indexOfItemWithRepresentedObject(QStringLiteral("first")), 0);
    // An invalid QVariant finds nothing, even though the separator was never given a represented
    // object.
    EXPECT_EQ(menu->indexOfItemWithRepresentedObject(QVariant()), -1);

    // An item lives in one menu: adding it elsewhere moves it.
    auto other = Menu::create();
    other->addItem(b);
    // Alpha and the separator remain. The QMenu's action list has to shrink with the item list, or
    // the shown menu would still offer Beta.
    EXPECT_EQ(menu->numberOfItems(), 2);
    EXPECT_EQ(b->menu(), other.get());
    EXPECT_EQ(menu->qmenu()->actions().size(), 2);
    other->insertItem(a, 0);
    // Inserting at 0 pushes Beta to 1, and the QMenu's actions must follow the same order.
    EXPECT_EQ(other->indexOfItem(a.get()), 0);
    EXPECT_EQ(other->qmenu()->actions().first(), a->qaction());
    other->removeItem(a);
    EXPECT_EQ(a->menu(), nullptr);
    EXPECT_EQ(other->numberOfItems(), 1);
}

TEST(Menu, KeyEquivalents)
{
    struct Case { QString key; ModifierFlags mask; QString expected; };
    // A capital letter brings Shift with it: "C" with Command gives Ctrl+Shift+C, the same form
    // "z" gets from an explicit ShiftKeyMask. Command maps to Ctrl, and an empty key gives no
    // shortcut whatever the mask.
    const std::vector<Case> cases = {
        {"c", CommandKeyMask, "Ctrl+C"},
        {"C", CommandKeyMask, "Ctrl+Shift+C"},
        {"z", CommandKeyMask | ShiftKeyMask, "Ctrl+Shift+Z"},
        {"[", CommandKeyMask | AlternateKeyMask, "Ctrl+Alt+["},
        {QString(QChar(DeleteCharacter)), CommandKeyMask, "Ctrl+Backspace"},
        {QString(QChar(char16_t(LeftArrowFunctionKey))), CommandKeyMask, "Ctrl+Left"},
        {"", CommandKeyMask, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuItem::shortcutFor(c.key, c.mask).toString(), c.expected) << c.key.toStdString();
}

TEST(MainMenu, LookupAndShortcutValidation)
{
    Handler handler({"copy:"});
    DelegateScope scope(&handler);
    auto root = Menu::create();
    // Set while the root is still empty, so the lookups below must see items that were added
    // later.
    MainMenu::setMainMenu(root);
    auto editItem = root->addItemWithTitle(QStringLiteral("Edit"));
    auto edit = Menu::create(QStringLiteral("Edit"));
    editItem->setSubmenu(edit);
    auto copy = edit->addItemWithTitle(QStringLiteral("Copy"), QStringLiteral("copy:"), QStringLiteral("c"));
    copy->setTag(301);
    auto paste = edit->addItemWithTitle(QStringLiteral("Paste"), QStringLiteral("paste:"), QStringLiteral("v"));

    // Copy and Paste sit in the Edit submenu, so these lookups have to descend below the root.
    EXPECT_EQ(MainMenu::itemWithTag(301), copy);
    EXPECT_EQ(MainMenu::itemWithTitle(QStringLiteral("Paste")), paste);
    EXPECT_EQ(MainMenu::submenuWithTitle(QStringLiteral("Edit")), edit);

    // Both items start in the wrong state, so the checks below pass only if the shortcut lookup
    // validates again. Copy is answered by the handler, gets enabled and is returned; Paste has no
    // one to answer it, gets disabled and yields null.
    paste->setEnabled(true);
    copy->setEnabled(false);
    EXPECT_EQ(MainMenu::validateItemsForShortcut(QKeySequence(QStringLiteral("Ctrl+C"))), copy);
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_EQ(MainMenu::validateItemsForShortcut(QKeySequence(QStringLiteral("Ctrl+V"))), nullptr);
    EXPECT_FALSE(paste->isEnabled());
    MainMenu::setMainMenu(nullptr);
}

TEST(PopUpButton, SelectionAndChoice)
{
    Handler handler({"formatChanged:", "itemOwn:"});
    PopUpButton popup;
    popup.setTarget(&handler);
    popup.setAction(QStringLiteral("formatChanged:"));
    popup.addItemsWithTitles({QStringLiteral("Design"), QStringLiteral("PDF"), QStringLiteral("TIFF")});
    popup.itemAtIndex(1)->setTag(2);
    popup.itemAtIndex(2)->setTag(3);

    // The first item added to an empty button becomes the selection without any call to select it.
    EXPECT_EQ(popup.indexOfSelectedItem(), 0);
    EXPECT_EQ(popup.titleOfSelectedItem(), QStringLiteral("Design"));
    EXPECT_EQ(popup.text(), QStringLiteral("Design"));
    EXPECT_TRUE(popup.selectItemWithTag(3));
    EXPECT_EQ(popup.titleOfSelectedItem(), QStringLiteral("TIFF"));
    EXPECT_EQ(popup.itemAtIndex(2)->state(), OnState);
    EXPECT_EQ(popup.itemAtIndex(0)->state(), OffState);
    // An unknown tag reports false and leaves TIFF selected, whereas index -1 below clears the
    // selection on purpose.
    EXPECT_FALSE(popup.selectItemWithTag(99));
    EXPECT_EQ(popup.indexOfSelectedItem(), 2);
    popup.selectItemAtIndex(-1);
    EXPECT_EQ(popup.indexOfSelectedItem(), -1);
    EXPECT_EQ(popup.titleOfSelectedItem(), QString());

    // A user's choice (the shown menu's action firing) selects and sends the button's action.
    popup.menu()->update();
    // These items have no action of their own, so they are validated by the button's. Updating
    // first matters because a disabled QAction ignores trigger().
    EXPECT_TRUE(popup.itemAtIndex(1)->isEnabled());
    popup.itemAtIndex(1)->qaction()->trigger();
    EXPECT_EQ(popup.indexOfSelectedItem(), 1);
    EXPECT_EQ(popup.text(), QStringLiteral("PDF"));
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0].first, QStringLiteral("formatChanged:"));

    // An item with an action of its own sends that instead.
    popup.itemAtIndex(0)->setAction(QStringLiteral("itemOwn:"));
    popup.itemAtIndex(0)->setTarget(&handler);
    popup.chooseItemAtIndex(0);
    // One more call, not two: the item's own action replaces the button's, while the choice still
    // moves the selection to 0.
    ASSERT_EQ(handler.calls.size(), 2u);
    EXPECT_EQ(handler.calls[1].first, QStringLiteral("itemOwn:"));
    EXPECT_EQ(popup.indexOfSelectedItem(), 0);

    popup.removeItemAtIndex(0);
    // The selected item itself was removed. PDF moves up from 1 to 0 and takes over the selection,
    // so the index stays and the title changes.
    EXPECT_EQ(popup.indexOfSelectedItem(), 0);
    EXPECT_EQ(popup.titleOfSelectedItem(), QStringLiteral("PDF"));
}

TEST(PopUpButton, AddingTitlesKeepsThemUnique)
{
    PopUpButton popup;
    popup.addItemsWithTitles({QStringLiteral("A"), QStringLiteral("B")});
    popup.selectItemAtIndex(1);
    // All new: appended in order, the selection stays.
    popup.addItemsWithTitles({QStringLiteral("C"), QStringLiteral("D")});
    EXPECT_EQ(popup.itemTitles(), (QStringList{"A", "B", "C", "D"}));
    EXPECT_EQ(popup.titleOfSelectedItem(), QStringLiteral("B"));
    // A title the button has, or one given twice, moves to the end once.
    popup.addItemsWithTitles({QStringLiteral("A"), QStringLiteral("E"), QStringLiteral("E")});
    // A leaves the front and is appended again, then E is added once: A B C D becomes B C D A E.
    EXPECT_EQ(popup.itemTitles(), (QStringList{"B", "C", "D", "A", "E"}));
    // Into an empty pop-up: the first item is selected.
    PopUpButton empty;
    empty.addItemsWithTitles({QStringLiteral("X"), QStringLiteral("Y")});
    EXPECT_EQ(empty.indexOfSelectedItem(), 0);
    EXPECT_EQ(empty.text(), QStringLiteral("X"));
}

TEST(PopUpButton, PullDownKeepsItsTitleItem)
{
    Handler handler({"pick:"});
    // The argument makes it a pull-down, whose item 0 supplies the button's text and is hidden
    // from the list.
    PopUpButton pull(true);
    pull.setTarget(&handler);
    pull.setAction(QStringLiteral("pick:"));
    pull.addItemsWithTitles({QStringLiteral("Actions"), QStringLiteral("Rename"), QStringLiteral("Delete")});
    EXPECT_TRUE(pull.itemAtIndex(0)->isHidden());
    EXPECT_FALSE(pull.itemAtIndex(1)->isHidden());
    EXPECT_EQ(pull.text(), QStringLiteral("Actions"));
    pull.itemAtIndex(2)->qaction()->trigger();
    // The choice is remembered as an index, but unlike in a pop-up it neither changes the button's
    // text nor ticks the item.
    EXPECT_EQ(pull.indexOfSelectedItem(), 2);
    EXPECT_EQ(pull.text(), QStringLiteral("Actions"));
    EXPECT_EQ(pull.itemAtIndex(2)->state(), OffState);
    ASSERT_EQ(handler.calls.size(), 1u);
    pull.setTitle(QStringLiteral("More"));
    // A new title rewrites item 0 in place; the count stays at 3.
    EXPECT_EQ(pull.itemTitleAtIndex(0), QStringLiteral("More"));
    EXPECT_EQ(pull.numberOfItems(), 3);
}
