/*
 * Tests the front-to-back window order and the menu built from it. `Windows` shows three windows
 * and raises them in turn through static `WindowMenu` calls, and its `order()` reads the result
 * back. The order belongs to no object, so the struct resets it both when built and when
 * destroyed. The last test opens a created menu by emitting Qt's `aboutToShow` and checks that
 * choosing an item changes that same order.
 */
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/WindowMenu.h"
#include "kit/ui/Window.h"

#include <QDialog>
#include <QMenu>

using namespace kit;

namespace {

struct Windows {
    Windows()
    {
        WindowMenu::resetForTesting();
        for (auto* w : {&back, &main, &utility}) {
            w->widget()->show();
        }
        back.setTitle(QStringLiteral("Back"));
        main.setTitle(QStringLiteral("Main"));
        utility.setTitle(QStringLiteral("Utility"));
        // The window raised last stands in front, so these calls give utility, main, back.
        WindowMenu::orderFront(back.widget());
        WindowMenu::orderFront(main.widget());
        WindowMenu::orderFront(utility.widget());
    }
    ~Windows() { WindowMenu::resetForTesting(); }
    std::vector<QWidget*> order() const
    {
        std::vector<QWidget*> mine;
        // Keeps only this struct's windows, in the order reported, so that other windows of the
        // process cannot upset the comparisons.
        for (QWidget* w : WindowMenu::orderedWindows())
            if (w == back.widget() || w == main.widget() || w == utility.widget())
                mine.push_back(w);
        return mine;
    }
    Window back{Rect(0, 0, 100, 100)};
    Window main{Rect(0, 0, 200, 200)};
    Window utility{Rect(0, 0, 50, 50)};
};

} // namespace

TEST(WindowMenu, OrderFollowsOrderingRequests)
{
    Windows w;
    EXPECT_EQ(w.order(), (std::vector<QWidget*>{w.utility.widget(), w.main.widget(), w.back.widget()}));
    // Puts the first window behind the second: utility, main, back becomes main, back, utility.
    WindowMenu::orderWindowBehind(w.utility.widget(), w.back.widget());
    EXPECT_EQ(w.order(), (std::vector<QWidget*>{w.main.widget(), w.back.widget(), w.utility.widget()}));
}

TEST(WindowMenu, MainWindowStaysBehindItsFrontNeighbour)
{
    Windows w;
    WindowMenu::setExclusionPredicate([&](const QWidget* x) { return x == w.main.widget(); });
    // Utility in front of main; back behind it.
    WindowMenu::arrangeInFront(w.main.widget());
    EXPECT_EQ(w.order(), (std::vector<QWidget*>{w.utility.widget(), w.main.widget(), w.back.widget()}));

    // Main in front: nothing stood in front of it, so it comes to the front.
    WindowMenu::orderFront(w.main.widget());
    WindowMenu::arrangeInFront(w.main.widget());
    EXPECT_EQ(w.order().front(), w.main.widget());
}

TEST(WindowMenu, ListsTitledWindowsButNotTheExcludedOrPanels)
{
    Windows w;
    QDialog panel;
    panel.setWindowTitle(QStringLiteral("Panel"));
    panel.show();
    WindowMenu::setExclusionPredicate([&](const QWidget* x) { return x == w.main.widget(); });
    const auto listed = WindowMenu::listedWindows();
    EXPECT_EQ(listed, (std::vector<QWidget*>{w.utility.widget(), w.back.widget()}));

    auto menu = WindowMenu::create(QStringLiteral("Window"), QStringLiteral("Bring All to Front"));
    emit menu->qmenu()->aboutToShow();
    // The arrange action, a separator and the two listed windows make four rows; main is excluded
    // and the dialog is left out.
    ASSERT_EQ(menu->numberOfItems(), 4);
    EXPECT_EQ(menu->itemAtIndex(0)->action(), QString::fromLatin1(WindowMenu::kArrangeInFrontAction));
    EXPECT_TRUE(menu->itemAtIndex(1)->isSeparatorItem());
    EXPECT_EQ(menu->itemAtIndex(2)->title(), QStringLiteral("Utility"));
    EXPECT_EQ(menu->itemAtIndex(3)->title(), QStringLiteral("Back"));

    // Choosing an item brings its window to the front.
    EXPECT_TRUE(menu->performActionForItemAtIndex(3));
    // Row 3 was Back, the rearmost window, so finding it in front proves that the choice reordered
    // the windows.
    EXPECT_EQ(w.order().front(), w.back.widget());

    // A closed window leaves the menu the next time it opens.
    w.back.widget()->hide();
    emit menu->qmenu()->aboutToShow();
    EXPECT_EQ(menu->numberOfItems(), 3);
}
