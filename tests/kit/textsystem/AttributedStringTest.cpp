/*
 * Exercises text that carries attributes in runs, meaning stretches of characters with equal
 * attributes. Most tests start from the same fifteen-character text, make one or more edits, then
 * read runs and values back through the index lookups. The recurring rule is that equal
 * neighbouring runs are always joined, whichever edit brought them together. The last test repeats
 * this over a long pseudo-random series of edits and compares the result with a plain
 * per-character array.
 */
#include "kit/textsystem/AttributedString.h"

#include <gtest/gtest.h>
#include <memory>

using namespace kit;

namespace {

// An object value: equal-looking instances are still different objects.
struct Tag {
    QString name;
};
using TagPtr = std::shared_ptr<Tag>;

const QString kTag = QStringLiteral("QBTagSpec");
const QString kX = QStringLiteral("x");
const QString kY = QStringLiteral("y");

Attributes attrs(std::initializer_list<std::pair<QString, QVariant>> l)
{
    Attributes a;
    for (const auto& p : l)
        a.insert(p.first, p.second);
    return a;
}

// Runs as (location, length) pairs, read through attributesAtIndex.
std::vector<std::pair<qsizetype, qsizetype>> runsOf(const AttributedString& s)
{
    std::vector<std::pair<qsizetype, qsizetype>> out;
    qsizetype i = 0;
    while (i < s.length()) {
        Range r;
        s.attributesAtIndex(i, &r);
        out.emplace_back(r.location, r.length);
        i = r.maxRange();
    }
    return out;
}

// "aaaaabbbbbccccc": x=1 over 0..4, x=2 over 5..9, none over 10..14.
MutableAttributedString threeRuns()
{
    MutableAttributedString s(QStringLiteral("aaaaabbbbbccccc"));
    s.addAttribute(kX, 1, Range(0, 5));
    s.addAttribute(kX, 2, Range(5, 5));
    return s;
}

} // namespace

TEST(AttributedStringTest, RunsCoalesceAfterEachChange)
{
    struct Case {
        const char* name;
        std::function<void(MutableAttributedString&)> change;
        std::vector<std::pair<qsizetype, qsizetype>> runs;
    };
    // Expected runs are worked out from the starting 0..4, 5..9, 10..14. For the split, y over
    // 1..2 cuts the first run into 0, 1..2 and 3..4 and leaves the other two alone.
    const std::vector<Case> cases = {
        {"initial", [](MutableAttributedString&) {}, {{0, 5}, {5, 5}, {10, 5}}},
        {"same value over a neighbour joins it",
         [](MutableAttributedString& s) { s.addAttribute(kX, 1, Range(5, 5)); }, {{0, 10}, {10, 5}}},
        {"value set over all gives one run",
         [](MutableAttributedString& s) { s.addAttribute(kX, 7, Range(0, 15)); }, {{0, 15}}},
        {"removal over the tail joins the plain run",
         [](MutableAttributedString& s) { s.removeAttribute(kX, Range(5, 5)); }, {{0, 5}, {5, 10}}},
        {"split inside a run",
         [](MutableAttributedString& s) { s.addAttribute(kY, 1, Range(1, 2)); },
         {{0, 1}, {1, 2}, {3, 2}, {5, 5}, {10, 5}}},
        {"int and double of one value are one run",
         [](MutableAttributedString& s) { s.addAttribute(kX, 1.0, Range(5, 5)); }, {{0, 10}, {10, 5}}},
        {"deleting the middle run joins equal neighbours",
         [](MutableAttributedString& s) {
             // After this the values read 1, 2, 1 over the three runs. Deleting the middle one
             // puts two x=1 runs side by side, which must end as one run of ten characters.
             s.addAttribute(kX, 1, Range(10, 5));
             s.deleteCharactersInRange(Range(5, 5));
         },
         {{0, 10}}},
        {"setAttributes replaces everything",
         [](MutableAttributedString& s) { s.setAttributes({}, Range(0, 15)); }, {{0, 15}}},
    };
    for (const Case& c : cases) {
        // A fresh text for every case, so no edit carries over into the next.
        MutableAttributedString s = threeRuns();
        c.change(s);
        EXPECT_EQ(runsOf(s), c.runs) << c.name;
        // The walk shows runs as lookups report them, while this asks for the count directly. Both
        // must agree, so neighbours that merely look joined to a reader are not enough.
        EXPECT_EQ(s.runCount(), qsizetype(c.runs.size())) << c.name;
    }
}

