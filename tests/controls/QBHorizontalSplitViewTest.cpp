/*
 * Checks how two kinds of split view share out their space: side-by-side panes with a divider of 9
 * points, and stacked panes with none. The tests set the view and pane sizes, then drag, collapse,
 * lock, snap or resize, and read the extents back without showing a window. Panes and divider add
 * up to the view's size, so one pane's expected width is the total less 9 less the other pane.
 */
#include "controls/QBHorizontalSplitView.h"
#include "controls/QBThumblessSplitView.h"
#include "kit/ui/Window.h"

#include <QCoreApplication>
#include <QMouseEvent>

namespace {

// A library-like split: two panes in a 1000 x 600 view.
struct SplitFixture {
    QBHorizontalSplitView split;
    QWidget* left = new QWidget;
    QWidget* right = new QWidget;
    explicit SplitFixture(float leftWidth = 300, float width = 1000)
    {
        split.addSubview(left);
        split.addSubview(right);
        // The size comes first, because setting it shares the space out anew and would disturb
        // pane frames set earlier.
        split.setFrameSize(kit::Size(width, 600));
        split.setPaneFrame(0, kit::Rect(0, 0, leftWidth, 600));
        // With 300 of 1000, the divider takes 300 to 309 and the right pane the remaining 691.
        split.setPaneFrame(1, kit::Rect(leftWidth + 9, 0, width - leftWidth - 9, 600));
    }
    float leftWidth() const { return split.paneExtent(0); }
    float rightWidth() const { return split.paneExtent(1); }
    void doubleClickDivider()
    {
        // Read anew on each call, because the divider moves with every collapse and restore.
        const kit::Rect d = split.dividerRect(0);
        const QPointF at(d.midX(), d.midY());
        QMouseEvent press(QEvent::MouseButtonPress, at, split.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, split.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, split.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
        // Qt delivers a double click as press, release, double-click and release, so the view gets
        // the same sequence as from a real mouse.
        QCoreApplication::sendEvent(&split, &press);
        QCoreApplication::sendEvent(&split, &release);
        QCoreApplication::sendEvent(&split, &dbl);
        QCoreApplication::sendEvent(&split, &release);
    }
};

} // namespace

TEST(QBHorizontalSplitView, StartsAsItsOwnDelegateWithTag113)
{
    QBHorizontalSplitView split;
    EXPECT_EQ(split.delegate(), &split);
    EXPECT_EQ(split.tag(), 113);
    EXPECT_EQ(kit::widgetTag(&split), 113);
    // -1 is the resting value here and for the click count below: no initial width is waiting and
    // no divider click is being counted.
    EXPECT_EQ(split.initialLeftWidth(), -1);
    EXPECT_EQ(split.dividerClickCount(), -1);
    EXPECT_TRUE(split.isVertical());
    EXPECT_FALSE(split.isPaneSplitter());
}

TEST(QBHorizontalSplitView, DraggingFollowsTheShareLimit)
{
    SplitFixture f;
    f.split.setMaxLeftRightProportion(0.3f);
    f.split.moveDivider(0, 400);
    // The share is taken of the width without the divider: 0.3 x 991 = 297.3, cut to 297, although
    // 400 was asked for. The later 250 is under the limit and is kept.
    EXPECT_FLOAT_EQ(f.leftWidth(), 297);
    EXPECT_FLOAT_EQ(f.rightWidth(), 1000 - 297 - 9);
    EXPECT_EQ(f.right->geometry().x(), 306);
    f.split.moveDivider(0, 250);
    EXPECT_FLOAT_EQ(f.leftWidth(), 250);
}

TEST(QBHorizontalSplitView, DoubleClicksCollapseAndRestoreTheLeftPane)
{
    SplitFixture f(320);
    f.doubleClickDivider();
    EXPECT_FLOAT_EQ(f.leftWidth(), 0);
    EXPECT_FLOAT_EQ(f.rightWidth(), 991);
    EXPECT_EQ(f.split.lastLHSWidth(), 320);
    // Asks relative to the split view, which is itself not shown; plain isVisible() would be false
    // in either case.
    EXPECT_FALSE(f.left->isVisibleTo(&f.split));
    f.doubleClickDivider();
    EXPECT_FLOAT_EQ(f.leftWidth(), 320);
    EXPECT_FLOAT_EQ(f.rightWidth(), 1000 - 320 - 9);
    EXPECT_EQ(f.split.dividerClickCount(), -1);
}

TEST(QBHorizontalSplitView, DoubleClicksCollapseTheRightPaneWhenAsked)
{
    SplitFixture f(320);
    f.split.setCollapseToLeft(false);
    f.doubleClickDivider();
    EXPECT_FLOAT_EQ(f.rightWidth(), 0);
    EXPECT_FLOAT_EQ(f.leftWidth(), 991);
    f.doubleClickDivider();
    // The second double click brings back the width from before the collapse, 671.
    EXPECT_FLOAT_EQ(f.rightWidth(), 1000 - 320 - 9);
}

TEST(QBHorizontalSplitView, LockedToTheRightHasNoDivider)
{
    SplitFixture f(300);
    // Locking gives the right pane the divider's 9 points as well, hence 1000 and not 991.
    // uncollapseLHS() below ends the lock and brings back both the divider and the old left width.
    f.split.lockSplitToRight();
    EXPECT_TRUE(f.split.isLockedToRight());
    EXPECT_FLOAT_EQ(f.split.dividerThickness(), 0);
    EXPECT_FLOAT_EQ(f.leftWidth(), 0);
    EXPECT_FLOAT_EQ(f.rightWidth(), 1000);
    EXPECT_EQ(f.right->geometry(), QRect(0, 0, 1000, 600));
    f.split.uncollapseLHS();
    EXPECT_FALSE(f.split.isLockedToRight());
    EXPECT_FLOAT_EQ(f.split.dividerThickness(), 9);
    EXPECT_FLOAT_EQ(f.leftWidth(), 300);
    EXPECT_FLOAT_EQ(f.rightWidth(), 691);
}

TEST(QBHorizontalSplitView, SnapsTheRightPaneToItsForm)
{
    SplitFixture f(500, 800);
    f.split.setConstraintOne(150);
    f.split.snapRightSideToForm();
    // The right pane goes from 291 to the form's 150, and the left takes the rest: 800 - 150 - 9 =
    // 641.
    EXPECT_FLOAT_EQ(f.rightWidth(), 150);
    EXPECT_FLOAT_EQ(f.leftWidth(), 641);
    EXPECT_FLOAT_EQ(f.split.paneFrame(1).minX(), 650);
    // A collapsed right pane stays collapsed.
    f.split.collapseRHS();
    f.split.snapRightSideToForm();
    EXPECT_FLOAT_EQ(f.rightWidth(), 0);
}

TEST(QBHorizontalSplitView, LiveResizeKeepsTheRightFormWidth)
{
    SplitFixture f(500, 800);
    f.split.setCollapseToLeft(false);
    f.split.setConstraintOne(150, 100);
    f.split.snapRightSideToForm();
    f.split.beginLiveResize();
    f.split.setFrameSize(kit::Size(1400, 600));
    // 150 plus one step of 100, the second argument of setConstraintOne().
    EXPECT_FLOAT_EQ(f.rightWidth(), 250);   // the resize snapped it one step wider
    f.split.endLiveResize();
    EXPECT_FLOAT_EQ(f.rightWidth(), 150);
    EXPECT_FLOAT_EQ(f.leftWidth(), 1400 - 150 - 9);
}

TEST(QBHorizontalSplitView, LiveResizeKeepsTheLeftWidthWithConstraintZero)
{
    SplitFixture f(300, 1000);
    f.split.setConstraintZero(1);
    f.split.beginLiveResize();
    f.split.setFrameSize(kit::Size(1500, 600));
    // While the resize lasts the left pane grows with the view; the 300 comes back only with
    // endLiveResize(), so the two calls have to be paired.
    EXPECT_GT(f.leftWidth(), 300);
    f.split.endLiveResize();
    EXPECT_FLOAT_EQ(f.leftWidth(), 300);
    EXPECT_FLOAT_EQ(f.rightWidth(), 1500 - 300 - 9);
}

TEST(QBHorizontalSplitView, InitialLeftWidthServesUntilDrawn)
{
    QBHorizontalSplitView split;
    split.addSubview(new QWidget);
    split.addSubview(new QWidget);
    split.setPaneFrame(0, kit::Rect(0, 0, 100, 100));
    split.setPaneFrame(1, kit::Rect(109, 0, 100, 100));
    // Overrides the 100 set as the pane's frame when the next size arrives.
    split.setInitialLeftWidth(220);
    split.setFrameSize(kit::Size(900, 500));
    EXPECT_FLOAT_EQ(split.paneExtent(0), 220);
    EXPECT_FLOAT_EQ(split.paneExtent(1), 900 - 220 - 9);
    // grab() draws the view without showing it, and that drawing uses up the initial width.
    split.grab();
    EXPECT_EQ(split.initialLeftWidth(), -1);
    split.setFrameSize(kit::Size(1800, 500));
    EXPECT_FLOAT_EQ(split.paneExtent(0), 442);   // its share from now on: 220/891 x 1791, truncated
}

TEST(QBHorizontalSplitView, NewLeftViewTakesTheOldFrame)
{
    SplitFixture f(300);
    auto* replacement = new QWidget;
    QWidget* old = f.left;
    f.split.setLeftView(replacement);
    EXPECT_EQ(f.split.leftView(), replacement);
    EXPECT_EQ(f.split.subviews().size(), 2u);
    EXPECT_EQ(replacement->geometry(), QRect(0, 0, 300, 600));
    // The replaced view has no parent any more, so the caller has to delete it.
    EXPECT_EQ(old->parentWidget(), nullptr);
    delete old;
}

TEST(QBThumblessSplitView, LowerPaneKeepsTheHeightItSets)
{
    QBThumblessSplitView split;
    auto* upper = new QWidget;
    auto* lower = new QWidget;
    split.addSubview(upper);
    split.addSubview(lower);
    split.setFrameSize(kit::Size(700, 600));
    EXPECT_FLOAT_EQ(split.dividerThickness(), 0);

    // This is a local copy, so the new height takes effect only once it is set back.
    // adjustSubviews() then leaves the upper pane 600 - 120 = 480.
    kit::Rect bottom = split.paneFrame(1);
    bottom.size.height = 120;
    split.setPaneFrame(1, bottom);
    split.adjustSubviews();
    EXPECT_FLOAT_EQ(split.paneExtent(1), 120);
    EXPECT_FLOAT_EQ(split.paneExtent(0), 480);
    EXPECT_EQ(lower->geometry(), QRect(0, 480, 700, 120));

    // The upper pane takes all of the added height; a proportional split would have given the
    // lower one 160.
    split.setFrameSize(kit::Size(900, 800));
    EXPECT_FLOAT_EQ(split.paneExtent(1), 120);
    EXPECT_FLOAT_EQ(split.paneExtent(0), 680);
    EXPECT_EQ(upper->geometry().width(), 900);
    // y = 680 is exactly where the panes meet, yet there is no divider to take hold of.
    EXPECT_EQ(split.dividerAt(QPoint(450, 680)), -1);
}
