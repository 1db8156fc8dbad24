/*
 * Checks the value semantics of ParagraphStyle: what a fresh style holds, that a change to a field
 * shows up in comparisons, that tab stops are kept in order, and which way a language is written.
 * The equality test runs a table of small setters over fresh styles, comparing them both directly
 * and wrapped in a QVariant. The tests share no state, so they can run in any order.
 */
#include "kit/textsystem/ParagraphStyle.h"

#include <QVariant>
#include <gtest/gtest.h>

using namespace kit;

TEST(ParagraphStyleTest, TheDefaultStyleHasTwelveTabsAndNaturalLayout)
{
    const ParagraphStyle& p = ParagraphStyle::defaultParagraphStyle();
    EXPECT_EQ(p.alignment(), NaturalTextAlignment);
    EXPECT_EQ(p.baseWritingDirection(), WritingDirectionNatural);
    // This has to be an ASSERT, since front() and back() below need a non-empty list. The stops
    // lie 28 points apart, so the twelfth is at 12 * 28 = 336.
    ASSERT_EQ(p.tabStops().size(), 12);
    EXPECT_FLOAT_EQ(p.tabStops().front().location, 28.0f);
    EXPECT_FLOAT_EQ(p.tabStops().back().location, 336.0f);
    EXPECT_EQ(p, ParagraphStyle());
}

TEST(ParagraphStyleTest, EveryFieldTakesPartInEquality)
{
    // Each entry must move its field away from the default value, otherwise the inequality checks
    // below fail for it. A failure prints the index into this list.
    const std::vector<std::function<void(ParagraphStyle&)>> changes = {
        [](ParagraphStyle& p) { p.setAlignment(RightTextAlignment); },
        [](ParagraphStyle& p) { p.setFirstLineHeadIndent(1); },
        [](ParagraphStyle& p) { p.setHeadIndent(1); },
        [](ParagraphStyle& p) { p.setTailIndent(-1); },
        [](ParagraphStyle& p) { p.setLineSpacing(1); },
        [](ParagraphStyle& p) { p.setParagraphSpacing(1); },
        [](ParagraphStyle& p) { p.setParagraphSpacingBefore(1); },
        [](ParagraphStyle& p) { p.setMinimumLineHeight(1); },
        [](ParagraphStyle& p) { p.setMaximumLineHeight(1); },
        [](ParagraphStyle& p) { p.setLineHeightMultiple(1); },
        [](ParagraphStyle& p) { p.addTabStop({RightTabStopType, 5}); },
        [](ParagraphStyle& p) { p.setDefaultTabInterval(1); },
        [](ParagraphStyle& p) { p.setBaseWritingDirection(WritingDirectionRightToLeft); },
        [](ParagraphStyle& p) { p.setLineBreakMode(LineBreakByClipping); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        ParagraphStyle p;
        changes[i](p);
        EXPECT_NE(p, ParagraphStyle::defaultParagraphStyle()) << i;
        EXPECT_NE(QVariant::fromValue(p), QVariant::fromValue(ParagraphStyle())) << i;
        // A second style changed the same way must compare equal, which rules out a comparison
        // that calls all variants different.
        ParagraphStyle q;
        changes[i](q);
        EXPECT_EQ(QVariant::fromValue(p), QVariant::fromValue(q)) << i;
    }
}

TEST(ParagraphStyleTest, TabsStaySortedByLocation)
{
    ParagraphStyle p;
    // Given out of order on purpose: 50 comes before 10, and the later 30 has to land between
    // them.
    p.setTabStops({{LeftTabStopType, 50}, {RightTabStopType, 10}});
    p.addTabStop({CenterTabStopType, 30});
    ASSERT_EQ(p.tabStops().size(), 3);
    EXPECT_FLOAT_EQ(p.tabStops()[0].location, 10);
    EXPECT_FLOAT_EQ(p.tabStops()[1].location, 30);
    EXPECT_FLOAT_EQ(p.tabStops()[2].location, 50);
    p.removeTabStop({CenterTabStopType, 30});
    EXPECT_EQ(p.tabStops().size(), 2);
}

TEST(ParagraphStyleTest, WritingDirectionOfALanguage)
{
    struct Case {
        const char* language;
        WritingDirection direction;
    };
    // A region suffix as in "ar_EG" must not hide the language, and the unknown "qqq" falls back
    // to left to right.
    for (const Case& c : {Case{"en", WritingDirectionLeftToRight}, Case{"he", WritingDirectionRightToLeft},
                          Case{"ar_EG", WritingDirectionRightToLeft}, Case{"de", WritingDirectionLeftToRight},
                          Case{"", WritingDirectionLeftToRight}, Case{"qqq", WritingDirectionLeftToRight}})
        EXPECT_EQ(ParagraphStyle::defaultWritingDirectionForLanguage(QString::fromLatin1(c.language)), c.direction)
            << c.language;
}
