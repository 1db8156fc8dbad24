// Segmented control: tags, tool tips, selection by code and by click, and
// removing the last segment.
#include "kit/ui/SegmentedControl.h"
#include "support/TestEnv.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

using kit::SegmentedControl;

TEST(SegmentedControl, TagsToolTipsAndSelection)
{
    SegmentedControl c;
    c.setSegmentCount(3);
    c.setTag(10, 0);
    c.setTag(20, 1);
    c.setToolTip("second", 1);
    EXPECT_EQ(c.tagForSegment(1), 20);
    EXPECT_EQ(c.tagForSegment(2), 2);
    EXPECT_EQ(c.toolTipForSegment(1), "second");
    EXPECT_EQ(c.selectedSegment(), -1);
    int actions = 0;
    c.setAction([&](SegmentedControl&) { ++actions; });
    EXPECT_TRUE(c.selectSegmentWithTag(20));
    EXPECT_EQ(c.selectedSegment(), 1);
    EXPECT_FALSE(c.selectSegmentWithTag(99));
    EXPECT_EQ(actions, 0);
    c.performClick(2);
    EXPECT_EQ(c.selectedSegment(), 2);
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(c.buttonForSegment(2)->isChecked());
    EXPECT_FALSE(c.buttonForSegment(1)->isChecked());
    // The last segment goes, with its selection.
    c.setSegmentCount(2);
    EXPECT_EQ(c.segmentCount(), 2);
    EXPECT_EQ(c.selectedSegment(), -1);
    c.setSelectedSegment(7);
    EXPECT_EQ(c.selectedSegment(), -1);
}
