/*
 * Builds small menus in memory, runs the free functions replaceString, removeItemWithSelector and
 * leafMenuItemsInto on them, and compares the titles that are left or collected. Each test keeps
 * its own pointer to the submenu, so a change made by descending into it can be checked apart from
 * the top menu.
 */
#include "controls/QBNSMenuExtensions.h"

using kit::Menu;
using kit::MenuItem;

namespace {
// Separators become "-", so the expected lists check their position as well as the titles.
QStringList titles(const Menu& m)
{
    QStringList out;
    for (const auto& i : m.itemArray())
        out << (i->isSeparatorItem() ? QStringLiteral("-") : i->title());
    return out;
}
}

TEST(QBNSMenuExtensions, ReplaceStringSkipsTag2ButDescends)
{
    auto menu = Menu::create();
    menu->addItemWithTitle(QStringLiteral("About quillmark"));
    auto kept = menu->addItemWithTitle(QStringLiteral("quillmark folder"));
    // Tag 2 exempts this item's own title from the replacement, yet its submenu is still walked.
    kept->setTag(2);
    auto sub = Menu::create();
    sub->addItemWithTitle(QStringLiteral("Hide quillmark, quillmark"));
    kept->setSubmenu(sub);
    menu->addSeparator();
    // The new text contains the old one, so replaced text must not be searched again: a second
    // pass would give "quillmark Pro Pro".
    replaceString(*menu, QStringLiteral("quillmark"), QStringLiteral("quillmark Pro"));
    EXPECT_EQ(titles(*menu), QStringList({"About quillmark Pro", "quillmark folder", "-"}));
    EXPECT_EQ(titles(*sub), QStringList({"Hide quillmark Pro, quillmark Pro"}));
}

TEST(QBNSMenuExtensions, RemoveItemWithSelectorInSubmenuAndMenu)
{
    auto menu = Menu::create();
    menu->addItemWithTitle(QStringLiteral("one"), QStringLiteral("first:"));
    auto withSub = menu->addItemWithTitle(QStringLiteral("two"));
    auto sub = Menu::create();
    sub->addItemWithTitle(QStringLiteral("inner"), QStringLiteral("gone:"));
    sub->addItemWithTitle(QStringLiteral("inner kept"), QStringLiteral("kept:"));
    withSub->setSubmenu(sub);
    menu->addItemWithTitle(QStringLiteral("three"), QStringLiteral("third:"));
    menu->addItemWithTitle(QStringLiteral("four"), QStringLiteral("gone:"));
    menu->addItemWithTitle(QStringLiteral("five"), QStringLiteral("gone:"));
    removeItemWithSelector(*menu, QStringLiteral("gone:"));
    // A match inside a submenu does not end the walk above it: "inner" goes, and so does "four".
    EXPECT_EQ(titles(*sub), QStringList({"inner kept"}));
    // The walk of the top menu ends at the first match: "five" stays.
    EXPECT_EQ(titles(*menu), QStringList({"one", "two", "three", "five"}));
    // An empty selector must match nothing, although "two" was added without a selector.
    removeItemWithSelector(*menu, QString());
    EXPECT_EQ(menu->numberOfItems(), 4);
}

TEST(QBNSMenuExtensions, LeafItemsDepthFirst)
{
    auto menu = Menu::create();
    menu->addItemWithTitle(QStringLiteral("a"));
    menu->addSeparator();
    auto parent = menu->addItemWithTitle(QStringLiteral("parent"));
    auto sub = Menu::create();
    sub->addItemWithTitle(QStringLiteral("b"));
    sub->addItemWithTitle(QStringLiteral("c"));
    parent->setSubmenu(sub);
    menu->addItemWithTitle(QStringLiteral("d"));
    std::vector<std::shared_ptr<MenuItem>> leaves;
    // The entry already in the vector must survive: leaves are appended, while separators and
    // submenu parents are left out.
    leaves.push_back(MenuItem::create(QStringLiteral("already there")));
    leafMenuItemsInto(*menu, leaves);
    QStringList got;
    for (const auto& i : leaves)
        got << i->title();
    EXPECT_EQ(got, QStringList({"already there", "a", "b", "c", "d"}));
}
