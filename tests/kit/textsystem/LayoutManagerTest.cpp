/*
 * Drives LayoutManager through its public queries: text goes into a TextStorage, storage and
 * containers are attached to a manager, and the checks ask where lines and glyphs ended up. No
 * test starts layout by hand; the queries bring it about, so the order of an edit and the query
 * after it matters. Glyph indexes run one to one with UTF-16 units of the text, which is why the
 * tests use character offsets and glyph offsets interchangeably. Expected heights and baselines
 * mostly come from the font's own metrics at run time. Container subclasses record or script their
 * answers to cover proposals, repeated asks and calls that re-enter the manager.
 */
#include "kit/textsystem/LayoutManager.h"

#include "kit/graphics/Image.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/ParagraphStyle.h"
#include "kit/textsystem/TextAttachment.h"
#include "kit/textsystem/TextContainer.h"
#include "kit/textsystem/TextStorage.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace kit;

namespace {

// Expected values and laid text both take their font from here, so a comparison holds for whatever
// metrics the font reports.
Font dejaVu(double size = 12)
{
    return Font::fontWithName(QStringLiteral("DejaVu Sans"), size);
}

// The default size has to stay equal to that of dejaVu(): many tests lay text out with
// fontAttributes() and compare it with lineHeightOf(dejaVu()).
Attributes fontAttributes(double size = 12)
{
    return {{FontAttributeName, QVariant::fromValue(dejaVu(size))}};
}

// The descender is subtracted because it counts as negative below the baseline: an ascender of 11,
// a descender of -3 and no leading would give 11 + 3 + 0 = 14.
float lineHeightOf(const Font& f)
{
    return float(f.ascender() - f.descender() + f.leading());
}

// A storage, a layout manager and one container, made for each test.
struct LayoutFixture {
    // Declared before the manager, so it is built first and destroyed last; the constructor hands
    // its address to lm, which ties the fixture to the place it was built in.
    TextStorage storage;
    LayoutManager lm;
    std::shared_ptr<TextContainer> container;

    // The defaults keep the arithmetic simple: 1000 by 1000 holds short texts without wrapping,
    // and zero padding lets a left-aligned line start at x = 0 and use the container's full width.
    explicit LayoutFixture(const QString& text, Size size = Size(1000, 1000), float padding = 0,
                   const Attributes& attributes = fontAttributes())
        : storage(text, attributes)
    {
        lm.setTextStorage(&storage);
        container = std::make_shared<TextContainer>(size);
        container->setLineFragmentPadding(padding);
        lm.addTextContainer(container);
    }

    // The glyph ranges of every laid line, in order.
    std::vector<Range> lines()
    {
        std::vector<Range> out;
        // Asking for the container's range lays it out first, so the walk below reads finished
        // lines.
        lm.glyphRangeForTextContainer(container.get());
        qsizetype g = 0;
        while (g < lm.numberOfGlyphs()) {
            Range r;
            const Rect rect = lm.lineFragmentRectForGlyphAtIndex(g, &r);
            // ZeroRect marks a glyph that fits in no container, which ends the list. The length
            // check keeps the loop finite, since an empty range would leave g where it is. The
            // extra line after a final break has no glyphs and so is not listed: "ab\n" yields one
            // range.
            if (rect == ZeroRect || r.length == 0)
                break;
            out.push_back(r);
            g = r.maxRange();
        }
        return out;
    }

    // Passing a glyph range straight to mid() works because each UTF-16 unit has one glyph index.
    QString lineText(Range r) const { return storage.string().mid(r.location, r.length); }
};

// A container shaped like a circle of the given diameter: each line gets the
// chord at the edge of its band nearer the centre, and every proposal is
// recorded.
class CircleContainer : public TextContainer {
public:
    explicit CircleContainer(float diameter) : TextContainer(Size(diameter, diameter)), d_(diameter) {}

    // Answering false says that the room for a line depends on its band, so it has to be asked for
    // line by line.
    bool isSimpleRectangularTextContainer() const override { return false; }

    Rect lineFragmentRectForProposedRect(Rect proposed, LineSweepDirection, LineMovementDirection,
                                         Rect* remaining) override
    {
        // Nothing is left over beside the chord, so a band holds one fragment.
        if (remaining)
            *remaining = ZeroRect;
        // Recorded before the callback and before any refusal, so the count includes the ask in
        // progress and those answered with ZeroRect.
        proposals.push_back(proposed);
        // Runs while the manager waits for its answer, which lets a test re-enter the manager or
        // change the text and containers in the middle of a layout pass.
        if (onAsk)
            onAsk(proposed);
        const float r = d_ / 2;
        const float top = proposed.minY(), bottom = proposed.maxY();
        // A band that reaches below the circle gets no room at all, even if its upper part would
        // fit; this is how the container reports that it is full.
        if (bottom > d_)
            return ZeroRect;
        // With a diameter of 200 and a band from 20 to 34, r is 100, the distances are 80 and 66,
        // and dy is 66. Then half is sqrt(10000 - 4356), about 75, giving a chord from about 25 to
        // 175. A band that straddles the centre takes dy = 0 and the full diameter.
        const float dy = (top <= r && bottom >= r) ? 0.0f : std::min(std::fabs(top - r), std::fabs(bottom - r));
        // The clamp keeps the square root defined when the band lies further than r from the
        // centre, as a band above the circle would.
        const float half = std::sqrt(std::max(0.0f, r * r - dy * dy));
        // A chord less than 2 wide counts as no room.
        if (half < 1)
            return ZeroRect;
        return Rect(r - half, top, 2 * half, proposed.height());
    }

    std::vector<Rect> proposals;
    std::function<void(Rect)> onAsk;

private:
    // The chords come from this value and not from the container size, so setContainerSize() does
    // not alter the answers.
    float d_;
};

} // namespace

// Six words need more than two lines in a box 100 wide. The loop checks that the ranges join
// without gap or overlap, and that line i starts i line heights down, so lines stack with nothing
// between them.
TEST(LayoutManager, WrapsBetweenWords)
{
    LayoutFixture s(QStringLiteral("alpha beta gamma delta epsilon zeta"), Size(100, 1000));
    const auto lines = s.lines();
    ASSERT_GT(lines.size(), 2u);
    qsizetype covered = 0;
    const float lh = lineHeightOf(dejaVu());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].location, covered);
        covered = lines[i].maxRange();
        // Lines end after a space (or at the end of the text), never inside a word.
        const QString text = s.lineText(lines[i]);
        // The space at a break belongs to the line it ends, not to the start of the next one. The
        // last line is exempt because the text ends in a letter.
        EXPECT_TRUE(text.endsWith(QLatin1Char(' ')) || lines[i].maxRange() == s.storage.length()) << text.toStdString();
        const Rect rect = s.lm.lineFragmentRectForGlyphAtIndex(lines[i].location);
        EXPECT_NEAR(rect.minY(), lh * float(i), 0.01);
        EXPECT_NEAR(rect.height(), lh, 0.01);
        const Rect used = s.lm.lineFragmentUsedRectForGlyphAtIndex(lines[i].location);
        // The 0.01 allows for float rounding in the summed advances.
        EXPECT_LE(used.maxX(), 100.01f);
    }
    EXPECT_EQ(covered, s.storage.length());
}

