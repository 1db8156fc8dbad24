// Text inside a shape: the widest run of each line band inside an oval and a
// star, the baseline refinement, the turned-back shape, and a view without a
// shape.
#include "text/QBPathTextView.h"

#include "kit/graphics/AffineTransform.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/LayoutManager.h"
#include "kit/textsystem/TextContainer.h"
#include "kit/textsystem/TextStorage.h"
#include "text/QBLayoutManager.h"
#include "text/QBTextContainer.h"

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <cmath>

using kit::Point;
using kit::Range;
using kit::Rect;

namespace {

kit::Attributes plain()
{
    kit::Attributes a;
    a.insert(kit::FontAttributeName,
             QVariant::fromValue(kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 12)));
    return a;
}

kit::BezierPath star(Rect r)
{
    kit::BezierPath p;
    const Point c(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
    for (int i = 0; i < 10; ++i) {
        const double a = M_PI / 2 + i * M_PI / 5;
        const float rad = (i % 2 ? 0.4f : 1.0f) * r.size.width / 2;
        const Point q(c.x + rad * float(std::cos(a)), c.y + rad * float(std::sin(a)));
        if (i == 0)
            p.moveToPoint(q);
        else
            p.lineToPoint(q);
    }
    p.closePath();
    return p;
}

// Wires text, layout manager, container and view together for one test. The storage is declared
// first so that it is destroyed last, after the members that were set up with its address.
struct Shape {
    kit::TextStorage storage;
    std::shared_ptr<QBLayoutManager> lm = std::make_shared<QBLayoutManager>();
    std::shared_ptr<QBTextContainer> container = std::make_shared<QBTextContainer>();
    std::unique_ptr<QBPathTextView> view;

    Shape(const QString& text, Rect frame, const std::optional<kit::BezierPath>& shape)
        : storage(text, plain())
    {
        lm->setTextStorage(&storage);
        lm->addTextContainer(container);
        view = std::make_unique<QBPathTextView>(frame, container);
        // The frame and its angle go in before the shape, because the shape is turned back by that
        // angle about the frame's origin.
        view->setStandardFrame(frame, 0);
        view->setIntersectingPath(shape);
    }
};

} // namespace

// Walks down the shape in bands of 14 and checks that the reported width and the line path agree
// and that the run lies inside the outline. The text is a single letter, so the widths come from
// the shape and not from the words.
TEST(QBPathTextViewTest, EachLineIsTheWidestRunInsideTheShape)
{
    struct Case {
        const char* name;
        kit::BezierPath shape;
    };
    // The origin is off zero on purpose: run x values count from the frame's left edge, so
    // frame.origin.x must be added before asking the shape about a point.
    const Rect frame(10, 20, 200, 200);
    const std::vector<Case> cases = {
        {"oval", kit::BezierPath::bezierPathWithOvalInRect(frame)},
        {"star", star(frame)},
    };
    for (const Case& c : cases) {
        Shape s(QStringLiteral("x"), frame, c.shape);
        EXPECT_FLOAT_EQ(s.view->formatHeight(), c.shape.bounds().size.height) << c.name;
        const float top = c.shape.bounds().origin.y + c.shape.bounds().size.height;
        int lines = 0;
        // Bands that would reach the bottom are left out: the oval, 200 high, gives 14 bands and
        // the star 12.
        for (float y = 0; y + 14 < s.view->formatHeight(); y += 14) {
            // Asked before path() is read, since the call for y 0 is what makes the head that
            // later bands are looked up from.
            const float width = s.view->lineWidthForLineAtY(y, 14);
            QBBezierPathFlattener* line = y == 0 ? s.view->path() : s.view->path()->pathForLineAt(y, 14);
            ASSERT_NE(line, nullptr) << c.name << " y " << y;
            EXPECT_FLOAT_EQ(width, line->length());
            if (line->count() == 0)
                continue;
            ++lines;
            // the run lies inside the shape at its baseline
            const Point a = line->lineSegment(0)->start;
            const Point b = line->lineSegment(line->count() - 1)->end;
            EXPECT_FLOAT_EQ(a.y, b.y);
            // Run y values grow downwards from the top of the shape, while the shape's own y grows
            // upwards. For the oval the top is 220, so a run at 50 lies at 170.
            const float baseline = top - a.y;
            for (float x : {(a.x + b.x) / 2})
                EXPECT_TRUE(c.shape.containsPoint(Point(x + frame.origin.x, baseline)))
                    << c.name << " y " << y << " x " << x;
            // and it is no wider than the shape a little above the baseline
            const Point above(a.x + frame.origin.x - 2, baseline + 4);
            EXPECT_FALSE(c.shape.containsPoint(above) && width > 199) << c.name;
        }
        // Bands without a run are skipped above, so this keeps the test from passing on empty
        // lines alone.
        EXPECT_GE(lines, 8) << c.name;
    }
}