TEST(AttributedStringTest, ObjectValuesMergeOnlyWhenTheSameObject)
{
    auto a = std::make_shared<Tag>(Tag{QStringLiteral("Artist")});
    auto twin = std::make_shared<Tag>(Tag{QStringLiteral("Artist")});

    MutableAttributedString s(QStringLiteral("abcdef"));
    s.addAttribute(kTag, QVariant::fromValue(a), Range(0, 3));
    s.addAttribute(kTag, QVariant::fromValue(twin), Range(3, 3));
    // Both tags are named "Artist", yet the runs stay apart because they hold different objects.
    EXPECT_EQ(s.runCount(), 2);

    // Putting the first object over the second half makes both halves share one pointer, so the
    // runs join and the lookup at 4 reports all six characters.
    s.addAttribute(kTag, QVariant::fromValue(a), Range(3, 3));
    EXPECT_EQ(s.runCount(), 1);
    Range r;
    const QVariant v = s.attributeAtIndex(kTag, 4, &r);
    EXPECT_EQ(v.value<TagPtr>(), a);
    EXPECT_EQ(r, Range(0, 6));
}

TEST(AttributedStringTest, ReplacementTakesTheAttributesOfTheRightCharacter)
{
    struct Case {
        const char* name;
        Range range;
        QVariant expected;   // the x value the new characters carry
    };
    // A replacement looks at the first character it removes: Range(4, 3) starts at index 4, where
    // x is 1, though 5 and 6 have x=2. An insertion removes nothing and looks at the character
    // before it, or at the following one when placed at 0. At 15 the character before is 14, which
    // has no x, hence the invalid value.
    const std::vector<Case> cases = {
        {"replacing takes the first replaced character", Range(4, 3), 1},
        {"replacing inside the second run", Range(6, 2), 2},
        {"inserting takes the character before", Range(5, 0), 1},
        {"inserting after the second run", Range(10, 0), 2},
        {"inserting at 0 takes the first character", Range(0, 0), 1},
        {"inserting at the end takes the last character", Range(15, 0), QVariant()},
    };
    for (const Case& c : cases) {
        MutableAttributedString s = threeRuns();
        s.replaceCharactersInRange(c.range, QStringLiteral("ZZ"));
        // Two characters go in for those taken out: Range(4, 3) leaves 15 - 3 + 2 = 14, and an
        // insertion gives 17.
        EXPECT_EQ(s.length(), 15 - c.range.length + 2) << c.name;
        EXPECT_EQ(s.string().mid(c.range.location, 2), QStringLiteral("ZZ")) << c.name;
        for (qsizetype i = c.range.location; i < c.range.location + 2; ++i)
            EXPECT_EQ(s.attributeAtIndex(kX, i), c.expected) << c.name << " at " << i;
    }
}

TEST(AttributedStringTest, InsertingIntoAnEmptyTextGivesNoAttributes)
{
    MutableAttributedString s;
    s.replaceCharactersInRange(Range(0, 0), QStringLiteral("new"));
    EXPECT_EQ(s.string(), QStringLiteral("new"));
    // With no neighbouring character to copy from, the new text stays plain. It still counts as
    // one run, since a run may have an empty attribute map.
    EXPECT_TRUE(s.attributesAtIndex(0).isEmpty());
    EXPECT_EQ(s.runCount(), 1);
}

TEST(AttributedStringTest, InsertingAtTheEndOfAnAttributedTextContinuesItsLastRun)
{
    // Here the text has attributes up to its very end, so the appended character picks up x=3 and
    // extends the single run instead of starting a second.
    MutableAttributedString s(QStringLiteral("ab"), attrs({{kX, 3}}));
    s.replaceCharactersInRange(Range(2, 0), QStringLiteral("c"));
    EXPECT_EQ(s.attributeAtIndex(kX, 2), QVariant(3));
    EXPECT_EQ(s.runCount(), 1);
}