// With no space to break at, wrapping falls back to breaks between characters. A line still has to
// fit the width, unlike in the next test, where not even one glyph does.
TEST(LayoutManager, LongWordsBreakBetweenCharacters)
{
    LayoutFixture s(QStringLiteral("abcdefghijklmnopqrstuvwxyz"), Size(50, 1000));
    const auto lines = s.lines();
    ASSERT_GT(lines.size(), 2u);
    for (const Range& r : lines) {
        EXPECT_GE(r.length, 1);
        const Rect used = s.lm.lineFragmentUsedRectForGlyphAtIndex(r.location);
        EXPECT_LE(used.width(), 50.01f);
    }
}

TEST(LayoutManager, EveryLineHoldsAtLeastOneCluster)
{
    // A container narrower than any glyph; the surrogate pair and the base
    // with its combining mark stay together.
    LayoutFixture s(QString::fromUtf16(u"ab\U0001F600e\u0301c"), Size(2, 1000));
    const auto lines = s.lines();
    // The text has seven units: a, b, two for the surrogate pair, e, its combining mark, c. Each
    // line takes one whole cluster although it overflows the width of 2; without that rule layout
    // could not move forward at all.
    std::vector<Range> expected = {Range(0, 1), Range(1, 1), Range(2, 2), Range(4, 2), Range(6, 1)};
    EXPECT_EQ(lines, expected);
}

TEST(LayoutManager, HardBreaksEndLines)
{
    struct Case {
        const char16_t* text;
        std::vector<Range> lines;
        // True when the text is empty or ends with a break: there is then a further line without
        // glyphs where the caret can stand.
        bool extraLine;
    };
    // A break belongs to the line it ends, so "ab\ncd" splits into units 0-2 and 3-4. The pair
    // \r\n counts as one break, giving a first line of 4 units, and the second of two \n in a row
    // forms a line of its own.
    const Case cases[] = {
        {u"ab\ncd", {Range(0, 3), Range(3, 2)}, false},
        {u"ab\rcd", {Range(0, 3), Range(3, 2)}, false},
        {u"ab\r\ncd", {Range(0, 4), Range(4, 2)}, false},
        {u"ab\u2029cd", {Range(0, 3), Range(3, 2)}, false},
        {u"ab\u2028cd", {Range(0, 3), Range(3, 2)}, false},
        {u"ab\n\ncd", {Range(0, 3), Range(3, 1), Range(4, 2)}, false},
        {u"ab\n", {Range(0, 3)}, true},
        {u"", {}, true},
    };
    for (const Case& c : cases) {
        LayoutFixture s(QString::fromUtf16(c.text));
        EXPECT_EQ(s.lines(), c.lines) << QString::fromUtf16(c.text).toStdString();
        const Rect extra = s.lm.extraLineFragmentRect();
        EXPECT_EQ(extra != ZeroRect, c.extraLine) << QString::fromUtf16(c.text).toStdString();
        if (c.extraLine) {
            // The extra line follows the laid ones: one line height down for "ab\n", at the very
            // top for the empty text.
            EXPECT_NEAR(extra.minY(), lineHeightOf(dejaVu()) * float(c.lines.size()), 0.01);
            EXPECT_EQ(s.lm.extraLineFragmentTextContainer(), s.container.get());
        }
    }
}

TEST(LayoutManager, CircleContainerGetsEveryLineAndNarrowerLinesHoldLess)
{
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog and keeps running around "
                                        "the circle until the words run out near the bottom of it");
    TextStorage storage(text, fontAttributes());
    LayoutManager lm;
    lm.setTextStorage(&storage);
    auto circle = std::make_shared<CircleContainer>(200);
    circle->setLineFragmentPadding(0);
    lm.addTextContainer(circle);
    const Range laid = lm.glyphRangeForTextContainer(circle.get());
    EXPECT_EQ(laid.location, 0);
    ASSERT_GT(laid.length, 0);
    const float lh = lineHeightOf(dejaVu());
    // Every line was proposed at x = 0 with the container's width.
    ASSERT_FALSE(circle->proposals.empty());
    // With one font throughout, the first height proposed is already right, so no line is proposed
    // twice. The count at the end of the test relies on this.
    for (const Rect& p : circle->proposals) {
        EXPECT_FLOAT_EQ(p.minX(), 0);
        EXPECT_FLOAT_EQ(p.width(), 200);
        EXPECT_NEAR(p.height(), lh, 0.01);
    }
    qsizetype g = laid.location;
    int count = 0;
    while (g < laid.maxRange()) {
        Range r;
        const Rect rect = lm.lineFragmentRectForGlyphAtIndex(g, &r);
        const Rect used = lm.lineFragmentUsedRectForGlyphAtIndex(g);
        // Text placed in a chord must stay within that chord, not merely within the container's
        // width.
        EXPECT_LE(used.width(), rect.width() + 0.01f);
        // Glyph locations count from the fragment's left edge.
        EXPECT_NEAR(lm.locationForGlyphAtIndex(r.location).x, 0, 0.01);
        EXPECT_NEAR(lm.locationForGlyphAtIndex(r.location).y, float(dejaVu().ascender()), 0.01);
        g = r.maxRange();
        ++count;
    }
    // If text is left over, the final proposal was refused because its band passed the bottom of
    // the circle. Twelve lines laid with text remaining would mean 13 proposals, and 13 - 1 = 12;
    // if everything fits, the two counts are equal.
    EXPECT_EQ(size_t(count), circle->proposals.size() - (laid.maxRange() < storage.length() ? 1 : 0));
    EXPECT_GT(count, 5);
}

TEST(LayoutManager, TallerLinesAreProposedAgainAtTheSameTop)
{
    TextStorage storage(QStringLiteral("small BIG small"), fontAttributes(12));
    // Characters 6 to 8 are "BIG", so the line opens in the small font and its real height shows
    // up only part of the way along.
    storage.addAttribute(FontAttributeName, QVariant::fromValue(dejaVu(30)), Range(6, 3));
    LayoutManager lm;
    lm.setTextStorage(&storage);
    auto circle = std::make_shared<CircleContainer>(400);
    circle->setLineFragmentPadding(0);
    lm.addTextContainer(circle);
    Range r;
    const Rect rect = lm.lineFragmentRectForGlyphAtIndex(0, &r);
    EXPECT_EQ(r, Range(0, storage.length()));
    // The first ask uses the height of the font the line starts with. Once the larger font is met
    // the line is asked for again with the full height, because a taller band may have a different
    // chord; that answer suffices, so no third ask follows.
    ASSERT_EQ(circle->proposals.size(), 2u);
    EXPECT_FLOAT_EQ(circle->proposals[0].minY(), 0);
    EXPECT_FLOAT_EQ(circle->proposals[1].minY(), 0);
    EXPECT_NEAR(circle->proposals[0].height(), lineHeightOf(dejaVu(12)), 0.01);
    EXPECT_NEAR(circle->proposals[1].height(), lineHeightOf(dejaVu(30)), 0.01);
    EXPECT_NEAR(rect.height(), lineHeightOf(dejaVu(30)), 0.01);
    // Every glyph of the line shares the baseline of the tallest font.
    EXPECT_NEAR(lm.locationForGlyphAtIndex(0).y, float(dejaVu(30).ascender()), 0.01);
    EXPECT_NEAR(lm.locationForGlyphAtIndex(7).y, float(dejaVu(30).ascender()), 0.01);
}