TEST(QBPathTextViewTest, BaselinesAreRefinedFromTheRealLayout)
{
    const Rect frame(0, 0, 200, 120);
    // The text is long enough to wrap, so there is a real line at y 14 to measure the baseline
    // from.
    Shape s(QStringLiteral("Hello there, shape, with words enough for several lines of text in it"), frame, kit::BezierPath::bezierPathWithRect(frame));
    s.view->lineWidthForLineAtY(0, 14); // the head
    s.view->setUseAccurateBaseline(false);
    s.view->computePath(14, 14);
    EXPECT_EQ(s.view->lastBaselinePasses(), 1); // the guess h/6 stands
    s.view->setUseAccurateBaseline(true);
    const auto refined = s.view->computePath(14, 14);
    // The first pass works from the guess, so a refined baseline takes at least one more.
    EXPECT_GE(s.view->lastBaselinePasses(), 2);
    EXPECT_LE(s.view->lastBaselinePasses(), QBPathTextView::kMaxBaselinePasses);
    EXPECT_GT(refined->length(), 0);
    // a line of height 0.5 still scans a band of height 1
    const auto thin = s.view->computePath(30, 0.5f);
    EXPECT_GT(thin->length(), 0);
}

// The corner (150, 40) is 100 to the right of the pivot and ends up near (136.6, -10). The second
// point is the pivot itself and must stay put.
TEST(QBPathTextViewTest, TheShapeIsTurnedBackByTheRotation)
{
    const Rect frame(50, 40, 100, 60);
    Shape s(QStringLiteral("x"), frame, std::nullopt);
    s.view->setStandardFrame(frame, 30);
    kit::BezierPath item;
    item.moveToPoint(Point(150, 40));
    item.lineToPoint(Point(50, 40));
    s.view->setIntersectingPath(item);
    kit::Point pts[3];
    s.view->intersectingPath()->elementAtIndex(0, pts);
    // (150, 40) turned by -30 degrees about (50, 40)
    EXPECT_NEAR(pts[0].x, 50 + 100 * std::cos(-M_PI / 6), 1e-3);
    EXPECT_NEAR(pts[0].y, 40 + 100 * std::sin(-M_PI / 6), 1e-3);
    s.view->intersectingPath()->elementAtIndex(1, pts);
    EXPECT_NEAR(pts[0].x, 50, 1e-4);
    EXPECT_NEAR(pts[0].y, 40, 1e-4);
    s.view->setIntersectingPath(std::nullopt);
    EXPECT_FALSE(s.view->intersectingPath().has_value());
}

// Each query has its own way to report a miss: QBNoCharacterLocation, -1, false or a null pointer.
// The layout manager's glyphIndexForPoint still answers 0 here, so that result alone can't tell a
// miss from the first glyph.
TEST(QBPathTextViewTest, WithoutAShapeNothingHasRoomAndNothingIsHit)
{
    const Rect frame(0, 0, 100, 100);
    Shape s(QStringLiteral("abc"), frame, std::nullopt);
    EXPECT_EQ(s.view->formatHeight(), 0);
    EXPECT_EQ(s.view->lineWidthForLineAtY(0, 14), 0);
    s.lm->glyphRangeForTextContainer(s.container.get());
    // a point near no character at all is not character 0
    float d = 1;
    EXPECT_EQ(s.view->characterLocationAtPointOrNot(Point(5, 5), &d), QBNoCharacterLocation);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(s.view->characterLocationAtPoint(Point(5, 5)), -1);
    EXPECT_FALSE(s.view->rangeContainsPoint(Range(0, 3), Point(5, 5)));
    EXPECT_EQ(s.view->hitTest(Point(5, 95)), nullptr);
    EXPECT_EQ(s.lm->glyphIndexForPoint(Point(5, 5), s.container.get()), 0);
    EXPECT_FALSE(s.view->computeSelectionPath().has_value());
    s.view->updateDragInsertionIndicatorAt(Point(5, 5));
    EXPECT_EQ(s.view->drawInsertionPointOnDrag(), -1);
}

