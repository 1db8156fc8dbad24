// The mask button with synthesized choices: the menu, the tones, the
// filters in menu order, showing a filter, and one send per choice.
#include "import/QBMaskImageButton.h"

#include "import/QBImageFilter.h"
#include "import/QBImageFilters.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps what the button sends in order of arrival, so a test can check how many sends a choice
// caused and what each one held.
struct Recorder : QBMaskTargetInterface {
    std::vector<std::shared_ptr<QBImageFilterInterface>> received;
    void setMask(const std::shared_ptr<QBImageFilterInterface>& filter) override { received.push_back(filter); }
};

// Chooses a preset item instead of showing the menu.
class ChoosingButton : public QBMaskImageButton {
public:
    std::shared_ptr<kit::MenuItem> next;
    // The item is stored first because chooseFromMenu() hands it back during the popup. The
    // qualified name picks the base class's popupMenu(), which runs the menu, rather than the
    // popupMenu() that returns the menu object.
    void choose(const std::shared_ptr<kit::MenuItem>& item)
    {
        next = item;
        QBButtonMenuCell::popupMenu();
    }

protected:
    std::shared_ptr<kit::MenuItem> chooseFromMenu(kit::Menu&, const QRect&) override { return next; }
};

class MaskButtonTest : public ::testing::Test {
protected:
    void SetUp() override { button.setMaskTarget(&target); }

    // Finds a shape's item by action and number together. Returns null if no item has the type, so
    // callers must dereference it only for types in the menu.
    std::shared_ptr<kit::MenuItem> maskItem(int type) const
    {
        for (const auto& item : button.popupMenu()->itemArray())
            if (item->action() == QLatin1String("setMask:") && item->representedObject().toInt() == type)
                return item;
        return nullptr;
    }
    // Items are compared by displayed title, so the internal name is translated first. Looks one
    // level down; the first match wins, and null means that no category holds the filter.
    std::shared_ptr<kit::MenuItem> filterItem(const char* internal) const
    {
        const QString title = QBImageFilters::localizedNameForFilterName(QString::fromLatin1(internal));
        for (const auto& item : button.popupMenu()->itemArray())
            if (item->hasSubmenu())
                for (const auto& sub : item->submenu()->itemArray())
                    if (sub->title() == title)
                        return sub;
        return nullptr;
    }
    // Null if nothing was sent, or if the last send was null or another kind of filter. Tests
    // dereference it, so a send must have come first.
    std::shared_ptr<QBImageFilter> last() const
    {
        return target.received.empty() ? nullptr : std::dynamic_pointer_cast<QBImageFilter>(target.received.back());
    }
    // Counts only items inside submenus, so a ticked shape, soften or tone does not add to it.
    int checkedFilterItems() const
    {
        int n = 0;
        for (const auto& item : button.popupMenu()->itemArray())
            if (item->hasSubmenu())
                for (const auto& sub : item->submenu()->itemArray())
                    n += sub->state() == kit::OnState;
        return n;
    }

    // Declared before button so that it is destroyed after it: the button is given a pointer to it
    // in SetUp().
    Recorder target;
    ChoosingButton button;
};

TEST_F(MaskButtonTest, MenuLayout)
{
    const auto& items = button.popupMenu()->itemArray();
    // One separator, nine shapes, a separator, three items, a separator and at least seven
    // categories make 22 entries. Stopping on a shorter menu keeps the fixed indexes below in
    // range.
    ASSERT_GE(items.size(), size_t(1 + 9 + 1 + 3 + 1 + 7));
    EXPECT_TRUE(items[0]->isSeparatorItem());
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(items[size_t(1 + i)]->representedObject().toInt(), QBImageFilter::masks()[size_t(i)]);
        EXPECT_FALSE(items[size_t(1 + i)]->image().isNull());
    }
    EXPECT_TRUE(items[10]->isSeparatorItem());
    EXPECT_EQ(items[11]->representedObject().toInt(), 128);
    EXPECT_EQ(items[12]->representedObject().toInt(), 256);
    EXPECT_EQ(items[13]->representedObject().toInt(), 512);
    EXPECT_TRUE(items[14]->isSeparatorItem());
    // Filter items are numbered from 1024 across the categories.
    int expected = 1024;
    QStringList categories;
    for (size_t i = 15; i < items.size(); ++i) {
        ASSERT_TRUE(items[i]->hasSubmenu());
        categories << items[i]->title();
        // The counter runs on between categories: if the first held three filters, they would be
        // 1024 to 1026 and the next category would begin at 1027.
        for (const auto& sub : items[i]->submenu()->itemArray())
            EXPECT_EQ(sub->representedObject().toInt(), expected++);
    }
    EXPECT_EQ(categories, QBImageFilters::filterCategories());
    EXPECT_EQ(button.popupTimeInterval(), 0);
    // Loaded with no mask ticked as the shown item.
    EXPECT_EQ(button.selectedItem(), maskItem(0));
    EXPECT_EQ(maskItem(0)->state(), kit::OnState);
}

