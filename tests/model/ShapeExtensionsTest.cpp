/*
 * Checks path geometry: walking and extending elements, clipping a label outline to a rectangle,
 * building selection bands and drawing standard outlines. Results are judged mainly by probing
 * points and comparing bounds, so that most tests do not depend on how a path is split into
 * elements. Clipping moves the rectangle by 0.05 in both directions before cutting, and the
 * expected values allow for that. The sweep over many rectangles takes trueContainsPoint on a
 * flattened outline as its reference, so it relies on the behaviour that function's own test pins
 * down.
 */
#include "model/ShapeExtensions.h"
#include "model/ShapeExtensions2.h"

#include "kit/foundation/Log.h"
#include "model/QBLabelSpec.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kit::BezierPath;
using kit::Point;
using kit::Rect;
using ElementType = BezierPath::ElementType;

struct Probe {
    Point point;
    bool inside;
};

void expectProbes(const BezierPath& path, const std::vector<Probe>& probes)
{
    for (const Probe& p : probes)
        EXPECT_EQ(path.containsPoint(p.point), p.inside) << "(" << p.point.x << ", " << p.point.y << ")";
}

// Counts MoveTo elements, since each one starts a subpath; an empty path gives 0.
int subpathCount(const BezierPath& path)
{
    int n = 0;
    for (qsizetype i = 0; i < path.elementCount(); ++i)
        n += path.elementAtIndex(i) == ElementType::MoveTo;
    return n;
}

// Callers list each corner once, because closePath() supplies the last side. Four corners give
// five elements: a move, three lines and a close.
BezierPath polygon(std::initializer_list<Point> points, kit::WindingRule rule = kit::WindingRule::NonZero)
{
    BezierPath path;
    bool first = true;
    for (Point p : points) {
        if (first)
            path.moveToPoint(p);
        else
            path.lineToPoint(p);
        first = false;
    }
    path.closePath();
    path.setWindingRule(rule);
    return path;
}

// ---- element helpers

TEST(ShapeExtensions, AddPointSkipsRepeats)
{
    BezierPath path;
    addPoint(path, Point(1, 1));
    addPoint(path, Point(1, 1));
    addPoint(path, Point(2, 1));
    addPoint(path, Point(2, 1));
    // Only the point added last counts as a repeat. (1, 1) is already in the path, but the last
    // point is (2, 1), so this call adds a third element.
    addPoint(path, Point(1, 1));
    ASSERT_EQ(path.elementCount(), 3);
    EXPECT_EQ(path.elementAtIndex(0), ElementType::MoveTo);
    EXPECT_EQ(path.elementAtIndex(1), ElementType::LineTo);
    EXPECT_EQ(path.elementAtIndex(2), ElementType::LineTo);

    BezierPath curve;
    curve.moveToPoint(Point(0, 0));
    // The two control points come first and the end point last, and elementAtIndex hands them back
    // in the same order.
    cv(curve, Point(1, 2), Point(3, 4), Point(5, 6));
    Point pts[3];
    ASSERT_EQ(curve.elementAtIndex(1, pts), ElementType::CurveTo);
    EXPECT_EQ(pts[0], Point(1, 2));
    EXPECT_EQ(pts[1], Point(3, 4));
    EXPECT_EQ(pts[2], Point(5, 6));
}

TEST(ShapeExtensions, SubpathIndices)
{
    // A rectangle takes five elements: a move, three lines and a close.
    BezierPath path = BezierPath::bezierPathWithRect(Rect(0, 0, 10, 10)); // 0..4
    path.appendBezierPathWithRect(Rect(20, 0, 10, 10));                   // 5..9
    ASSERT_EQ(path.elementCount(), 10);
    const struct {
        // lastMove searches strictly before the index: 5 is itself a MoveTo, yet its answer is 0,
        // the start of the previous subpath, while 6 answers 5. Index 0 has nothing before it and
        // answers 0. ending includes the index itself, so 4 and 9 answer themselves.
        qsizetype index, lastMove, ending;
    } cases[] = {{0, 0, 4}, {1, 0, 4}, {4, 0, 4}, {5, 0, 9}, {6, 5, 9}, {9, 5, 9}};
    for (const auto& c : cases) {
        EXPECT_EQ(lastMoveBeforeElement(path, c.index), c.lastMove) << c.index;
        EXPECT_EQ(elementEndingSubpath(path, c.index), c.ending) << c.index;
    }
}