TEST(AttributedStringTest, LongestEffectiveRangeOfOneAttributeSpansRunsAndHonoursTheLimit)
{
    MutableAttributedString s(QStringLiteral("0123456789"));
    s.addAttribute(kX, 1, Range(0, 10));
    s.addAttribute(kY, 1, Range(3, 2));   // splits the runs, not the x value
    EXPECT_EQ(s.runCount(), 3);

    struct Case {
        qsizetype index;
        Range limit;
        Range expected;
    };
    // Index 4 lies in the run 3..4 made by y, but x is the same on both sides, so the answer grows
    // to the whole limit. With Range(2, 5) it stops at 2 and 6, even though x goes on beyond them.
    const std::vector<Case> cases = {
        {4, Range(0, 10), Range(0, 10)},
        {4, Range(2, 5), Range(2, 5)},
        {0, Range(0, 3), Range(0, 3)},
        {9, Range(8, 2), Range(8, 2)},
    };
    for (const Case& c : cases) {
        Range r;
        EXPECT_EQ(s.attributeAtIndex(kX, c.index, &r, c.limit), QVariant(1));
        EXPECT_EQ(r, c.expected) << c.index;
    }
    Range yr;
    EXPECT_EQ(s.attributeAtIndex(kY, 3, &yr, Range(0, 10)), QVariant(1));
    EXPECT_EQ(yr, Range(3, 2));
    // A missing attribute has an extent too: y is absent from 5 to 9, so the lookup at 7 returns
    // an invalid value together with that stretch.
    Range none;
    EXPECT_FALSE(s.attributeAtIndex(kY, 7, &none, Range(0, 10)).isValid());
    EXPECT_EQ(none, Range(5, 5));
}

TEST(AttributedStringTest, IndicesOutsideTheTextAnswerNothing)
{
    MutableAttributedString s = threeRuns();
    // 15 equals the length and so is the first index past the last character.
    for (qsizetype i : {qsizetype(-1), qsizetype(15), qsizetype(1000)}) {
        // Filled with a value no lookup would give, so the zero length checked below proves that
        // the range is written even when there is nothing to report.
        Range r(99, 99);
        EXPECT_TRUE(s.attributesAtIndex(i, &r).isEmpty()) << i;
        EXPECT_EQ(r.length, 0) << i;
        EXPECT_FALSE(s.attributeAtIndex(kX, i, &r).isValid()) << i;
    }
}

TEST(AttributedStringTest, RangesPastTheEndAreCut)
{
    MutableAttributedString s = threeRuns();
    // Only 12..14 exist, so the attribute lands on those three characters and the text doesn't
    // grow.
    s.addAttribute(kY, 5, Range(12, 100));
    EXPECT_EQ(s.attributeAtIndex(kY, 14), QVariant(5));
    // Range(13, 50) is cut to the last two characters. One replaces them, which gives 15 - 2 + 1 =
    // 14.
    s.replaceCharactersInRange(Range(13, 50), QStringLiteral("!"));
    EXPECT_EQ(s.string(), QStringLiteral("aaaaabbbbbccc!"));
    // This range covers -3 and -2, wholly before the text, so nothing is deleted. It isn't moved
    // up to start at 0.
    s.deleteCharactersInRange(Range(-3, 2));
    EXPECT_EQ(s.length(), 14);
}

TEST(AttributedStringTest, SubstringKeepsRunsAndEqualityComparesThem)
{
    const MutableAttributedString s = threeRuns();
    // Characters 3..6 straddle the border at 5, so the copy holds two characters of each run, and
    // its indices start again from 0.
    const AttributedString sub = s.attributedSubstringFromRange(Range(3, 4));
    EXPECT_EQ(sub.string(), QStringLiteral("aabb"));
    EXPECT_EQ(sub.attributeAtIndex(kX, 1), QVariant(1));
    EXPECT_EQ(sub.attributeAtIndex(kX, 2), QVariant(2));

    MutableAttributedString other(QStringLiteral("aabb"));
    other.addAttribute(kX, 1, Range(0, 2));
    // The letters already match, but the second half has no x yet, and that alone makes the
    // strings unequal.
    EXPECT_NE(AttributedString(other), sub);
    other.addAttribute(kX, 2, Range(2, 2));
    EXPECT_EQ(AttributedString(other), sub);
}

TEST(AttributedStringTest, AttributedReplacementKeepsItsOwnRuns)
{
    MutableAttributedString s = threeRuns();
    MutableAttributedString piece(QStringLiteral("XY"));
    piece.addAttribute(kY, 9, Range(1, 1));
    // Unlike a plain string, an attributed piece brings its own attributes. X has none and stays
    // bare, and neither character takes over the x=2 of the text it replaces.
    s.replaceCharactersInRange(Range(5, 5), piece);
    EXPECT_EQ(s.string(), QStringLiteral("aaaaaXYccccc"));
    EXPECT_TRUE(s.attributesAtIndex(5).isEmpty());
    EXPECT_EQ(s.attributeAtIndex(kY, 6), QVariant(9));
    EXPECT_FALSE(s.attributeAtIndex(kX, 6).isValid());

    s.insertAttributedString(AttributedString(QStringLiteral(">"), attrs({{kX, 1}})), 0);
    // The inserted character has x=1 like the five after it, so the first run becomes 0..5.
    EXPECT_EQ(runsOf(s).front(), std::make_pair(qsizetype(0), qsizetype(6)));
    s.appendAttributedString(AttributedString(QStringLiteral("<")));
    EXPECT_EQ(s.string(), QStringLiteral(">aaaaaXYccccc<"));
    // The appended character is plain, as are the five before it, so they form one run from 8 to
    // 13.
    EXPECT_EQ(runsOf(s).back(), std::make_pair(qsizetype(8), qsizetype(6)));
}