namespace {

// Grants lines shorter than asked for, always.
class StingyContainer : public TextContainer {
public:
    StingyContainer() : TextContainer(Size(300, 1000)) {}
    bool isSimpleRectangularTextContainer() const override { return false; }
    Rect lineFragmentRectForProposedRect(Rect p, LineSweepDirection, LineMovementDirection, Rect* remaining) override
    {
        if (remaining)
            *remaining = ZeroRect;
        ++asks;
        // Always less than asked for, except that it stops at 1: a request for 14 gets 9. A
        // manager that kept asking until the height was enough would never finish.
        return Rect(p.minX(), p.minY(), 300, std::max(1.0f, p.height() - 5));
    }
    int asks = 0;
};

} // namespace

TEST(LayoutManager, ReAsksAreCapped)
{
    TextStorage storage(QStringLiteral("line"), fontAttributes());
    LayoutManager lm;
    lm.setTextStorage(&storage);
    auto c = std::make_shared<StingyContainer>();
    lm.addTextContainer(c);
    Range r;
    lm.lineFragmentRectForGlyphAtIndex(0, &r);
    EXPECT_EQ(r, Range(0, 4));
    // One first ask plus the allowed repeats. After the last of them the line is laid in the room
    // it was given, so all four glyphs are still placed rather than dropped.
    EXPECT_EQ(c->asks, 1 + LayoutManager::kMaxLineReasks);
}

TEST(LayoutManager, ContainersFillInOrderAndOverflowStaysUnlaid)
{
    const QString text = QStringLiteral("one two three four five six seven eight nine ten eleven twelve");
    TextStorage storage(text, fontAttributes());
    LayoutManager lm;
    lm.setTextStorage(&storage);
    const float lh = lineHeightOf(dejaVu());
    // Two line heights plus 1: the slack absorbs float rounding, yet is far too small for a third
    // line.
    auto first = std::make_shared<TextContainer>(Size(80, lh * 2 + 1));
    auto second = std::make_shared<TextContainer>(Size(80, lh * 2 + 1));
    first->setLineFragmentPadding(0);
    second->setLineFragmentPadding(0);
    lm.addTextContainer(first);
    lm.addTextContainer(second);

    const Range a = lm.glyphRangeForTextContainer(first.get());
    const Range b = lm.glyphRangeForTextContainer(second.get());
    EXPECT_EQ(a.location, 0);
    // The second container takes up exactly where the first stopped.
    EXPECT_EQ(b.location, a.maxRange());
    EXPECT_GT(a.length, 0);
    EXPECT_GT(b.length, 0);
    // Two lines each; the second container starts again at the top.
    EXPECT_FLOAT_EQ(lm.lineFragmentRectForGlyphAtIndex(b.location).minY(), 0);
    Range effective;
    EXPECT_EQ(lm.textContainerForGlyphAtIndex(b.location, &effective), second.get());
    EXPECT_EQ(effective, b);
    EXPECT_EQ(lm.textContainerForGlyphAtIndex(0), first.get());

    // The rest fits nowhere.
    const qsizetype unlaid = b.maxRange();
    ASSERT_LT(unlaid, storage.length());
    EXPECT_EQ(lm.firstUnlaidGlyphIndex(), unlaid);
    EXPECT_EQ(lm.lineFragmentRectForGlyphAtIndex(unlaid, &effective), ZeroRect);
    // For a glyph without a place, the effective range covers the whole unlaid tail, up to the end
    // of the text.
    EXPECT_EQ(effective, Range(unlaid, storage.length() - unlaid));
    EXPECT_EQ(lm.textContainerForGlyphAtIndex(unlaid), nullptr);

    // A third container takes the overflow; removing the first refills from it.
    auto third = std::make_shared<TextContainer>(Size(80, 1000));
    // Adding a container makes room for the tail, so glyphs already reported as unlaid get a place
    // at the next query.
    lm.addTextContainer(third);
    const Range c = lm.glyphRangeForTextContainer(third.get());
    EXPECT_EQ(c, Range(unlaid, storage.length() - unlaid));
    // The container itself lives on through the test's shared pointer, but it is cut loose from
    // the manager, and `second` moves up to be the first to fill.
    lm.removeTextContainerAtIndex(0);
    EXPECT_EQ(first->layoutManager(), nullptr);
    EXPECT_EQ(lm.glyphRangeForTextContainer(second.get()).location, 0);
    // A container that does not belong to the manager answers with an empty range at 0.
    EXPECT_EQ(lm.glyphRangeForTextContainer(first.get()), Range(0, 0));
    lm.insertTextContainer(first, 0);
    // Back in its old position the container gets the same glyphs as before: the outcome depends
    // on the order and geometry of the containers, not on the changes made in between.
    EXPECT_EQ(lm.glyphRangeForTextContainer(first.get()), a);
}

