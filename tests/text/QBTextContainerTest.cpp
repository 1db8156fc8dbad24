#include "text/QBTextContainer.h"

#include "kit/textsystem/Font.h"
#include "kit/textsystem/LayoutManager.h"
#include "kit/textsystem/TextStorage.h"
#include "text/QBTextLineSource.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using kit::Rect;

namespace {

// A view stand-in whose line widths come from a function of (y, h).
class FakeLines : public QBTextLineSource {
public:
    std::function<float(float, float)> width = [](float, float) { return 100.0f; };
    float format = 1000.0f;
    bool circular = false;
    // Given out with the stored line, and kept apart from the height in the request, so a test can
    // tell which of the two an answer was built from.
    float storedHeight = 20.0f;

    float formatHeight() override { return format; }
    float lineWidthForLineAtY(float y, float h) override
    {
        // Reaching the format height counts as no room: with format 30, a line at y 20 of height
        // 14 ends at 34 and gets width 0.
        if (y + h >= format)
            return 0;
        return width(y, h);
    }
    float storedLineWidthForLineAtY(float, float* h) override
    {
        // The height is optional for the caller, so it is written only when there is somewhere to
        // put it.
        if (h)
            *h = storedHeight;
        return 100.0f;
    }
    bool isCircularTextView() const override { return circular; }
    qsizetype characterLocationAtPointOrNot(kit::Point, float* d) override
    {
        if (d)
            *d = 0;
        return QBNoCharacterLocation;
    }
    const kit::Event* currentEventForHitTesting() const override { return nullptr; }
    kit::Point localPointOfEvent(const kit::Event&) override { return {}; }
};

// The layout manager and the container are given the addresses of storage and lines, which live
// inside this object, so use them only while the Rig exists.
struct Rig {
    kit::TextStorage storage;
    std::shared_ptr<kit::LayoutManager> lm = std::make_shared<kit::LayoutManager>();
    std::shared_ptr<QBTextContainer> container = std::make_shared<QBTextContainer>(kit::Size(1000, 40000));
    FakeLines lines;

    explicit Rig(const QString& text = QStringLiteral("x"))
        : storage(text, {{kit::FontAttributeName,
                          QVariant::fromValue(kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 12))}})
    {
        lm->setTextStorage(&storage);
        lm->addTextContainer(container);
        container->setLineSource(&lines);
    }
    Rect ask(float y, float h)
    {
        return container->lineFragmentRectForProposedRect(Rect(0, y, 1000, h), kit::LineSweepDirection::Right,
                                                           kit::LineMovementDirection::MovesDown, nullptr);
    }
};

} // namespace

TEST(QBTextContainerTest, StartsWithAHistoryThatNeverRepeats)
{
    QBTextContainer c;
    EXPECT_FALSE(c.isSimpleRectangularTextContainer());
    EXPECT_TRUE(c.doEnd());
    for (int i = 0; i < QBTextContainer::kHistorySize; ++i)
        EXPECT_FALSE(c.repeatingHistory(i));
    EXPECT_EQ(c.description().count(QLatin1Char('\n')), 6);
    // The first two slots start with ys 0 and 1, their own indexes, so unused slots do not look
    // like repeated requests for one line.
    EXPECT_TRUE(c.description().startsWith(QStringLiteral("0 0.000000 0.000000\n1 1.000000")));
}

TEST(QBTextContainerTest, WidthComesFromTheLinePathLessTheProposedX)
{
    Rig s;
    s.lines.width = [](float y, float h) { return 200.0f - y - h; };
    const Rect r = s.container->lineFragmentRectForProposedRect(
        Rect(5, 10, 1000, 14), kit::LineSweepDirection::Right, kit::LineMovementDirection::MovesDown, nullptr);
    EXPECT_FLOAT_EQ(r.size.width, 200 - 10 - 14 - 5);
    EXPECT_FLOAT_EQ(r.origin.y, 10);
    EXPECT_FLOAT_EQ(r.size.height, 14);
    EXPECT_EQ(s.container->guardDepth(), 0);
}

TEST(QBTextContainerTest, ALineWithoutRoomBecomesAWideInvisibleLine)
{
    Rig s;
    s.lines.format = 30;
    const Rect r = s.ask(20, 14); // 20 + 14 passes the format height
    EXPECT_FLOAT_EQ(r.size.width, QBTextContainer::kNoRoomLineWidth);
    EXPECT_FLOAT_EQ(r.size.height, 14);
}

TEST(QBTextContainerTest, OscillationSettlesOnTheNarrowerWidth)
{
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> lines; // (height, width) of each request at y 40
        float lastWidth;
    };
    const std::vector<Case> cases = {
        // every second entry agrees: nothing to settle
        {"strict alternation", {{12, 120}, {14, 100}, {12, 120}, {14, 100}, {12, 120}, {14, 100}}, 100},
        {"strict alternation ending wide", {{14, 100}, {12, 120}, {14, 100}, {12, 120}, {14, 100}, {12, 120}}, 120},
        // entries 0, 2, 4 disagree: the smallest positive of them wins
        {"uneven alternation", {{14, 100}, {14, 100}, {12, 120}, {14, 100}, {14, 100}, {12, 120}}, 100},
        // three heights are not an oscillation
        {"three heights", {{14, 100}, {13, 90}, {12, 120}, {14, 100}, {14, 100}, {12, 120}}, 120},
    };
    // A new Rig for each case keeps the requests of one case out of the history of the next.
    for (const Case& c : cases) {
        Rig s;
        Rect r;
        for (auto [h, w] : c.lines) {
            // A copy, because a lambda cannot portably capture a structured binding.
            const float width = w;
            s.lines.width = [width](float, float) { return width; };
            r = s.ask(40, h);
        }
        EXPECT_FLOAT_EQ(r.size.width, c.lastWidth) << c.name;
    }
}

