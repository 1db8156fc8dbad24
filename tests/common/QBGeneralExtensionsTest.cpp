/*
 * Pins down how the text helpers count lines and breaks: empty lines are not counted, and CR and
 * LF are separate breaks even when adjacent.
 */
#include "common/QBGeneralExtensions.h"

#include <gtest/gtest.h>

TEST(QBGeneralExtensionsTest, LineCounts)
{
    struct Case {
        QString text;
        int lines;
        int breaks;
    };
    // "one\n\ntwo\n" has two non-empty lines but three breaks; "a\r\nb" has two breaks because the
    // pair is not merged.
    const std::vector<Case> cases = {
        {"", 0, 0},
        {"one", 1, 0},
        {"one\n\ntwo\n", 2, 3},
        {"a\r\nb", 2, 2},
        {"\n\r\n", 0, 3},
        {"\nx", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(numberOfLines(c.text), c.lines);
        EXPECT_EQ(numberOfLineBreaks(c.text), c.breaks);
    }
}

TEST(QBGeneralExtensionsTest, LinesToIndex)
{
    const QString text = "ab\n\ncd\nef";
    // Only text before the index counts: 4 covers "ab\n\n", one line, and 5 adds "c", making two.
    // Indexes outside the text are clamped.
    const std::vector<std::pair<qsizetype, int>> cases = {
        {-3, 0}, {0, 0}, {1, 1}, {3, 1}, {4, 1}, {5, 2}, {7, 2}, {8, 3}, {100, 3},
    };
    for (const auto& [index, lines] : cases)
        EXPECT_EQ(numberOfLinesToIndex(text, index), lines) << index;
}

TEST(QBGeneralExtensionsTest, BreakPositionsAndRanges)
{
    // Breaks sit at 2, 3 and 6, and the search includes its start index.
    const QString text = "ab\r\ncd\n";
    EXPECT_EQ(indexOfFirstLineBreakAfter(text, 0), 2);
    EXPECT_EQ(indexOfFirstLineBreakAfter(text, 3), 3);
    EXPECT_EQ(indexOfFirstLineBreakAfter(text, 4), 6);
    EXPECT_EQ(indexOfFirstLineBreakAfter(text, 7), -1);
    EXPECT_EQ(indexOfFirstLineBreakAfter(text, 50), -1);
    EXPECT_EQ(indexOfFirstLineBreakAfter("abc", 0), -1);

    EXPECT_EQ(numberOfLineBreaksFrom(text, 0, 4), 2);
    EXPECT_EQ(numberOfLineBreaksFrom(text, 3, 100), 2);
    EXPECT_EQ(numberOfLineBreaksFrom(text, 100, 200), 0);
    // The last argument is an end position, not a length: a length of 2 from 5 would reach the
    // break at 6.
    EXPECT_EQ(numberOfLineBreaksFrom(text, 5, 2), 0);
}