// Text along a line asks for the places of a whole line at once: each must
// be what the glyph-by-glyph questions answer, for every container and for
// ranges that are not one line.
TEST(LayoutManager, PlacesOfALineAreTheOnesAskedGlyphByGlyph)
{
    const QString text = QStringLiteral("one two\tthree four\nfive six seven eight nine ten eleven twelve thirteen");
    TextStorage storage(text, fontAttributes());
    // Shifted baselines and a wider glyph: the places carry each glyph's own.
    storage.addAttribute(BaselineOffsetAttributeName, 3.0, Range(4, 3));
    // Units 20 to 23 are "ive " and units 30 to 34 below are "ven e". Both runs begin inside a
    // word, so one line can mix baselines and glyph sizes.
    storage.addAttribute(SuperscriptAttributeName, 1, Range(20, 4));
    storage.addAttribute(FontAttributeName, QVariant::fromValue(dejaVu(20)), Range(30, 5));
    LayoutManager lm;
    lm.setTextStorage(&storage);
    const float lh = lineHeightOf(dejaVu(20));
    // Sized by the larger font, so that it takes the first lines and leaves the rest to the second
    // container.
    auto first = std::make_shared<TextContainer>(Size(90, lh * 2 + 1));
    auto second = std::make_shared<TextContainer>(Size(90, 1000));
    first->setLineFragmentPadding(0);
    second->setLineFragmentPadding(0);
    lm.addTextContainer(first);
    lm.addTextContainer(second);
    // Attached to no manager; the two ways of asking have to agree about a foreign container as
    // well.
    const auto elsewhere = std::make_shared<TextContainer>(Size(90, 90));

    std::vector<Range> ranges;
    for (qsizetype g = 0; g < lm.numberOfGlyphs();) {
        Range line;
        lm.lineFragmentRectForGlyphAtIndex(g, &line);
        // An empty range would not move g forward, so the walk stops there.
        if (line.length <= 0)
            break;
        ranges.push_back(line);
        g = line.maxRange();
    }
    ASSERT_GT(ranges.size(), 3u);
    ASSERT_GT(lm.glyphRangeForTextContainer(second.get()).length, 0) << "the text reaches the second container";
    // Not one line: across two, part of one, past the end, before the start.
    ranges.push_back(Range(ranges[0].location, ranges[0].length + 2));
    ranges.push_back(Range(ranges[1].location + 1, 2));
    // Starts two glyphs before the end and asks for five, so three of the indexes lie past the
    // last glyph. The range after it covers indexes -1 and 0.
    ranges.push_back(Range(lm.numberOfGlyphs() - 2, 5));
    ranges.push_back(Range(-1, 2));

    std::vector<LayoutManager::GlyphPlace> places;
    for (TextContainer* container : {first.get(), second.get(), elsewhere.get()}) {
        for (const Range& r : ranges) {
            // The vector is reused from call to call. The size check below shows that each call
            // replaces the old content and gives an entry for every index asked for, valid or not.
            lm.placesOfGlyphs(r, container, &places);
            ASSERT_EQ(places.size(), size_t(r.length)) << r.location << "+" << r.length;
            for (qsizetype i = r.location; i < r.maxRange(); ++i) {
                // Entries are counted from the start of the range, so index -1 of Range(-1, 2) is
                // found at position 0.
                const LayoutManager::GlyphPlace& place = places[size_t(i - r.location)];
                EXPECT_EQ(place.location, lm.locationForGlyphAtIndex(i)) << "glyph " << i;
                EXPECT_EQ(place.rect, lm.rectForGlyphAtIndex(i, container)) << "glyph " << i;
            }
        }
    }
    // Each glyph of the first container has a rectangle there and none in
    // the second.
    lm.placesOfGlyphs(ranges[0], first.get(), &places);
    for (const LayoutManager::GlyphPlace& place : places)
        EXPECT_TRUE(place.rect);
    // The line lies in the first container, so asking about the second still yields one entry per
    // glyph, but without a rectangle.
    lm.placesOfGlyphs(ranges[0], second.get(), &places);
    for (const LayoutManager::GlyphPlace& place : places)
        EXPECT_FALSE(place.rect);
    // The vector still holds the previous answer here; an empty range has to clear it.
    lm.placesOfGlyphs(Range(0, 0), first.get(), &places);
    EXPECT_TRUE(places.empty());
}

TEST(LayoutManager, KernAddsToEveryAdvance)
{
    LayoutFixture plain(QStringLiteral("HHHH"));
    LayoutFixture kerned(QStringLiteral("HHHH"));
    kerned.storage.addAttribute(KernAttributeName, 5.0, Range(0, 4));
    for (qsizetype i = 1; i < 4; ++i) {
        const float a = plain.lm.locationForGlyphAtIndex(i).x;
        const float b = kerned.lm.locationForGlyphAtIndex(i).x;
        // Glyph i comes after i widened advances, so the shift adds up: 5, 10 and 15 for glyphs 1
        // to 3. The letter must have no pair kerning with itself, because setting the attribute
        // also turns pair kerning off.
        EXPECT_NEAR(b - a, 5.0f * float(i), 0.01) << i;
    }
}

TEST(LayoutManager, SuperscriptAndBaselineOffsetMoveGlyphs)
{
    LayoutFixture s(QStringLiteral("abc"));
    // This query lays the line out before the attributes change, so the later checks also show
    // that an attribute edit discards the old positions.
    const float base = s.lm.locationForGlyphAtIndex(0).y;
    s.storage.addAttribute(BaselineOffsetAttributeName, 3.0, Range(1, 1));
    s.storage.addAttribute(SuperscriptAttributeName, -1, Range(2, 1));
    // y grows downwards, so a baseline offset of +3 makes y smaller by 3, and the negative
    // superscript makes it larger.
    EXPECT_NEAR(s.lm.locationForGlyphAtIndex(1).y, s.lm.locationForGlyphAtIndex(0).y - 3, 0.01);
    EXPECT_GT(s.lm.locationForGlyphAtIndex(2).y, s.lm.locationForGlyphAtIndex(0).y);
    // The raised glyph makes room above it.
    EXPECT_NEAR(s.lm.locationForGlyphAtIndex(0).y, base + 3, 0.01);
}

TEST(LayoutManager, AlignmentPlacesTextWithinTheLine)
{
    struct Case {
        TextAlignment alignment;
        float left;    // expected x of the first glyph of the first line, -1: not checked
        bool rightEdge;
    };
    const QString text = QStringLiteral("aaa bbb ccc ddd eee fff ggg hhh");
    // Right and centred lines start at an x that depends on the widths of the words, so they are
    // checked by their right edge or their margins instead.
    const Case cases[] = {
        {LeftTextAlignment, 0, false},
        {NaturalTextAlignment, 0, false},
        {RightTextAlignment, -1, true},
        {CenterTextAlignment, -1, false},
        {JustifiedTextAlignment, 0, true},
    };
    for (const Case& c : cases) {
        LayoutFixture s(text, Size(120, 1000));
        ParagraphStyle ps;
        ps.setAlignment(c.alignment);
        s.storage.addAttribute(ParagraphStyleAttributeName, QVariant::fromValue(ps), Range(0, text.size()));
        Range line;
        s.lm.lineFragmentRectForGlyphAtIndex(0, &line);
        const Rect used = s.lm.lineFragmentUsedRectForGlyphAtIndex(0);
        const float x0 = s.lm.locationForGlyphAtIndex(0).x;
        if (c.left >= 0)
            EXPECT_NEAR(x0, c.left, 0.01) << int(c.alignment);
        if (c.rightEdge)
            EXPECT_NEAR(used.maxX(), 120, 0.05) << int(c.alignment);
        if (c.alignment == CenterTextAlignment)
            EXPECT_NEAR(used.minX(), 120 - used.maxX(), 0.05);
        if (c.alignment == JustifiedTextAlignment) {
            // The last line of the paragraph is not stretched.
            const auto lines = s.lines();
            const Range last = lines.back();
            const Rect lastUsed = s.lm.lineFragmentUsedRectForGlyphAtIndex(last.location);
            // A stretched line would reach 120, as the first one does.
            EXPECT_LT(lastUsed.maxX(), 119);
        }
    }
}

