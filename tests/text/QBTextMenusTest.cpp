// Installing the text commands into the main menu: Format goes beside Edit
// (Help stays last), the clipboard items follow Edit's first group, and a
// second install changes nothing.
#include "text/QBTextMenus.h"

#include "common/QBLocalizedString.h"
#include "kit/ui/MainMenu.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"

#include <gtest/gtest.h>

namespace {

QString loc(const char* key) { return QBLocalizedString(QString::fromLatin1(key)); }

// The item's title is read back from the menu it opens, so the entry in the bar and its submenu
// always carry the same localized title.
std::shared_ptr<kit::MenuItem> top(const char* key, std::vector<std::shared_ptr<kit::MenuItem>> items = {})
{
    auto menu = kit::Menu::create(loc(key));
    for (auto& i : items)
        menu->addItem(i);
    auto item = kit::MenuItem::create(menu->title());
    item->setSubmenu(menu);
    return item;
}

// A separator becomes "-", so one list comparison checks both the order of the items and the
// borders between groups: Undo, a separator and Select All give three entries.
QStringList titles(const kit::Menu& menu)
{
    QStringList out;
    for (int i = 0; i < menu.numberOfItems(); ++i)
        out << (menu.itemAtIndex(i)->isSeparatorItem() ? QStringLiteral("-") : menu.itemAtIndex(i)->title());
    return out;
}

class TextMenusInstall : public ::testing::Test {
protected:
    // The main menu is shared by the whole process. It is kept here and put back in TearDown, so
    // the bars built by these tests do not reach tests that run later.
    void SetUp() override { saved_ = kit::MainMenu::mainMenu(); }
    void TearDown() override { kit::MainMenu::setMainMenu(saved_); }
    std::shared_ptr<kit::Menu> saved_;
};

TEST_F(TextMenusInstall, FormatFollowsEditAndHelpStaysLast)
{
    auto root = kit::Menu::create();
    root->addItem(top("MenuFile"));
    // The separator after Undo closes the first group and gives the clipboard items a definite
    // place to go.
    root->addItem(top("MenuEditTitle", {kit::MenuItem::create(loc("MenuUndo"), QStringLiteral("undo:")),
                                        kit::MenuItem::separatorItem(),
                                        kit::MenuItem::create(QStringLiteral("Select All"), QStringLiteral("selectAll:"))}));
    root->addItem(top("MenuView"));
    root->addItem(top("MenuHelp"));
    kit::MainMenu::setMainMenu(root);

    QBTextMenus::install();
    QBTextMenus::install();

    // Whole lists are compared, so a second Format entry or a doubled clipboard group left by the
    // repeated call would fail here.
    EXPECT_EQ(titles(*root),
              (QStringList{loc("MenuFile"), loc("MenuEditTitle"), loc("MenuFormat"), loc("MenuView"), loc("MenuHelp")}));
    auto edit = kit::MainMenu::submenuWithTitle(loc("MenuEditTitle"));
    ASSERT_TRUE(edit);
    EXPECT_EQ(titles(*edit), (QStringList{loc("MenuUndo"), QStringLiteral("-"), loc("MenuCut"), loc("MenuCopy"),
                                          loc("MenuPaste"), QStringLiteral("-"), QStringLiteral("Select All")}));
}

TEST_F(TextMenusInstall, WithoutAnEditMenuFormatGoesLast)
{
    auto root = kit::Menu::create();
    root->addItem(top("MenuFile"));
    kit::MainMenu::setMainMenu(root);

    // With no Edit title in the bar there is nothing to insert beside, so Format must be appended.
    QBTextMenus::install();

    EXPECT_EQ(titles(*root), (QStringList{loc("MenuFile"), loc("MenuFormat")}));
}

} // namespace