TEST(QBTextContainerTest, LinesAtDifferentYsAreNotAnOscillation)
{
    Rig s;
    Rect r;
    // The same widths and heights as "uneven alternation" above, but at ys 0, 14, 28 and so on, so
    // the last 120 must come through unchanged.
    const float widths[] = {100, 100, 120, 100, 100, 120};
    for (int i = 0; i < 6; ++i) {
        const float w = widths[i];
        s.lines.width = [w](float, float) { return w; };
        r = s.ask(float(i * 14), i % 3 == 2 ? 12 : 14);
    }
    EXPECT_FLOAT_EQ(r.size.width, 120);
}

TEST(QBTextContainerTest, NestedRequestsOfACircularViewGetThePlainAnswer)
{
    for (bool circular : {false, true}) {
        Rig s;
        s.lines.circular = circular;
        s.lines.storedHeight = 17;
        Rect nested;
        int historyInside = -1;
        bool once = true;
        s.lines.width = [&](float y, float h) {
            // The flag lets the callback ask again just once; without it the nested request would
            // call back without end.
            if (once) {
                once = false;
                historyInside = s.container->historyIndex();
                nested = s.ask(y, h);
            }
            return 150.0f;
        };
        const Rect outer = s.ask(0, 14);
        EXPECT_FLOAT_EQ(outer.size.width, 150) << circular;
        if (circular) {
            // the plain answer takes the stored line's height
            EXPECT_FLOAT_EQ(nested.size.height, 17);
            EXPECT_EQ(s.container->historyIndex(), 1); // only the outer call recorded
        } else {
            EXPECT_FLOAT_EQ(nested.size.height, 14);
            EXPECT_EQ(s.container->historyIndex(), 2);
        }
        // The index is still 0 while the width is being worked out, so a request is recorded only
        // after its width is known.
        EXPECT_EQ(historyInside, 0);
        EXPECT_EQ(s.container->guardDepth(), 0);
    }
}

TEST(QBTextContainerTest, SaveAndRestoreOnlyKeepTheOutermostCopy)
{
    Rig s;
    s.container->saveHistory();
    s.ask(0, 14);
    s.container->saveHistory();
    s.ask(14, 14);
    s.container->restoreHistory();
    // Two saves were made, so the first restore only closes the inner one, and both requests stay
    // recorded.
    EXPECT_EQ(s.container->historyIndex(), 2); // inner restore changes nothing
    s.container->restoreHistory();
    EXPECT_EQ(s.container->historyIndex(), 0);
    // The ys are back to their starting values 0 and 1, so the slots themselves were restored and
    // not just the index.
    EXPECT_FLOAT_EQ(s.container->history()[0].yy, 0);
    EXPECT_FLOAT_EQ(s.container->history()[1].yy, 1);
}

TEST(QBTextContainerTest, DrawnRangeEndsAtTheFirstLinePastTheFormatHeight)
{
    // "aaaa " words of about 35 points each on 100-point lines: two per line
    const QString text = QStringLiteral("aaaa bbbb cccc dddd eeee ffff");
    {
        Rig s(text);
        const kit::Range all = s.container->drawnRange();
        EXPECT_EQ(all, kit::Range(0, text.size()));
    }
    {
        Rig s(text);
        kit::Range second;
        s.lm->lineFragmentRectForGlyphAtIndex(0, &second);
        const Rect first = s.lm->lineFragmentRectForGlyphAtIndex(0);
        // room for two lines only
        s.lines.format = first.size.height * 2.5f;
        // The lines were already laid out with the old format height, so the layout manager has to
        // be told before they are asked for again.
        s.lm->textContainerChangedGeometry(s.container.get());
        kit::Range l1, l2, l3;
        s.lm->lineFragmentRectForGlyphAtIndex(0, &l1);
        s.lm->lineFragmentRectForGlyphAtIndex(l1.maxRange(), &l2);
        s.lm->lineFragmentRectForGlyphAtIndex(l2.maxRange(), &l3);
        // The third line still holds glyphs although it has no room, so the drawn range must stop
        // before it and not at the end of the layout.
        ASSERT_GT(l3.length, 0);
        const int before = s.container->historyIndex();
        EXPECT_EQ(s.container->drawnRange(), kit::Range(0, l3.location));
        EXPECT_EQ(s.container->historyIndex(), before);
    }
}

TEST(QBTextContainerTest, WithoutTextStorageEverythingIsPlain)
{
    auto c = std::make_shared<QBTextContainer>();
    EXPECT_EQ(c->findEnd(), 0);
    EXPECT_EQ(c->drawnRange(), kit::Range(0, 0));
    const Rect r = c->lineFragmentRectForProposedRect(Rect(0, 0, 50, 10), kit::LineSweepDirection::Right,
                                                      kit::LineMovementDirection::MovesDown, nullptr);
    EXPECT_FLOAT_EQ(r.size.width, 50);
}