TEST(LayoutManager, LineHeightsAndSpacingFollowTheParagraphStyle)
{
    const float natural = lineHeightOf(dejaVu());
    struct Case {
        float minimum, maximum, spacing, paragraphSpacing;
        float firstHeight;   // first line fragment of "a\nb"
        // The height without spacing: line and paragraph spacing enlarge the fragment but not its
        // used part.
        float usedHeight;
    };
    // A limit of 0 means none, so the second row is not capped at zero. A maximum wins over the
    // font's natural height, as the 10 shows. "a\n" is a whole paragraph on one line, so that line
    // carries the paragraph spacing too: 30 + 2 + 6 = 38 in the last row, with 30 used.
    const Case cases[] = {
        {0, 0, 0, 0, natural, natural},
        {30, 0, 0, 0, 30, 30},
        {0, 10, 0, 0, 10, 10},
        {0, 0, 4, 0, natural + 4, natural},
        {0, 0, 0, 6, natural + 6, natural},
        {30, 0, 2, 6, 38, 30},
    };
    for (const Case& c : cases) {
        LayoutFixture s(QStringLiteral("a\nb"));
        ParagraphStyle ps;
        ps.setMinimumLineHeight(c.minimum);
        ps.setMaximumLineHeight(c.maximum);
        ps.setLineSpacing(c.spacing);
        ps.setParagraphSpacing(c.paragraphSpacing);
        s.storage.addAttribute(ParagraphStyleAttributeName, QVariant::fromValue(ps), Range(0, 3));
        const Rect first = s.lm.lineFragmentRectForGlyphAtIndex(0);
        EXPECT_NEAR(first.height(), c.firstHeight, 0.01) << c.minimum << " " << c.maximum;
        EXPECT_NEAR(s.lm.lineFragmentUsedRectForGlyphAtIndex(0).height(), c.usedHeight, 0.01);
        // Glyph 2 is the "b", since the break has index 1. It starts at the bottom of the
        // fragment, spacing included.
        EXPECT_NEAR(s.lm.lineFragmentRectForGlyphAtIndex(2).minY(), first.maxY(), 0.01);
    }
}

TEST(LayoutManager, ClustersMapAsWholes)
{
    // 0 'e', 1 combining acute, 2 'x', 3-4 a surrogate pair, 5 'y'
    LayoutFixture s(QString::fromUtf16(u"e\u0301x\U0001F600y"));
    struct Case {
        Range in;
        Range out;
    };
    // A range that touches part of a cluster grows to the whole of it: units 1 to 3 reach into
    // both the accented e and the surrogate pair, giving 0 to 4. An empty range stays empty.
    const Case cases[] = {
        {Range(1, 1), Range(0, 2)},
        {Range(0, 1), Range(0, 2)},
        {Range(2, 1), Range(2, 1)},
        {Range(4, 1), Range(3, 2)},
        {Range(1, 3), Range(0, 5)},
        {Range(5, 0), Range(5, 0)},
    };
    // The same table serves both directions because glyph and character indexes coincide.
    for (const Case& c : cases) {
        Range actual;
        EXPECT_EQ(s.lm.glyphRangeForCharacterRange(c.in, &actual), c.out) << c.in.location << "," << c.in.length;
        EXPECT_EQ(actual, c.out);
        EXPECT_EQ(s.lm.characterRangeForGlyphRange(c.in, &actual), c.out);
        EXPECT_EQ(actual, c.out);
    }
    EXPECT_EQ(s.lm.numberOfGlyphs(), 6);
    // The later units of a cluster keep an index of their own but hold NullGlyph, so the count
    // stays equal to the text length.
    EXPECT_EQ(s.lm.glyphAtIndex(1), NullGlyph);
    EXPECT_EQ(s.lm.glyphAtIndex(4), NullGlyph);
    EXPECT_NE(s.lm.glyphAtIndex(0), NullGlyph);
    // Mapping a single index does not snap to the start of the cluster, unlike mapping a range.
    EXPECT_EQ(s.lm.characterIndexForGlyphAtIndex(4), 4);
    EXPECT_EQ(s.lm.glyphIndexForCharacterAtIndex(2), 2);
    EXPECT_TRUE(s.lm.isValidGlyphIndex(5));
    EXPECT_FALSE(s.lm.isValidGlyphIndex(6));
    // A tail has no width: it sits where its cluster ends.
    EXPECT_FLOAT_EQ(s.lm.locationForGlyphAtIndex(1).x, s.lm.locationForGlyphAtIndex(2).x);
}

TEST(LayoutManager, NullCharactersAndAttachments)
{
    auto attachment = std::make_shared<TextAttachment>();
    attachment->setDisplaySize(Size(30, 40));
    MutableAttributedString text(QStringLiteral("a") + QChar(0) + QStringLiteral("b"), fontAttributes());
    AttributedString picture = attributedStringWithAttachment(attachment);
    text.insertAttributedString(picture, 3);   // "a\0b\uFFFC"
    // Puts a glyph after the attachment, so that the attachment's width can be read as the
    // distance between glyphs 3 and 4.
    text.appendAttributedString(AttributedString(QStringLiteral("c"), fontAttributes()));
    TextStorage storage(text);
    LayoutManager lm;
    lm.setTextStorage(&storage);
    auto c = std::make_shared<TextContainer>(Size(1000, 1000));
    c->setLineFragmentPadding(0);
    lm.addTextContainer(c);

    EXPECT_EQ(lm.glyphAtIndex(1), NullGlyph);
    EXPECT_EQ(lm.glyphAtIndex(3), ControlGlyph);
    // U+0000 takes no room.
    EXPECT_FLOAT_EQ(lm.locationForGlyphAtIndex(1).x, lm.locationForGlyphAtIndex(2).x);
    // The NotFound range stands for no selection. The zero-width character still gives one
    // rectangle, just an empty one.
    const auto zero = lm.rectArrayForGlyphRange(Range(1, 1), Range(Range::NotFound, 0), c.get());
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_FLOAT_EQ(zero[0].width(), 0);
    // The attachment takes its display size, and its height raises the line.
    EXPECT_NEAR(lm.locationForGlyphAtIndex(4).x - lm.locationForGlyphAtIndex(3).x, 30, 0.01);
    const Rect line = lm.lineFragmentRectForGlyphAtIndex(0);
    EXPECT_GE(line.height(), 40);
    // The attachment stands on the baseline with its full height above it. As 40 exceeds the
    // font's ascender, the baseline lies 40 below the top for the letters too.
    EXPECT_NEAR(lm.locationForGlyphAtIndex(0).y, 40, 0.01);
}