TEST_F(MaskButtonTest, TheShapesAreNamedInTheirToolTips)
{
    // The shapes show only their pictures.
    const struct {
        int type;
        const char* name;
    } cases[] = {
        {QB_MASK_NONE, "No Mask"},     {QB_MASK_CIRCLE, "Circle"},   {QB_MASK_OVAL, "Oval"},
        {QB_MASK_SQUARE, "Square"},    {QB_MASK_ROUNDEDRECT, "Rounded Rectangle"},
        {QB_MASK_ROUNDEDSQUARE, "Rounded Square"},                   {QB_MASK_STAR, "Star"},
        {QB_MASK_HEART, "Heart"},      {QB_MASK_DIAMOND, "Diamond"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(maskItem(c.type));
        EXPECT_TRUE(maskItem(c.type)->title().isEmpty());
        EXPECT_EQ(maskItem(c.type)->qaction()->toolTip(), QString::fromLatin1(c.name));
    }
    // A QMenu shows its actions' tool tips only if this property is on; without it the names would
    // be set but not seen.
    EXPECT_TRUE(button.popupMenu()->qmenu()->toolTipsVisible());
    // The button names the shape it shows.
    EXPECT_EQ(button.toolTip(), QStringLiteral("Mask: No Mask"));
    button.choose(maskItem(QB_MASK_HEART));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Mask: Heart"));
}

// The choices build on each other: a send carries all marks set so far, not just the change. The
// indexes into received at the end depend on this order.
TEST_F(MaskButtonTest, EveryChoiceSendsTheCompleteFilterOnce)
{
    button.choose(maskItem(QB_MASK_STAR));
    ASSERT_EQ(target.received.size(), 1u);
    EXPECT_EQ(last()->mask(), QB_MASK_STAR);
    EXPECT_EQ(last()->filter(), QB_FILTER_NONE);
    EXPECT_EQ(maskItem(0)->state(), kit::OffState);

    button.choose(button.softenMenuItem());
    ASSERT_EQ(target.received.size(), 2u);
    EXPECT_EQ(last()->mask(), QB_MASK_STAR);
    EXPECT_EQ(last()->filter(), QB_FILTER_NONE | QB_FILTER_SOFTEN);

    button.choose(filterItem("CIGaussianBlur"));
    ASSERT_EQ(target.received.size(), 3u);
    EXPECT_EQ(last()->filter(), QB_FILTER_NONE | QB_FILTER_SOFTEN | QB_FILTER_COREIMAGE);
    EXPECT_EQ(last()->description(), QStringLiteral("star,soften,CIGaussianBlur"));

    // Filters come in menu order, not in the order they were ticked.
    button.choose(filterItem("CITwirlDistortion"));
    ASSERT_EQ(target.received.size(), 4u);
    EXPECT_EQ(last()->description(), QStringLiteral("star,soften,CITwirlDistortion,CIGaussianBlur"));

    button.choose(filterItem("CIGaussianBlur"));
    EXPECT_EQ(last()->description(), QStringLiteral("star,soften,CITwirlDistortion"));
    // A new filter object for every choice.
    EXPECT_NE(target.received[3], target.received[4]);
}

// Goes from grayscale to sepia to neither: choosing one tone clears the other, and choosing the
// ticked one clears it too. That last step also sends, which makes three.
TEST_F(MaskButtonTest, TonesAreExclusive)
{
    button.choose(button.grayscaleMenuItem());
    EXPECT_EQ(last()->filter(), QB_FILTER_NONE | QB_FILTER_GRAYSCALE);
    button.choose(button.sepiaMenuItem());
    EXPECT_EQ(button.grayscaleMenuItem()->state(), kit::OffState);
    EXPECT_EQ(button.sepiaMenuItem()->state(), kit::OnState);
    EXPECT_EQ(last()->filter(), QB_FILTER_NONE | QB_FILTER_SEPIA);
    button.choose(button.sepiaMenuItem());
    EXPECT_EQ(button.sepiaMenuItem()->state(), kit::OffState);
    EXPECT_EQ(last()->filter(), QB_FILTER_NONE);
    EXPECT_EQ(target.received.size(), 3u);
}

TEST_F(MaskButtonTest, ShowingAFilterSetsTheMarksAndNoneClearsThem)
{
    button.setImageFilter(QBImageFilter::maskFromString(QStringLiteral("heart,soften,sepia,CIColorInvert,CIZoomBlur")));
    EXPECT_EQ(button.selectedItem(), maskItem(QB_MASK_HEART));
    EXPECT_EQ(button.softenMenuItem()->state(), kit::OnState);
    EXPECT_EQ(button.sepiaMenuItem()->state(), kit::OnState);
    EXPECT_EQ(button.grayscaleMenuItem()->state(), kit::OffState);
    EXPECT_EQ(filterItem("CIColorInvert")->state(), kit::OnState);
    EXPECT_EQ(filterItem("CIZoomBlur")->state(), kit::OnState);
    // Two of the five names in the string are in submenus; heart, soften and sepia are items of
    // the top level.
    EXPECT_EQ(checkedFilterItems(), 2);
    EXPECT_EQ(button.currentFilter()->description(), QStringLiteral("heart,soften,sepia,CIColorInvert,CIZoomBlur"));
    // Showing a filter must not send it, or a target that shows its own filter on the button would
    // get it back as a new choice.
    EXPECT_TRUE(target.received.empty());

    // A mask type without an item leaves the shown mask as it was.
    button.setImageFilter(QBImageFilter::maskOfType(6));
    EXPECT_EQ(button.selectedItem(), maskItem(QB_MASK_HEART));

    // A null filter is shown as no mask with the marks cleared, unlike the unknown type above,
    // which keeps the shape.
    button.setImageFilter(nullptr);
    EXPECT_EQ(button.selectedItem(), maskItem(QB_MASK_NONE));
    EXPECT_EQ(maskItem(QB_MASK_HEART)->state(), kit::OffState);
    EXPECT_EQ(button.softenMenuItem()->state(), kit::OffState);
    EXPECT_EQ(button.sepiaMenuItem()->state(), kit::OffState);
    EXPECT_EQ(checkedFilterItems(), 0);
    // The object exists because a shape item is ticked, but with nothing switched on it has no
    // description.
    EXPECT_FALSE(button.currentFilter()->description().has_value());
}

TEST_F(MaskButtonTest, UnknownFilterNamesTickNothing)
{
    button.setImageFilter(QBImageFilter::maskFromString(QStringLiteral("CINoSuchFilter")));
    EXPECT_EQ(checkedFilterItems(), 0);
}

TEST_F(MaskButtonTest, NoTickedMaskSendsNone)
{
    // Unticks the item directly, so that no shape is ticked at all. That differs from a ticked
    // item of type 0, which gives a filter object with nothing on.
    maskItem(0)->setState(kit::OffState);
    EXPECT_EQ(button.currentFilter(), nullptr);
    EXPECT_FALSE(QBMaskImageButton::imageFilterOptionsFrom(*button.popupMenu()).has_value());
}

TEST_F(MaskButtonTest, TheIconIsDrawnFourRightAndSixUp)
{
    // The button's picture: its own base with the chosen icon at (4, 6).
    button.choose(maskItem(QB_MASK_SQUARE));
    const kit::Image shown = button.image();
    ASSERT_TRUE(shown.isValid());
    const QImage px = shown.bitmap();
    // Pixels per point: the bitmap may be finer than the image's size in points, and the checks
    // below are in points.
    const float scale = px.width() / shown.size().width;
    // The square icon covers 3..21 x 0..18 of its 24 x 18 points (0.95 of
    // 18, from 3): inside at (4 + 12, 6 + 9), empty left of 4 + 3.
    auto at = [&](float x, float y) { return px.pixelColor(int(x * scale), int((shown.size().height - y) * scale)); };
    // Points count y from the bottom while bitmap rows count from the top, hence the flip in at().
    EXPECT_GT(at(16, 15).alpha(), 200);
    EXPECT_EQ(at(5, 15).alpha(), 0);
    EXPECT_EQ(at(16, 4).alpha(), 0);
}

} // namespace