TEST(ShapeExtensions, CrossingSearchContinues)
{
    const BezierPath square = BezierPath::bezierPathWithRect(Rect(0, 0, 10, 10));
    // The index is both input and output: the search starts at this element and leaves the number
    // of the element that was crossed. Crossings come in element order, not by distance along the
    // line, so the right side (element 2) is found before the left side (element 4) although the
    // line starts on the left.
    qsizetype index = 0;
    Point at;
    ASSERT_TRUE(intersectionOfLineFrom(square, Point(-5, 5), Point(15, 5), &at, &index));
    EXPECT_EQ(at, Point(10, 5));
    EXPECT_EQ(index, 2);
    // Moves past the element just found; the next search then starts at element 3 and does not
    // report the same crossing again.
    ++index;
    ASSERT_TRUE(intersectionOfLineFrom(square, Point(-5, 5), Point(15, 5), &at, &index));
    EXPECT_EQ(at, Point(0, 5)); // on the closing segment
    EXPECT_EQ(index, 4);
    ++index;
    // The index is now 5, the element count, so nothing is left to search.
    EXPECT_FALSE(intersectionOfLineFrom(square, Point(-5, 5), Point(15, 5), &at, &index));
}

TEST(ShapeExtensions, TrueContainsPointCountsSharedVerticesOnce)
{
    // Two sides meet at (-10, 0), on the row being probed. If both were counted, (5, 0) would have
    // two crossings to its left and come out as outside under the even-odd rule. Counted once, the
    // vertex gives one crossing and the point is inside, while (15, 0) gets two, one from each end
    // of the diamond.
    const BezierPath diamond = polygon({Point(0, -10), Point(10, 0), Point(0, 10), Point(-10, 0)}, kit::WindingRule::EvenOdd);
    BezierPath ring = polygon({Point(0, 0), Point(40, 0), Point(40, 40), Point(0, 40)}, kit::WindingRule::EvenOdd);
    // Both squares wind the same way, so only the even-odd rule makes the inner one a hole. Under
    // the non-zero rule (20, 20) would be inside.
    ring.appendBezierPath(polygon({Point(10, 10), Point(30, 10), Point(30, 30), Point(10, 30)}));
    ring.setWindingRule(kit::WindingRule::EvenOdd);
    const BezierPath nonZero = polygon({Point(0, -10), Point(10, 0), Point(0, 10), Point(-10, 0)});
    const struct {
        const BezierPath* path;
        Point p;
        bool inside;
    } cases[] = {
        // The ray from the left runs through the vertex (-10, 0).
        {&diamond, Point(5, 0), true},
        {&diamond, Point(-5, 0), true},
        {&diamond, Point(15, 0), false},
        {&diamond, Point(6, 6), false},
        {&ring, Point(5, 20), true},
        {&ring, Point(20, 20), false},
        {&ring, Point(35, 10), true}, // through the hole's corner row
        {&nonZero, Point(5, 0), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trueContainsPoint(*c.path, c.p), c.inside) << c.p.x << ", " << c.p.y;
}

TEST(ShapeExtensions, FullyEnclosedSubpaths)
{
    const QBLabelSpecPtr disc = QBLabelSpec::getSpecType(QStringLiteral("Disc"));
    const BezierPath flat = disc->pathViaRect(std::nullopt, 0, true, -1, std::nullopt).bezierPathByFlatteningPath();
    // A subpath is added only when all of it lies within. The hole spans 147.25 to 189.25 both
    // ways: the rectangle from 100 to 240 holds it but cuts the disc, and the one from 100 to 160
    // cuts both and gets nothing.
    const struct {
        Rect within;
        int subpaths;
    } cases[] = {
        {Rect(-10, -10, 400, 400), 2}, // the disc and its hole
        {Rect(100, 100, 140, 140), 1}, // the hole only
        {Rect(100, 100, 60, 60), 0},   // cuts the hole
        {Rect(400, 400, 10, 10), 0},
    };
    for (const auto& c : cases) {
        BezierPath out;
        addFullyEnclosedSubpathsWithin(flat, BezierPath::bezierPathWithRect(c.within), out);
        EXPECT_EQ(subpathCount(out), c.subpaths) << c.within.minX() << " " << c.within.width();
    }
}

TEST(ShapeExtensions, Alignment)
{
    QStringList lines;
    // The sink captures a local list by reference, so the previous sink has to be restored before
    // this function returns. The checks are EXPECTs, which carry on after a failure and so still
    // reach the restore; an ASSERT could leave early.
    const kit::LogSink previous = kit::setLogSink([&lines](const QString& l) { lines << l; });
    BezierPath diagonal;
    diagonal.moveToPoint(Point(0, 0));
    diagonal.lineToPoint(Point(10, 10));
    BezierPath flat;
    flat.moveToPoint(Point(0, 0));
    flat.lineToPoint(Point(10, 0));

    EXPECT_TRUE(hasAlignmentOfLineFrom(diagonal, Point(5, 5), Point(20, 20)));
    // Lying on the same line is not enough: 0 to 10 and 20 to 30 do not overlap. The next case
    // overlaps in range but runs parallel, one unit higher.
    EXPECT_FALSE(hasAlignmentOfLineFrom(diagonal, Point(20, 20), Point(30, 30)));
    EXPECT_FALSE(hasAlignmentOfLineFrom(diagonal, Point(0, 1), Point(10, 11)));
    // Flat bounding rectangles never intersect: straight horizontal lines never align.
    EXPECT_FALSE(hasAlignmentOfLineFrom(flat, Point(5, 0), Point(20, 0)));

    BezierPath other;
    other.moveToPoint(Point(8, 8));
    other.lineToPoint(Point(12, 12));
    // The two paths share the stretch from (8, 8) to (10, 10).
    EXPECT_TRUE(hasAlignmentWithPath(diagonal, other));
    EXPECT_FALSE(hasAlignmentWithPath(diagonal, flat));
    kit::setLogSink(previous);
}

// ---- clipping a label outline to a rectangle

class ClipDisc : public ::testing::Test {
protected:
    void SetUp() override
    {
        disc_ = QBLabelSpec::getSpecType(QStringLiteral("Disc"))->pathViaRect(std::nullopt, 0, true, -1, std::nullopt);
    }
    // The disc therefore spans 0 to 336 both ways and the hole 147.25 to 189.25, which the
    // rectangles below are chosen around.
    BezierPath disc_; // circle of radius 168 at (168, 168), hole of radius 21 at (168.25, 168.25)
};

TEST_F(ClipDisc, RectangleInsideTheRingIsKept)
{
    // x runs from 40 to 100, between the disc's outer edge and the hole's left side at 147.25, so
    // the rectangle crosses no part of the outline and comes back whole.
    const auto clipped = bezierPathIntersectingClosedPath(disc_, Rect(40, 150, 60, 40));
    ASSERT_TRUE(clipped);
    EXPECT_EQ(subpathCount(*clipped), 1);
    const Rect b = clipped->bounds();
    // The result starts at 40.05, not 40, because of the shift before cutting; the size is
    // unaffected. The tolerance is tight enough to fail if the shift changes.
    EXPECT_NEAR(b.minX(), 40.05, 1e-4);
    EXPECT_NEAR(b.minY(), 150.05, 1e-4);
    EXPECT_NEAR(b.width(), 60, 1e-4);
    EXPECT_NEAR(b.height(), 40, 1e-4);
}

TEST_F(ClipDisc, RectangleAroundTheHoleKeepsTheHole)
{
    const auto clipped = bezierPathIntersectingClosedPath(disc_, Rect(120, 120, 100, 100));
    ASSERT_TRUE(clipped);
    // One subpath is the rectangle, the other the uncut hole. The hole must still act as one: its
    // centre is outside, and (168.25, 192), just past its top at 189.25, is inside.
    EXPECT_EQ(subpathCount(*clipped), 2);
    expectProbes(*clipped, {{Point(125, 125), true}, {Point(168.25f, 168.25f), false}, {Point(168.25f, 192), true},
                            {Point(118, 125), false}});
}

TEST_F(ClipDisc, RectangleMissingTheLabelGivesNone)
{
    // Without any overlap the answer is no path at all, not an empty path, so callers have to test
    // the result before using it.
    EXPECT_FALSE(bezierPathIntersectingClosedPath(disc_, Rect(400, 400, 50, 50)));
    EXPECT_FALSE(bezierPathIntersectingClosedPath(disc_, Rect(160, 160, 10, 10))); // inside the hole
    // Even the corner nearest the centre, (20, 20), is about 209 away from it, beyond the radius
    // of 168.
    EXPECT_FALSE(bezierPathIntersectingClosedPath(disc_, Rect(0, 0, 20, 20)));     // the corner outside the circle
}

TEST_F(ClipDisc, RectangleAroundTheDiscGivesTheDisc)
{
    const auto clipped = bezierPathIntersectingClosedPath(disc_, Rect(-10, -10, 400, 400));
    ASSERT_TRUE(clipped);
    EXPECT_EQ(subpathCount(*clipped), 2);
    const Rect b = clipped->bounds();
    // The bounds are those of the label, without the 0.05, since only the rectangle is shifted and
    // none of its sides survive here.
    EXPECT_NEAR(b.minX(), 0, 0.01);
    EXPECT_NEAR(b.maxX(), 336, 0.01);
    expectProbes(*clipped, {{Point(10, 168), true}, {Point(168.25f, 168.25f), false}, {Point(5, 5), false}});
}

// Each rectangle cuts the outline; the answer is the part of the label inside it.
TEST_F(ClipDisc, RectanglesCuttingTheOutline)
{
    // The probes keep about a unit or more clear of the edges, so the small shift of the rectangle
    // cannot flip an answer.
    const struct {
        const char* name;
        Rect rect;
        std::vector<Probe> probes;
    } cases[] = {
        {"across the hole's top",
         Rect(150, 100, 100, 70),
         {{Point(200, 120), true},
          {Point(152, 102), true},
          {Point(160, 165), false},     // in the hole
          {Point(168.25f, 149), false}, // in the hole, below its centre
          {Point(168.25f, 146), true},  // just below the hole
          {Point(240, 169), true},
          {Point(200, 172), false}}},   // above the rectangle
        {"across the outer edge",
         Rect(50, 250, 240, 150),
         {{Point(168, 330), true},
          {Point(100, 260), true},
          {Point(60, 330), false},  // outside the circle
          {Point(280, 390), false},
          {Point(168, 340), false}}},
        {"starting outside the disc",
         Rect(-20, 100, 100, 136),
         {{Point(50, 168), true},
          {Point(15, 168), true},
          {Point(2, 110), false},
          {Point(-5, 168), false},
          {Point(50, 237), false}}},
        {"a strip through the middle",
         Rect(-20, 160, 400, 20),
         {{Point(20, 170), true},
          {Point(320, 170), true},
          {Point(168.25f, 170), false}, // the hole splits the strip
          {Point(-5, 170), false},
          {Point(340, 170), false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clipped = bezierPathIntersectingClosedPath(disc_, c.rect);
        // Guards the dereference below. A missing path ends the whole test, so the remaining cases
        // do not run.
        ASSERT_TRUE(clipped);
        expectProbes(*clipped, c.probes);
        // Never larger than the rectangle or the label.
        const Rect b = clipped->bounds();
        // Only the upper limits allow for the 0.05 shift, because it moves the low sides inwards.
        // For x from 150 to 250 the result must stay between 149.99 and 250.06.
        EXPECT_GE(b.minX(), std::max(0.0f, c.rect.minX()) - 0.01f);
        EXPECT_LE(b.maxX(), std::min(336.0f, c.rect.maxX() + 0.05f) + 0.01f);
        EXPECT_GE(b.minY(), std::max(0.0f, c.rect.minY()) - 0.01f);
        EXPECT_LE(b.maxY(), std::min(336.0f, c.rect.maxY() + 0.05f) + 0.01f);
    }
}

TEST(ShapeExtensionsClip, NotchedTrayOutline)
{
    const BezierPath tray = QBLabelSpec::superJewelBoxOutsidePathWithBleed(0);
    // This covers one corner of the tray with its stepped notch. At x = 25, right of 18.4, the
    // notch reaches only up to y = 12.76, so (25, 20) is in and (25, 5) is out.
    const auto clipped = bezierPathIntersectingClosedPath(tray, Rect(-10, -10, 60, 60));
    ASSERT_TRUE(clipped);
    // The corner notch (below y = 29.76 left of x = 18.4, below 12.76 left of 38.3) stays out.
    expectProbes(*clipped, {{Point(45, 45), true},
                            {Point(45, 5), true},
                            {Point(5, 45), true},
                            {Point(25, 20), true},
                            {Point(5, 5), false},
                            {Point(25, 5), false},
                            {Point(-5, 45), false}});
}

TEST(ShapeExtensionsClip, CallerPathIsNotChanged)
{
    const BezierPath disc = QBLabelSpec::getSpecType(QStringLiteral("Disc"))->pathViaRect(std::nullopt, 0, true, -1, std::nullopt);
    // The rectangle goes in as a path this time, so both arguments are objects of the caller.
    // Shifting or cutting either of them in place would show in the comparisons below.
    const BezierPath rect = BezierPath::bezierPathWithRect(Rect(40, 150, 60, 40));
    const BezierPath copy = rect;
    const BezierPath discCopy = disc;
    ASSERT_TRUE(bezierPathIntersectingClosedPath(disc, rect));
    EXPECT_EQ(rect, copy);
    EXPECT_EQ(disc, discCopy);
}

// Many rectangles against a disc and a notched tray: the answer covers
// exactly the points inside both the rectangle and the label.
TEST(ShapeExtensionsClip, AgreesWithTheAreaForManyRectangles)
{
    const struct {
        const char* name;
        BezierPath outline;
    } outlines[] = {
        {"disc", QBLabelSpec::getSpecType(QStringLiteral("Disc"))->pathViaRect(std::nullopt, 0, true, -1, std::nullopt)},
        {"large hole", QBLabelSpec::getSpecType(QStringLiteral("Disc"))->pathFromHoleSize(LARGEHOLE, -1)},
        {"business card", QBLabelSpec::getSpecType(QStringLiteral("CDBusinessCard"))->pathFromHoleSize(NOHOLE, -1)},
        {"tray", QBLabelSpec::superDVDTrayInsidePathWithBleed(0)},
    };
    // The starts and sizes combine to 576 rectangles per outline: some start outside the label,
    // some cut it, some lie within it and some cover it.
    const float xs[] = {-30, 5, 60, 140, 160, 250};
    const float ys[] = {-30, 5, 60, 140, 160, 250};
    const float sizes[] = {15, 50, 120, 400};
    for (const auto& o : outlines) {
        BezierPath flat = o.outline;
        // The flatness has to be set before flattening to have an effect. Straight pieces stray
        // slightly from the true curve, one reason why a few samples may disagree.
        flat.setFlatness(0.3f);
        flat = flat.bezierPathByFlatteningPath();
        for (float x : xs)
            for (float y : ys)
                for (float w : sizes)
                    for (float h : sizes) {
                        const Rect rect(x, y, w, h);
                        // Samples are taken from the rectangle as the clip really cuts it; with
                        // the unshifted one, points along the low sides would count as errors.
                        const Rect shifted = rect.offsetBy(0.05f, 0.05f);
                        const auto clipped = bezierPathIntersectingClosedPath(o.outline, rect);
                        int inside = 0, wrong = 0, samples = 0;
                        // The longer side gets 40 samples. A rectangle of 120 by 15 has step 3,
                        // hence 40 columns of 5 rows, 200 samples.
                        const float step = std::max(w, h) / 40;
                        for (float px = shifted.minX() + step / 3; px < shifted.maxX(); px += step)
                            for (float py = shifted.minY() + step / 7; py < shifted.maxY(); py += step) {
                                const Point p(px, py);
                                // The sample already lies within the shifted rectangle, so the
                                // label alone decides whether it belongs to the result.
                                const bool expected = trueContainsPoint(flat, p);
                                // A missing path counts as covering nothing, so clipping away real
                                // label area shows up as wrong samples.
                                const bool got = clipped && clipped->containsPoint(p);
                                inside += expected;
                                wrong += expected != got;
                                ++samples;
                            }
                        // Both sides agree that nothing is there. A path returned without any
                        // label area under the samples is still judged below.
                        if (inside == 0 && !clipped)
                            continue;
                        // One sample in a hundred plus two may differ, for points close to an
                        // edge: 200 samples allow 4 and 1600 allow 18.
                        EXPECT_LE(wrong, samples / 100 + 2)
                            << o.name << " rect " << x << " " << y << " " << w << " " << h << " inside " << inside;
                    }
    }
}

// ---- selection bands

TEST(ShapeExtensions, SelectionBandOfALine)
{
    const struct {
        Point a, b;
        float stretch;
        // The margin K is 3 for stretch 2 and 7 for stretch 6, but 1 for stretch 0.5. With K = 3 a
        // line of length 10 gives 10 + 3 + 3 = 16 by 6. Swapping the end points must not change
        // the band.
        Rect bounds;
    } cases[] = {
        {Point(0, 0), Point(10, 0), 2, Rect(-3, -3, 16, 6)},
        {Point(10, 0), Point(0, 0), 2, Rect(-3, -3, 16, 6)},
        {Point(0, 0), Point(0, 10), 2, Rect(-3, -3, 6, 16)},
        {Point(0, 10), Point(0, 0), 2, Rect(-3, -3, 6, 16)},
        {Point(0, 0), Point(10, 0), 0.5f, Rect(-1, -1, 12, 2)},
        {Point(0, 0), Point(10, 0), 6, Rect(-7, -7, 24, 14)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bezierPathSelectingLine(c.a, c.b, c.stretch).bounds(), c.bounds) << c.a.x << "," << c.a.y << " s" << c.stretch;

    // A steep line: ends K below and above the end points, K to either side.
    const BezierPath steep = bezierPathSelectingLine(Point(0, 0), Point(5, 10), 2);
    const Point expected[] = {Point(-3, -3), Point(3, -3), Point(8, 13), Point(2, 13)};
    ASSERT_EQ(steep.elementCount(), 5);
    for (int i = 0; i < 4; ++i) {
        Point pts[3];
        steep.elementAtIndex(i, pts);
        EXPECT_EQ(pts[0], expected[i]) << i;
    }
    // The sides are offset horizontally, not at right angles to the line. The right side runs from
    // (3, -3) to (8, 13) and passes x = 5.5 at y = 5, so 5.4 is in and 6 is out.
    expectProbes(steep, {{Point(2.5f, 5), true}, {Point(5.4f, 5), true}, {Point(6, 5), false}});
}

TEST(ShapeExtensions, SelectionBandOfAnOutlineHoldsItsCorners)
{
    const BezierPath band = bezierPathSelectingPath(BezierPath::bezierPathWithRect(Rect(0, 0, 100, 50)));
    // The probes bracket the default width: 2.5 below the lower side is in, 4 above it is out.
    // Those diagonally off the corners would fail if the bands of two sides left a gap where they
    // meet.
    expectProbes(band, {
                           {Point(-2, -2), true}, {Point(102, -2), true}, {Point(102, 52), true}, {Point(-2, 52), true},
                           {Point(50, 2), true},  {Point(50, -2.5f), true}, {Point(98, 25), true},
                           {Point(50, 25), false}, {Point(50, 4), false}, {Point(-4, 25), false},
                       });
    // Curves are flattened first: the band follows a circle.
    const BezierPath circle = bezierPathSelectingPath(BezierPath::bezierPathWithOvalInRect(Rect(0, 0, 100, 100)));
    // The first probe lies on the circle at an angle of one radian. (85.4, 85.4) is about 50 from
    // the centre, also on the circle, while (80, 80) is about 42.4 away and falls inside the
    // band's inner edge.
    expectProbes(circle, {{Point(50 + 50 * std::cos(1.0f), 50 + 50 * std::sin(1.0f)), true}, {Point(50, 50), false},
                          {Point(85.4f, 85.4f), true}, {Point(80, 80), false}});
}

// ---- outlines

TEST(ShapeExtensions, RoundRect)
{
    const BezierPath path = bezierPathWithRoundRectInRect(Rect(0, 0, 100, 50), 10);
    const Rect b = path.bounds();
    EXPECT_NEAR(b.minX(), 0, 1e-3);
    EXPECT_NEAR(b.maxX(), 100, 1e-3);
    EXPECT_NEAR(b.minY(), 0, 1e-3);
    EXPECT_NEAR(b.maxY(), 50, 1e-3);
    Point first[3];
    ASSERT_EQ(path.elementAtIndex(0, first), ElementType::MoveTo);
    EXPECT_NEAR(first[0].x, 0, 1e-4); // the lower-left arc starts at 180 degrees
    EXPECT_NEAR(first[0].y, 10, 1e-4);
    // The lower-left arc is centred on (10, 10). (3.5, 3.5) is about 9.2 from there and inside the
    // radius of 10; (1, 1) is about 12.7 away and cut off.
    expectProbes(path, {{Point(1, 1), false}, {Point(99, 49), false}, {Point(5, 25), true}, {Point(50, 1), true},
                        {Point(3.5f, 3.5f), true}});
}

TEST(ShapeExtensions, ChoppedCircles)
{
    // The longer side is the circle's diameter and the shorter one cuts it. For 230 by 180, half a
    // flat is the root of 115² - 90², about 71.6, so the upper flat runs from x = 43.4 to 186.6: x
    // = 50 is in and 40 is out.
    const struct {
        Rect rect;
        std::vector<Probe> probes;
    } cases[] = {
        // Radius 115, flats 90 above and below the centre, 71.6 either side of it.
        {Rect(0, 0, 230, 180),
         {{Point(115, 179), true}, {Point(50, 179), true}, {Point(40, 179), false}, {Point(1, 90), true},
          {Point(115, 181), false}, {Point(20, 5), false}}},
        // Tall: the flats are left and right.
        {Rect(0, 0, 180, 230),
         {{Point(179, 115), true}, {Point(179, 50), true}, {Point(179, 40), false}, {Point(90, 229), true},
          {Point(181, 115), false}}},
        // Square: a full circle.
        {Rect(10, 10, 100, 100), {{Point(60, 109), true}, {Point(12, 12), false}, {Point(60, 60), true}}},
    };
    for (const auto& c : cases) {
        const BezierPath path = bezierPathWithChoppedCircleInRect(c.rect);
        const Rect b = path.bounds();
        EXPECT_NEAR(b.minX(), c.rect.minX(), 0.01);
        EXPECT_NEAR(b.maxX(), c.rect.maxX(), 0.01);
        EXPECT_NEAR(b.minY(), c.rect.minY(), 0.01);
        EXPECT_NEAR(b.maxY(), c.rect.maxY(), 0.01);
        expectProbes(path, c.probes);
    }
    // A rectangle without size gives an empty path.
    EXPECT_TRUE(bezierPathWithChoppedCircleInRect(Rect(0, 0, 0, 0)).isEmpty());
}

TEST(ShapeExtensions, OvalTrack)
{
    const BezierPath oval = BezierPath::bezierPathWithOvalInRect(Rect(0, 0, 100, 50));
    const struct {
        bool track;
        Point quarter; // the 33rd point, a quarter of the way round
    } cases[] = {{false, Point(100, 25)}, {true, Point(0, 25)}};
    for (const auto& c : cases) {
        const BezierPath t = bezierPathByFlatteningOvalPathTrack(oval, c.track);
        // 129 elements are a move, 127 lines and a close, which makes 128 points. Index 32 is
        // therefore exactly a quarter of the way round.
        ASSERT_EQ(t.elementCount(), 129);
        Point pts[3];
        EXPECT_EQ(t.elementAtIndex(0, pts), ElementType::MoveTo);
        EXPECT_NEAR(pts[0].x, 50, 1e-3); // bottom centre
        EXPECT_NEAR(pts[0].y, 0, 1e-3);
        // The flag sets the direction: from the bottom centre, false goes to the right side first
        // and true to the left.
        EXPECT_EQ(t.elementAtIndex(32, pts), ElementType::LineTo);
        EXPECT_NEAR(pts[0].x, c.quarter.x, 1e-3) << c.track;
        EXPECT_NEAR(pts[0].y, c.quarter.y, 1e-3) << c.track;
        EXPECT_EQ(t.elementAtIndex(128), ElementType::ClosePath);
    }
}

} // namespace