TEST(LayoutManager, EditsRelayoutLazily)
{
    LayoutFixture s(QStringLiteral("one two"), Size(1000, 1000));
    EXPECT_EQ(s.lines().size(), 1u);
    // 7 is the number of glyphs, so nothing is waiting for layout.
    EXPECT_EQ(s.lm.firstUnlaidGlyphIndex(), 7);

    // Insert: the glyphs follow the text, layout waits for the next query.
    s.storage.replaceCharactersInRange(Range(3, 0), QStringLiteral("\nthree"));
    // The glyph count is up to date at once: 7 + 6 = 13. This query and the next must come before
    // lines(), which lays the text out and would hide the pending state.
    EXPECT_EQ(s.lm.numberOfGlyphs(), 13);
    EXPECT_LT(s.lm.firstUnlaidGlyphIndex(), 13);
    const auto lines = s.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(s.lineText(lines[1]), QStringLiteral("three two"));

    // Delete.
    s.storage.deleteCharactersInRange(Range(3, 6));
    EXPECT_EQ(s.lm.numberOfGlyphs(), 7);
    EXPECT_EQ(s.lines(), std::vector<Range>{Range(0, 7)});

    // Attribute change: a bigger font makes a taller line.
    const float before = s.lm.lineFragmentRectForGlyphAtIndex(0).height();
    s.storage.addAttribute(FontAttributeName, QVariant::fromValue(dejaVu(24)), Range(4, 3));
    EXPECT_NEAR(s.lm.lineFragmentRectForGlyphAtIndex(0).height(), lineHeightOf(dejaVu(24)), 0.01);
    EXPECT_GT(s.lm.lineFragmentRectForGlyphAtIndex(0).height(), before);

    // Edits inside an editing bracket arrive once, at its end.
    s.storage.beginEditing();
    s.storage.replaceCharactersInRange(Range(0, 3), QStringLiteral("uno"));
    // Offset 7 is still the end of the text because the first replacement kept its length. The
    // edits touch both ends, and the manager has to account for both: 7 + 4 = 11.
    s.storage.replaceCharactersInRange(Range(7, 0), QStringLiteral(" dos"));
    s.storage.endEditing();
    EXPECT_EQ(s.lm.numberOfGlyphs(), 11);
    EXPECT_EQ(s.lines(), std::vector<Range>{Range(0, 11)});
}

TEST(LayoutManager, SeveralManagersOnOneStorage)
{
    TextStorage storage(QStringLiteral("shared words for two layouts"), fontAttributes());
    LayoutManager wide, narrow;
    wide.setTextStorage(&storage);
    narrow.setTextStorage(&storage);
    EXPECT_EQ(storage.layoutManagers().size(), 2);
    auto w = std::make_shared<TextContainer>(Size(1000, 1000));
    auto n = std::make_shared<TextContainer>(Size(60, 1000));
    wide.addTextContainer(w);
    narrow.addTextContainer(n);
    EXPECT_EQ(wide.glyphRangeForTextContainer(w.get()).length, storage.length());
    // The replacement has the same length, so the counts alone would not reveal a missed edit; the
    // range query on the narrow manager makes it lay out the new text.
    storage.replaceCharactersInRange(Range(0, 6), QStringLiteral("common"));
    EXPECT_EQ(wide.numberOfGlyphs(), storage.length());
    EXPECT_EQ(narrow.numberOfGlyphs(), storage.length());
    EXPECT_EQ(narrow.glyphRangeForTextContainer(n.get()).length, storage.length());

    // Replacing the storage moves both managers.
    TextStorage other(QStringLiteral("x"), fontAttributes());
    // Called on one manager only, yet it carries over all managers of the old storage.
    // setTextStorage(), by contrast, attached them one at a time above.
    wide.replaceTextStorage(&other);
    EXPECT_EQ(wide.textStorage(), &other);
    EXPECT_EQ(narrow.textStorage(), &other);
    EXPECT_TRUE(storage.layoutManagers().isEmpty());
    EXPECT_EQ(narrow.numberOfGlyphs(), 1);
}

TEST(LayoutManager, StorageGoingAwayLeavesAnEmptyLayout)
{
    LayoutManager lm;
    auto c = std::make_shared<TextContainer>();
    lm.addTextContainer(c);
    {
        // Dies at the closing brace while still attached. The manager must then report no storage
        // and no glyphs rather than keep the old pointer and counts; its container stays in place,
        // merely empty.
        TextStorage storage(QStringLiteral("temporary"), fontAttributes());
        lm.setTextStorage(&storage);
        EXPECT_EQ(lm.glyphRangeForTextContainer(c.get()).length, 9);
    }
    EXPECT_EQ(lm.textStorage(), nullptr);
    EXPECT_EQ(lm.numberOfGlyphs(), 0);
    EXPECT_EQ(lm.glyphRangeForTextContainer(c.get()), Range(0, 0));
}

TEST(LayoutManager, ContainerAnswersMayNestLayoutQueries)
{
    // The container measures text with a temporary manager on the same
    // storage, and asks its own manager, while it is being laid out.
    TextStorage storage(QStringLiteral("nested layout queries while laying out a circle of text"), fontAttributes());
    LayoutManager lm;
    lm.setTextStorage(&storage);
    auto circle = std::make_shared<CircleContainer>(240);
    int nested = 0;
    // Captures by reference, so the circle does not hold a shared pointer to itself.
    circle->onAsk = [&](Rect) {
        LayoutManager temporary;
        temporary.setTextStorage(&storage);
        auto box = std::make_shared<TextContainer>(Size(100, 999));
        temporary.addTextContainer(box);
        // A baseline above 0 shows that the temporary manager really finished a layout while the
        // outer pass was suspended.
        if (temporary.locationForGlyphAtIndex(0).y > 0)
            ++nested;
        // Asks the manager that is waiting for this very answer. It has to return with what it
        // has: a new pass would call the container again, and so on without end.
        lm.glyphRangeForTextContainer(circle.get());
        lm.locationForGlyphAtIndex(0);
        // Detaches from the storage, whose list of managers changes twice during each ask; the
        // check below finds one manager left.
        temporary.setTextStorage(nullptr);
    };
    lm.addTextContainer(circle);
    const Range laid = lm.glyphRangeForTextContainer(circle.get());
    EXPECT_GT(laid.length, 10);
    EXPECT_EQ(size_t(nested), circle->proposals.size());
    EXPECT_EQ(storage.layoutManagers().size(), 1);
    // The same layout as without the nested queries.
    TextStorage copy(static_cast<const AttributedString&>(storage));
    LayoutManager plain;
    plain.setTextStorage(&copy);
    auto plainCircle = std::make_shared<CircleContainer>(240);
    plain.addTextContainer(plainCircle);
    EXPECT_EQ(plain.glyphRangeForTextContainer(plainCircle.get()), laid);
}

TEST(LayoutManager, GeometryChangedWhileAskedForTheFirstLine)
{
    // Like a text view that sizes its container from its first line.
    TextStorage storage(QStringLiteral("words that wrap over several lines of a narrow box"), fontAttributes());
    LayoutManager lm;
    lm.setTextStorage(&storage);
    auto circle = std::make_shared<CircleContainer>(200);
    circle->onAsk = [&](Rect r) {
        // The new size is the same each time the first line is asked for with the same height: 14
        // would give 214 by 200 again and again. The geometry therefore settles after one change,
        // and the bound of 40 asks below catches a layout that keeps starting over.
        if (r.minY() == 0)
            circle->setContainerSize(Size(200 + r.height(), 200));
    };
    lm.addTextContainer(circle);
    const Range laid = lm.glyphRangeForTextContainer(circle.get());
    EXPECT_GT(laid.length, 0);
    EXPECT_LT(circle->proposals.size(), 40u);
}