namespace {

// Through the real pull-down: a filter chosen in a category's submenu comes
// back as the choice, and is not sent along the responder chain instead.
TEST(MaskButtonMenu, ChoosingInASubmenuIsAChoice)
{
    Recorder target;
    QBMaskImageButton button;
    button.setMaskTarget(&target);
    const QString title = QBImageFilters::localizedNameForFilterName(QStringLiteral("CIZoomBlur"));
    std::shared_ptr<kit::MenuItem> item;
    for (const auto& top : button.popupMenu()->itemArray())
        if (top->hasSubmenu())
            for (const auto& sub : top->submenu()->itemArray())
                if (sub->title() == title)
                    item = sub;
    ASSERT_TRUE(item);
    // The popup below blocks in its own event loop, so the choice has to be queued beforehand. The
    // item is triggered first, then the menu is closed to end the loop. The captured locals are
    // still alive, as this happens within that call.
    QTimer::singleShot(0, [&] {
        item->qaction()->trigger();
        button.popupMenu()->qmenu()->close();
    });
    static_cast<QBButtonMenuCell&>(button).popupMenu();
    ASSERT_EQ(target.received.size(), 1u);
    EXPECT_EQ(target.received.back()->description(), QStringLiteral("CIZoomBlur"));
    EXPECT_EQ(item->state(), kit::OnState);
}

} // namespace
