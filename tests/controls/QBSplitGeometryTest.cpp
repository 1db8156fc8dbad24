/*
 * Checks the split view's arithmetic through static functions that take plain numbers, so no view
 * or window is needed. Tables of cases cover where a dragged divider comes to rest and how wide
 * the left pane is after a resize; the last test covers the form snap and a stacked pair of panes.
 * In both tables the divider is 9 wide, so a view of 1000 leaves 991 for the panes.
 */
#include "controls/QBSplitGeometry.h"

namespace {
using Limits = QBSplitGeometry::Limits;
}

TEST(QBSplitGeometry, DividerDragRules)
{
    struct Case {
        const char* what;
        float proposed;
        int index;
        float split;
        Limits limits;
        float expected;
    };
    const Limits share{0.3f, 0, 0};
    // The snaps are 791 (800 - 9, right pane closed) and 641 (791 - 150). Their midpoint is 716,
    // and a tie goes to closed.
    const Limits form{0, 150, 0};
    // In a view of 1000 the stops are 991, 841, then every 100 down to 441. The nearest wins: 950
    // lies past 916, the middle of 841 and 991, so it goes to 991.
    const Limits steps{0, 150, 100};
    const std::vector<Case> cases = {
        {"share over the limit", 400, 0, 1000, share, 297},           // 991 x 0.3 truncated
        {"share under the limit", 250, 0, 1000, share, 250},
        {"share limit only on the first divider", 400, 1, 1000, share, 400},
        {"no rules", 123.5f, 0, 1000, Limits{}, 123.5f},
        {"form: nearer closed", 716, 0, 800, form, 791},
        {"form: far right", 800, 0, 800, form, 791},
        {"form: nearer the form width", 715, 0, 800, form, 641},
        {"form: far left", 0, 0, 800, form, 641},
        {"steps: right pane 250", 600, 0, 1000, steps, 641},
        {"steps: between 841 and 991", 950, 0, 1000, steps, 991},
        {"steps: just left of the middle", 900, 0, 1000, steps, 841},
        {"steps: stop near half the width", 500, 0, 1000, steps, 541},
        {"steps: below the last step", 480, 0, 1000, steps, 441},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(QBSplitGeometry::constrainSplitPosition(c.proposed, c.index, c.split, 9, c.limits), c.expected)
            << c.what;
}

TEST(QBSplitGeometry, LeftWidthAfterResize)
{
    struct Case {
        const char* what;
        float left, oldWidth, newWidth, initial;
        Limits limits;
        float expected;
    };
    // An initial width of -1 means none is set. The form case moves from snap to snap, 800 - 9 -
    // 150 = 641 to 1000 - 9 - 150 = 841, instead of scaling.
    const std::vector<Case> cases = {
        {"keeps its share", 300, 1000, 1200, -1, {}, 360},            // 300/991 x 1191, truncated
        {"collapsed stays collapsed", 0, 1000, 1200, -1, {}, 0},
        {"full width stays full", 991, 1000, 1200, -1, {}, 1191},
        {"initial width wins", 300, 1000, 1200, 220, {}, 220},
        {"initial width not for a collapsed pane", 0, 1000, 1200, 220, {}, 0},
        {"form width kept on its snap", 641, 800, 1000, -1, {0, 150, 0}, 841},
        {"share limit alone does not bind a resize", 600, 1000, 1000, -1, {0.3f, 0, 0}, 600},
        {"first layout keeps the width", 200, 0, 1000, -1, {}, 200},
        {"initial width wider than the view", 10, 0, 500, 5000, {}, 491},
        {"shrinking below the divider", 100, 1000, 5, -1, {}, 0},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(QBSplitGeometry::resizedLeftWidth(c.left, c.oldWidth, c.newWidth, 9, c.initial, c.limits),
                        c.expected)
            << c.what;
}

TEST(QBSplitGeometry, FormSnapAndStackedPanes)
{
    EXPECT_FLOAT_EQ(QBSplitGeometry::formLeftWidth(800, 9, 150), 641);
    EXPECT_FLOAT_EQ(QBSplitGeometry::thumblessUpperHeight(600, 0, 120), 480);
    // 100 - 120 would be negative, so the height stops at 0.
    EXPECT_FLOAT_EQ(QBSplitGeometry::thumblessUpperHeight(100, 0, 120), 0);
}
