/*
 * Checks the geometry of a text container and its link to a layout manager. The first cases use a
 * container alone and look at how it clips a proposed line and which defaults it has. The later
 * ones attach containers to a manager with a storage, where a change to the container must discard
 * finished layout, and where swapping the manager must carry containers and storage over together.
 */
#include "kit/textsystem/TextContainer.h"

#include "kit/textsystem/Font.h"
#include "kit/textsystem/LayoutManager.h"
#include "kit/textsystem/TextStorage.h"

#include <gtest/gtest.h>

using namespace kit;

TEST(TextContainer, ClipsProposalsToItsSize)
{
    TextContainer c(Size(100, 50));
    struct Case {
        Rect proposed;
        Rect expected;
    };
    // Width is cut but height is not: a proposal from x -10 to 40 keeps 0 to 40, while one from y
    // 40 to 52 in a container 50 high is refused whole, not shortened to 10.
    const Case cases[] = {
        {Rect(0, 0, 300, 12), Rect(0, 0, 100, 12)},      // cut to the width
        {Rect(20, 10, 50, 12), Rect(20, 10, 50, 12)},    // inside
        {Rect(-10, 0, 50, 12), Rect(0, 0, 40, 12)},      // cut on the left
        {Rect(0, 38, 100, 12), Rect(0, 38, 100, 12)},    // reaches the bottom exactly
        {Rect(0, 40, 100, 12), ZeroRect},                // passes the bottom
        {Rect(0, 10, 100, 0), ZeroRect},                 // no height
        {Rect(120, 0, 50, 12), ZeroRect},                // right of the container
    };
    for (const Case& k : cases) {
        // Starts out non-zero so that the check below proves the call wrote to it.
        Rect remaining(1, 1, 1, 1);
        const Rect r = c.lineFragmentRectForProposedRect(k.proposed, LineSweepDirection::Right,
                                                         LineMovementDirection::MovesDown, &remaining);
        EXPECT_EQ(r, k.expected) << k.proposed.minX() << "," << k.proposed.minY();
        EXPECT_EQ(remaining, ZeroRect);
    }
    EXPECT_TRUE(c.isSimpleRectangularTextContainer());
    EXPECT_TRUE(c.containsPoint(Point(0, 0)));
    EXPECT_TRUE(c.containsPoint(Point(99, 49)));
    // The right edge is exclusive: x 99 is inside a width of 100, x 100 is not.
    EXPECT_FALSE(c.containsPoint(Point(100, 10)));
}

TEST(TextContainer, DefaultsAndBackReferences)
{
    TextContainer c;
    EXPECT_FLOAT_EQ(c.lineFragmentPadding(), 5);
    EXPECT_FALSE(c.widthTracksTextView());
    EXPECT_FALSE(c.heightTracksTextView());
    EXPECT_EQ(c.textView(), nullptr);
    EXPECT_EQ(c.layoutManager(), nullptr);
    EXPECT_GE(c.containerSize().width, 1.0e6f);
}

TEST(TextContainer, NewSizeRelaysOutItsText)
{
    TextStorage storage(QStringLiteral("one two three four five six seven"),
                        {{FontAttributeName, QVariant::fromValue(Font::fontWithName("DejaVu Sans", 12))}});
    LayoutManager lm;
    lm.setTextStorage(&storage);
    auto c = std::make_shared<TextContainer>(Size(1000, 1000));
    lm.addTextContainer(c);
    EXPECT_EQ(c->layoutManager(), &lm);
    Range line;
    // Asking for a line's rectangle also fills in its glyph range. At a width of 1000 the whole
    // text fits on one line.
    lm.lineFragmentRectForGlyphAtIndex(0, &line);
    EXPECT_EQ(line.length, storage.length());
    // At a width of 60 the old line no longer holds, so the index of the first glyph without
    // layout must fall below the text's length before anyone asks for a line again.
    c->setContainerSize(Size(60, 1000));
    EXPECT_LT(lm.firstUnlaidGlyphIndex(), storage.length());
    lm.lineFragmentRectForGlyphAtIndex(0, &line);
    EXPECT_LT(line.length, storage.length());
    // A new padding changes the usable width of each line, so layout starts over from glyph 0.
    c->setLineFragmentPadding(0);
    EXPECT_EQ(lm.firstUnlaidGlyphIndex(), 0);
}

TEST(TextContainer, ReplacingTheLayoutManagerMovesTheWholeChain)
{
    TextStorage storage(QStringLiteral("text"));
    LayoutManager oldManager;
    oldManager.setTextStorage(&storage);
    auto a = std::make_shared<TextContainer>(Size(100, 100));
    auto b = std::make_shared<TextContainer>(Size(100, 100));
    oldManager.addTextContainer(a);
    oldManager.addTextContainer(b);
    LayoutManager newManager;
    // Called on the second container only, yet the first moves along and the order a, b is kept.
    b->replaceLayoutManager(&newManager);
    ASSERT_EQ(newManager.textContainers().size(), 2u);
    EXPECT_EQ(newManager.textContainers()[0], a);
    EXPECT_EQ(newManager.textContainers()[1], b);
    EXPECT_TRUE(oldManager.textContainers().empty());
    EXPECT_EQ(a->layoutManager(), &newManager);
    // The new manager had no text: it takes over the old one's storage.
    EXPECT_EQ(newManager.textStorage(), &storage);
    EXPECT_EQ(oldManager.textStorage(), nullptr);
    EXPECT_EQ(newManager.glyphRangeForTextContainer(a.get()), Range(0, 4));

    // A container on its own joins the manager.
    auto lone = std::make_shared<TextContainer>(Size(10, 10));
    lone->replaceLayoutManager(&newManager);
    EXPECT_EQ(newManager.textContainers().size(), 3u);
    EXPECT_EQ(lone->layoutManager(), &newManager);
}