TEST(LayoutManager, RectanglesForRangesAndTheCaret)
{
    LayoutFixture s(QStringLiteral("first line\nsecond"), Size(1000, 1000));
    const float lh = lineHeightOf(dejaVu());
    const Range none(Range::NotFound, 0);
    // Units 6 to 13 are "line", the break and "sec", so the range needs a rectangle on each line.
    const auto two = s.lm.rectArrayForCharacterRange(Range(6, 8), none, s.container.get());
    ASSERT_EQ(two.size(), 2u);
    // Glyph locations count from the fragment's left edge. The fragment starts at x = 0 here, so
    // they can be compared with container coordinates directly.
    EXPECT_NEAR(two[0].minX(), s.lm.locationForGlyphAtIndex(6).x, 0.01);
    EXPECT_NEAR(two[0].height(), lh, 0.01);
    EXPECT_NEAR(two[1].minY(), lh, 0.01);
    // Glyph 14 is the first one past the range, so its left edge is where the second rectangle
    // ends.
    EXPECT_NEAR(two[1].maxX(), s.lm.locationForGlyphAtIndex(14).x, 0.01);
    // Within a selection that goes on, the first line runs to its end.
    const auto selected = s.lm.rectArrayForCharacterRange(Range(6, 8), Range(6, 8), s.container.get());
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_NEAR(selected[0].maxX(), 1000, 0.01);

    // An empty range gives the caret: no width, the line's height.
    const auto caret = s.lm.rectArrayForCharacterRange(Range(3, 0), none, s.container.get());
    ASSERT_EQ(caret.size(), 1u);
    EXPECT_FLOAT_EQ(caret[0].width(), 0);
    EXPECT_NEAR(caret[0].minX(), s.lm.locationForGlyphAtIndex(3).x, 0.01);
    EXPECT_NEAR(caret[0].height(), lh, 0.01);
    // At the end of the text: after the last glyph.
    const auto end = s.lm.rectArrayForCharacterRange(Range(17, 0), none, s.container.get());
    ASSERT_EQ(end.size(), 1u);
    EXPECT_NEAR(end[0].minY(), lh, 0.01);
    EXPECT_GT(end[0].minX(), s.lm.locationForGlyphAtIndex(16).x);
    // After a final break: on the extra line.
    LayoutFixture t(QStringLiteral("ab\n"), Size(1000, 1000), 5);
    // Index 3 is past the break. The caret goes to the extra line, one line height down, and its x
    // of 5 is the container's padding.
    const auto extra = t.lm.rectArrayForCharacterRange(Range(3, 0), none, t.container.get());
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_NEAR(extra[0].minY(), lh, 0.01);
    EXPECT_NEAR(extra[0].minX(), 5, 0.01);

    const Rect bounds = s.lm.boundingRectForGlyphRange(Range(0, 17), s.container.get());
    EXPECT_NEAR(bounds.height(), 2 * lh, 0.01);
    const Rect used = s.lm.usedRectForTextContainer(s.container.get());
    EXPECT_NEAR(used.height(), 2 * lh, 0.01);
    // The first line is the longer one, so the end of its text sets the used width.
    EXPECT_NEAR(used.width(), two[0].maxX(), 0.5);
}

namespace {

// Overrides the hook; every point query must come through it.
class CountingManager : public LayoutManager {
public:
    using LayoutManager::glyphIndexForPoint;
    float fractionOfDistanceThroughGlyphForPoint(Point p, TextContainer* c, float* fraction) override
    {
        ++calls;
        // Counts and then leaves the answer to the base class, so results are the same as without
        // the override.
        return LayoutManager::fractionOfDistanceThroughGlyphForPoint(p, c, fraction);
    }
    int calls = 0;
};

} // namespace

TEST(LayoutManager, PointsFindGlyphs)
{
    TextStorage storage(QStringLiteral("abcd\nefgh"), fontAttributes());
    CountingManager lm;
    lm.setTextStorage(&storage);
    auto c = std::make_shared<TextContainer>(Size(1000, 1000));
    lm.addTextContainer(c);
    const float lh = lineHeightOf(dejaVu());
    const Point b = lm.locationForGlyphAtIndex(1);
    // Measured as the distance to the next glyph, so the fractions below are taken of the width b
    // really occupies in the line.
    const float bWidth = lm.locationForGlyphAtIndex(2).x - b.x;
    const Rect line = lm.lineFragmentRectForGlyphAtIndex(0);

    struct Case {
        Point p;
        qsizetype glyph;
        float fraction;   // -1: not checked
    };
    // Glyphs 0 to 3 are "abcd", 4 is the break and 5 to 8 are "efgh". Points outside the text go
    // to the nearest line and the nearest end of it. In the second-line case the extra 1 keeps the
    // point within f even if e is slightly wider than a.
    const Case cases[] = {
        {Point(line.minX() + b.x + bWidth * 0.25f, lh / 2), 1, 0.25f},
        {Point(line.minX() + b.x + bWidth * 0.75f, lh / 2), 1, 0.75f},
        {Point(-20, lh / 2), 0, 0},          // left of the line
        {Point(900, lh / 2), 3, 1},          // right of the line: its last glyph, not the break
        {Point(line.minX() + b.x + 1, lh * 1.5f), 6, -1},   // second line
        {Point(1, lh * 10), 5, -1},          // below the text: the last line
    };
    for (const Case& k : cases) {
        // Lies outside the range of possible fractions, so a call that fails to write its result
        // is noticed where the fraction is checked.
        float fraction = -5;
        EXPECT_EQ(lm.glyphIndexForPoint(k.p, c.get(), &fraction), k.glyph) << k.p.x << "," << k.p.y;
        if (k.fraction >= 0)
            EXPECT_NEAR(fraction, k.fraction, 0.01);
        EXPECT_EQ(lm.glyphIndexForPoint(k.p, c.get()), k.glyph);
    }
    // Two calls for each of the six cases make 12, so the overload without a fraction goes through
    // the hook as well.
    EXPECT_EQ(lm.calls, 2 * int(std::size(cases)));
}

TEST(LayoutManager, TemporaryAttributesMoveWithEdits)
{
    LayoutFixture s(QStringLiteral("0123456789"));
    const Attributes red{{ForegroundColorAttributeName, QVariant::fromValue(Color::redColor())}};
    s.lm.addTemporaryAttributes(red, Range(2, 3));
    Range effective;
    EXPECT_EQ(s.lm.temporaryAttributesAtCharacterIndex(3, &effective), red);
    EXPECT_EQ(effective, Range(2, 3));
    EXPECT_TRUE(s.lm.temporaryAttributesAtCharacterIndex(5).isEmpty());

    // Two characters inserted before the run move it from 2 to 4 without changing its length.
    s.storage.replaceCharactersInRange(Range(0, 0), QStringLiteral("ab"));
    s.lm.temporaryAttributesAtCharacterIndex(5, &effective);
    EXPECT_EQ(effective, Range(4, 3));
    // Deletes the first character of the run: its start stays at 4 and its length drops from 3 to
    // 2.
    s.storage.deleteCharactersInRange(Range(4, 1));
    s.lm.temporaryAttributesAtCharacterIndex(4, &effective);
    EXPECT_EQ(effective, Range(4, 2));

    // Covers characters 0 to 4, so it overlaps the red run at character 4 alone. There the new
    // attribute joins the old one instead of replacing it.
    s.lm.addTemporaryAttribute(BackgroundColorAttributeName, QVariant::fromValue(Color::blueColor()), Range(0, 5));
    EXPECT_EQ(s.lm.temporaryAttributesAtCharacterIndex(4).size(), 2);
    s.lm.removeTemporaryAttribute(ForegroundColorAttributeName, Range(0, s.storage.length()));
    EXPECT_EQ(s.lm.temporaryAttributesAtCharacterIndex(4).size(), 1);
    // Setting replaces whatever is there, so an empty set clears the range.
    s.lm.setTemporaryAttributes(Attributes(), Range(0, s.storage.length()));
    EXPECT_TRUE(s.lm.temporaryAttributesAtCharacterIndex(4).isEmpty());
    // The text has 11 characters by now; an index past its end answers with no attributes.
    EXPECT_TRUE(s.lm.temporaryAttributesAtCharacterIndex(99).isEmpty());
}