TEST(AttributedStringTest, EnumerationVisitsRunsOfOneAttributeAndStops)
{
    MutableAttributedString s = threeRuns();
    // Having y over the whole text must not affect the enumeration of x, which looks at that
    // attribute alone.
    s.addAttribute(kY, 1, Range(0, 15));
    std::vector<std::pair<QVariant, Range>> seen;
    s.enumerateAttribute(kX, Range(2, 13), [&](const QVariant& v, Range r, bool*) { seen.emplace_back(v, r); });
    // The range starts at 2, so the first run is cut to 2..4. The stretch without x is visited as
    // well, with an invalid value, instead of being skipped.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].second, Range(2, 3));
    EXPECT_EQ(seen[1].first, QVariant(2));
    EXPECT_FALSE(seen[2].first.isValid());
    EXPECT_EQ(seen[2].second, Range(10, 5));

    int visits = 0;
    // Setting the flag ends the walk after the current run, so the other two are not visited.
    s.enumerateAttributes(Range(0, 15), [&](const Attributes&, Range, bool* stop) {
        ++visits;
        *stop = true;
    });
    EXPECT_EQ(visits, 1);
}

TEST(AttributedStringTest, AddingAnInvalidValueRemovesTheAttribute)
{
    MutableAttributedString s = threeRuns();
    // Storing the invalid value would leave a key in the map, so the emptiness check below shows
    // that the key is really gone.
    s.addAttribute(kX, QVariant(), Range(0, 15));
    EXPECT_EQ(s.runCount(), 1);
    EXPECT_TRUE(s.attributesAtIndex(3).isEmpty());
}

TEST(AttributedStringTest, ManyRunsStayConsistentUnderMixedEdits)
{
    // A simple model (one attribute map per character) checks lookups after
    // a long series of edits at varied places.
    MutableAttributedString s;
    std::vector<int> model;
    // The fixed seed gives the same edits on every run, so a failure can be repeated. Unsigned
    // arithmetic wraps on overflow, and the upper bits are used because the low bits of such a
    // generator repeat quickly.
    quint32 seed = 12345;
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % quint32(n));
    };
    for (int step = 0; step < 400; ++step) {
        const int len = int(model.size());
        const int op = rnd(3);
        // An empty text is forced to grow, because the other branches would call rnd(0) and divide
        // by zero.
        if (op == 0 || len == 0) {
            const int at = rnd(len + 1);
            const int v = rnd(4);
            const int n = 1 + rnd(3);
            s.replaceCharactersInRange(Range(at, 0),
                                       AttributedString(QString(n, QLatin1Char('a' + v)), attrs({{kX, v}})));
            model.insert(model.begin() + at, std::size_t(n), v);
        } else if (op == 1) {
            const int at = rnd(len);
            // Keeps the range inside the text: with length 10 and position 8, min(4, 2) allows one
            // or two characters.
            const int n = 1 + rnd(std::min(4, len - at));
            s.deleteCharactersInRange(Range(at, n));
            model.erase(model.begin() + at, model.begin() + at + n);
        } else {
            const int at = rnd(len);
            const int n = 1 + rnd(std::min(6, len - at));
            const int v = rnd(4);
            s.addAttribute(kX, v, Range(at, n));
            std::fill(model.begin() + at, model.begin() + at + n, v);
        }
        // Stops at the first step where the lengths part, before later edits can blur the cause.
        ASSERT_EQ(s.length(), qsizetype(model.size()));
    }
    qsizetype expectedRuns = 0;
    for (std::size_t i = 0; i < model.size(); ++i) {
        EXPECT_EQ(s.attributeAtIndex(kX, qsizetype(i)).toInt(), model[i]) << i;
        // A run starts at the first character and wherever the value changes, so values 2 2 0 0 2
        // make three runs.
        if (i == 0 || model[i] != model[i - 1])
            ++expectedRuns;
    }
    EXPECT_EQ(s.runCount(), expectedRuns);
}