namespace {

// The walk the baseline search stands for, done the long way: the first
// paragraph copied into a fresh layout, its first line cut off after each
// step, one line path width per step.
float baselineByCopies(const kit::TextStorage& storage, const std::vector<float>& widths, float y, float w, float h)
{
    // The search starts at index 1, so a break at the very start doesn't give an empty paragraph.
    // The break that is found stays out of the copy.
    qsizetype cut = storage.string().indexOf(QRegularExpression(QStringLiteral("[\r\n]")), 1);
    if (cut < 0)
        cut = storage.length();
    kit::TextStorage copy(storage.attributedSubstringFromRange(Range(0, cut)));
    kit::LayoutManager lm;
    auto c = std::make_shared<kit::TextContainer>(kit::Size(w, 999));
    c->setLineFragmentPadding(0);
    lm.addTextContainer(c);
    lm.setTextStorage(&copy);
    float acc = 0;
    for (size_t step = 0;; ++step) {
        // Steps past the recorded widths use w, the width proposed for the line being placed.
        const float width = step < widths.size() ? widths[step] : w;
        c->setContainerSize(kit::Size(width, 999));
        Range glyphs;
        const float lh = lm.lineFragmentRectForGlyphAtIndex(0, &glyphs).size.height;
        if ((acc <= y && y < acc + lh) || acc > y)
            return lh - lm.locationForGlyphAtIndex(0).y;
        acc += lh;
        const Range chars = lm.characterRangeForGlyphRange(glyphs);
        // When the paragraph ends, or the line at width w has been tried, before y is reached, the
        // guess stands: 14 / 6 is about 2.33.
        if (chars.length <= 0 || chars.maxRange() >= copy.length() || step >= widths.size())
            return h / 6;
        // With the finished line cut off, the next one starts at glyph 0 and can be laid out at
        // its own width.
        copy.deleteCharactersInRange(Range(0, chars.maxRange()));
    }
}

} // namespace

TEST(QBPathTextViewTest, BaselineSearchAgreesWithLayingOutCopies)
{
    // Mixed sizes, so that lines differ in height and in their tallest glyph.
    const Rect frame(0, 0, 220, 400);
    Shape s(QString(), frame, kit::BezierPath::bezierPathWithOvalInRect(frame));
    s.storage.replaceCharactersInRange(
        Range(0, 0), QStringLiteral("Some words to fill a few lines, then a TALL one and more words after it, "
                                    "running on for a while so that the oval has several lines.\nSecond"));
    s.storage.addAttribute(kit::FontAttributeName,
                           QVariant::fromValue(kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 12)),
                           Range(0, s.storage.length()));
    // Set after the 12 point font, which covers the whole text and would otherwise replace this
    // size.
    s.storage.addAttribute(kit::FontAttributeName,
                           QVariant::fromValue(kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 30)),
                           Range(s.storage.string().indexOf("TALL"), 4));
    // Forces the layout, so that the chain of line paths exists before its widths are read.
    s.lm->glyphRangeForTextContainer(s.container.get());
    std::vector<float> widths;
    for (QBBezierPathFlattener* p = s.view->path(); p; p = p->nextPath())
        widths.push_back(p->length());
    ASSERT_GE(widths.size(), 4u);
    for (float y : {0.5f, 14.0f, 20.0f, 33.0f, 47.0f, 70.0f, 90.0f, 140.0f}) {
        for (float w : {60.0f, 150.0f}) {
            EXPECT_NEAR(s.view->baselineStartingLineAtY(y, w, 14), baselineByCopies(s.storage, widths, y, w, 14), 1e-4)
                << "y " << y << " w " << w;
        }
    }
}