TEST(LayoutManager, KerningPairsTightenUnlessTheKernAttributeTurnsThemOff)
{
    LayoutFixture kerned(QStringLiteral("AVA"));
    LayoutFixture plain(QStringLiteral("AVA"));
    // A kern of 0 differs from having no kern attribute: the explicit value switches off the
    // font's pair kerning, so V starts exactly one advance of A along.
    plain.storage.addAttribute(KernAttributeName, 0.0, Range(0, 3));
    const float a = float(dejaVu().advancementForGlyph(dejaVu().glyphForCharacter(U'A')).width);
    EXPECT_NEAR(plain.lm.locationForGlyphAtIndex(1).x, a, 0.01);
    // The 0.2 margin makes sure that the pair is really pulled together and that rounding alone
    // cannot pass.
    EXPECT_LT(kerned.lm.locationForGlyphAtIndex(1).x, a - 0.2f);
}

TEST(LayoutManager, LigaturesCanBeTurnedOff)
{
    // With ligatures the pair draws as one glyph from its first unit; without
    // them each character keeps a glyph of its own, as glyph-by-glyph
    // drawing along a path needs.
    LayoutFixture joined(QStringLiteral("fi"));
    LayoutFixture apart(QStringLiteral("fi"));
    apart.storage.addAttribute(LigatureAttributeName, 0, Range(0, 2));
    EXPECT_NE(joined.lm.glyphAtIndex(0), NullGlyph);
    // The second character keeps its index but has nothing to draw, like the later units of a
    // cluster.
    EXPECT_EQ(joined.lm.glyphAtIndex(1), NullGlyph);
    EXPECT_NE(apart.lm.glyphAtIndex(0), NullGlyph);
    EXPECT_EQ(apart.lm.glyphAtIndex(1), dejaVu().glyphForCharacter(U'i'));
    EXPECT_GT(apart.lm.locationForGlyphAtIndex(1).x, 0);
}

TEST(LayoutManager, ExplicitInvalidationWidensToParagraphs)
{
    LayoutFixture s(QStringLiteral("first paragraph\nsecond one\nthird"));
    const auto before = s.lines();
    ASSERT_EQ(before.size(), 3u);
    Range actual;
    s.lm.invalidateGlyphsForCharacterRange(Range(18, 2), 0, &actual);
    // The changed paragraph is generated again.
    EXPECT_EQ(actual, Range(16, 11));
    EXPECT_EQ(s.lm.firstUnlaidGlyphIndex(), 16);   // from the line before the change
    // Falls behind the part that is already waiting for layout; the next lines() call has to make
    // up for both and arrive at the same lines as before.
    s.lm.invalidateLayoutForCharacterRange(Range(30, 1), &actual);
    EXPECT_EQ(s.lines(), before);
    s.lm.invalidateLayoutForCharacterRange(Range(28, 1), &actual);
    // The last paragraph is "third", units 27 to 31, with no break to include.
    EXPECT_EQ(actual, Range(27, 5));
    // A new break splits a paragraph: the part after it is generated again too.
    s.storage.replaceCharactersInRange(Range(22, 0), QStringLiteral("\n"));
    EXPECT_EQ(s.lines().size(), 4u);
    s.storage.deleteCharactersInRange(Range(22, 1));
    EXPECT_EQ(s.lines(), before);
}

TEST(LayoutManager, ChangesMadeWhileAContainerAnswersAreSafe)
{
    // The text changes, and a container goes, from inside a container's
    // answer: the pass in progress stops and layout resumes on what is left.
    TextStorage storage(QStringLiteral("some words that need a few lines in a circle"), fontAttributes());
    LayoutManager lm;
    lm.setTextStorage(&storage);
    auto circle = std::make_shared<CircleContainer>(160);
    auto spare = std::make_shared<TextContainer>(Size(1000, 1000));
    int asks = 0;
    circle->onAsk = [&](Rect) {
        ++asks;
        // The exact comparison makes the edit happen once. An edit on every ask would invalidate
        // each pass in turn. The five units go in at the very start, so the line already laid is
        // out of date.
        if (asks == 2)
            storage.replaceCharactersInRange(Range(0, 0), QStringLiteral("more "));
        // The size check makes sure that index 1, the spare container, exists when it is removed.
        if (asks == 4 && lm.textContainers().size() == 2)
            lm.removeTextContainerAtIndex(1);
    };
    lm.addTextContainer(circle);
    lm.addTextContainer(spare);
    const Range laid = lm.glyphRangeForTextContainer(circle.get());
    EXPECT_EQ(lm.numberOfGlyphs(), storage.length());
    EXPECT_EQ(laid.location, 0);
    EXPECT_GT(laid.length, 5);
    EXPECT_EQ(lm.textContainers().size(), 1u);
    EXPECT_EQ(spare->layoutManager(), nullptr);
    // Every laid glyph belongs to the circle, line after line.
    qsizetype g = 0;
    while (g < laid.maxRange()) {
        Range r;
        lm.lineFragmentRectForGlyphAtIndex(g, &r);
        // Each line has to start exactly where the previous one ended, so nothing from the pass
        // that was cut short may remain.
        ASSERT_EQ(r.location, g);
        g = r.maxRange();
    }
}

TEST(LayoutManager, TabsAdvanceToTheNextStop)
{
    LayoutFixture s(QStringLiteral("a\tb\t\tc"));
    EXPECT_EQ(s.lm.glyphAtIndex(1), ControlGlyph);
    // The stops lie 28 apart here: b follows one tab and lands on 28, the next two tabs lead on to
    // 56 and 84, and c starts there. A tab therefore advances to the next stop and not by a fixed
    // width.
    EXPECT_NEAR(s.lm.locationForGlyphAtIndex(2).x, 28, 0.01);
    EXPECT_NEAR(s.lm.locationForGlyphAtIndex(5).x, 84, 0.01);
    const auto tab = s.lm.rectArrayForGlyphRange(Range(1, 1), Range(Range::NotFound, 0), s.container.get());
    ASSERT_EQ(tab.size(), 1u);
    // The tab's rectangle fills the gap after the a, up to the stop where b begins.
    EXPECT_NEAR(tab[0].maxX(), 28, 0.01);
}
