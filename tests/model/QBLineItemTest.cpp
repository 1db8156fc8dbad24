/*
 * Checks a line item made of two points, a stroke width, a colour and a layer, through its public
 * calls alone. Items are built directly or from attribute maps, then compared by their points,
 * their written element or pixels read from a canvas. One test sends the element through the
 * parser and the registry, so writing and reading must agree with each other. The drawing tests
 * share process-wide state, the default line width, and put it back to a set value before they
 * end.
 */
#include "model/QBLineItem.h"

#include "common/QBXMLParser.h"
#include "kit/graphics/GraphicsContext.h"
#include "model/QBCollector.h"
#include "model/QBItemRegistry.h"

#include "support/ImageCanvas.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

using kit::Color;
using kit::Point;
using kit::Rect;

const QColor kBackground(128, 128, 128);

using Canvas = qmtest::ImageCanvas;

// The file collection is an argument the call needs, but it is dropped here, so only the text is
// checked. An empty result turns into "none", which makes a failed comparison readable instead of
// dereferencing an empty optional.
QString attributesOf(QBGraphicsItem& item)
{
    QBPackageFiles files;
    return item.argumentStringRepresentation(files).value_or(QStringLiteral("none"));
}

TEST(QBLineItem, Defaults)
{
    QBLineItem line;
    EXPECT_EQ(line.nControlPoints(), 0);
    // Two points exist from the start, both at the origin, although the count of control points is
    // 0.
    EXPECT_EQ(line.controlPoints(), std::vector<Point>(2, Point()));
    EXPECT_EQ(line.color(), Color::calibratedRGB(0, 0, 0, 1));
    EXPECT_FLOAT_EQ(line.strokeWidth(), 0.5f);

    QBLineItem placed(Point(1, 2), Point(3, 4));
    EXPECT_EQ(placed.points(), std::vector<Point>({Point(1, 2), Point(3, 4)}));
    // The centre is the midpoint of the ends: (1 + 3) / 2 = 2 and (2 + 4) / 2 = 3.
    EXPECT_EQ(placed.centerPoint(), Point(2, 3));
}

TEST(QBLineItem, AttributeStrings)
{
    // The fractions 30.5, 40.25 and 2.125 are exact in binary, so six decimals print them without
    // rounding noise. The locked attribute is missing from this first string because it is written
    // only once the item is locked.
    QBLineItem line(Point(1, 2), Point(30.5f, 40.25f));
    EXPECT_EQ(attributesOf(line), "x1=\"1.000000\" y1=\"2.000000\" x2=\"30.500000\" y2=\"40.250000\" layer=\"0\" "
                                  "color=\"0.00, 0.00, 0.00, 1.00\" strokeWidth=\"0.500000\"");
    line.setLocked(true);
    line.setLayer(1);
    line.setStrokeWidth(2.125f);
    line.setColor(Color::calibratedRGB(1, 0.5f, 0, 1));
    EXPECT_EQ(line.stringRepresentation(),
              "<QBLineItem x1=\"1.000000\" y1=\"2.000000\" x2=\"30.500000\" y2=\"40.250000\" locked=\"TRUE\" "
              "layer=\"1\" color=\"1.00, 0.50, 0.00, 1.00\" strokeWidth=\"2.125000\"/>\n");
    line.setColor(std::nullopt);
    EXPECT_TRUE(attributesOf(line).contains("color=\"0.00, 0.00, 0.00, 1.00\"")) << "no colour writes black";
}

TEST(QBLineItem, ReadingAttributes)
{
    // A missing coordinate reads as 0 and a missing stroke width as 0.5, whereas a stroke width of
    // "nan" reads as 0, not as the default. None of the rows gives a colour, so black is expected
    // throughout.
    const struct {
        const char* what;
        QBGraphicsItem::Attributes attributes;
        Point start, end;
        float width;
        bool locked;
        int layer;
    } cases[] = {
        {"all", {{"x1", "1.5"}, {"y1", "2"}, {"x2", "3"}, {"y2", "-4"}, {"strokeWidth", "6"}, {"locked", "TRUE"}, {"layer", "1"}},
         Point(1.5f, 2), Point(3, -4), 6, true, 1},
        {"missing coordinates", {{"x2", "10"}}, Point(0, 0), Point(10, 0), 0.5f, false, 0},
        {"geometry attributes of rectangles are not read", {{"x", "5"}, {"w", "5"}, {"y2", "1"}}, Point(0, 0), Point(0, 1),
         0.5f, false, 0},
        {"numbers that are not", {{"x1", "nan"}, {"y1", "inf"}, {"strokeWidth", "nan"}}, Point(0, 0), Point(0, 0), 0, false,
         0},
    };
    for (const auto& c : cases) {
        QBLineItem line;
        line.setAttributes(c.attributes);
        EXPECT_EQ(line.points(), std::vector<Point>({c.start, c.end})) << c.what;
        EXPECT_FLOAT_EQ(line.strokeWidth(), c.width) << c.what;
        EXPECT_EQ(line.locked(), c.locked) << c.what;
        EXPECT_EQ(line.layer(), c.layer) << c.what;
        EXPECT_EQ(line.color(), Color::calibratedRGB(0, 0, 0, 1)) << c.what;
    }
}

TEST(QBLineItem, WrittenAndReadBack)
{
    // Six decimals are enough to bring 1.234567 back as the same float, which is why the points
    // are compared exactly further down.
    QBLineItem line(Point(1.234567f, -2), Point(80, 90.125f));
    line.setColor(Color::calibratedRGB(0.2f, 0.4f, 0.6f, 0.8f));
    line.setStrokeWidth(3.3f);
    line.setLayer(1);
    const QString element = line.stringRepresentation();
    const auto parser = QBXMLParser::parse(element.toUtf8());
    // Stops the test here if parsing failed, since the root is dereferenced below.
    ASSERT_TRUE(parser && parser->root());
    QBPackageFiles files;
    const QBGraphicsItemPtr back = QBItemRegistry::shared().itemFromXMLData(*parser->root(), files);
    // The raw pointer borrows from the shared one above and is valid only while that one lives.
    // The cast also proves that the registry picked the line class for this element.
    auto* read = dynamic_cast<QBLineItem*>(back.get());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->points(), line.points()) << "six decimals keep single precision";
    EXPECT_FLOAT_EQ(read->strokeWidth(), 3.3f);
    EXPECT_EQ(read->layer(), 1);
    // The colour has no check of its own; it is covered here, at the two decimals the element
    // keeps.
    EXPECT_EQ(read->stringRepresentation(), element);
}

TEST(QBLineItem, BandIsBoundsAndHitArea)
{
    // The margin around the segment is 3 for widths 0.5 and 3.9 alike, and 6 for width 10, so thin
    // lines stay wide enough to click. It applies past the ends too: a length of 10 gives 10 + 2 *
    // 3 = 16. The second row swaps the ends to show that their order does not matter.
    const struct {
        Point a, b;
        float width;
        Rect bounds;
    } cases[] = {
        {Point(0, 0), Point(10, 0), 0.5f, Rect(-3, -3, 16, 6)},
        {Point(10, 0), Point(0, 0), 3.9f, Rect(-3, -3, 16, 6)},
        {Point(0, 0), Point(0, 10), 0.5f, Rect(-3, -3, 6, 16)},
        {Point(0, 0), Point(10, 0), 10, Rect(-6, -6, 22, 12)},
    };
    for (const auto& c : cases) {
        QBLineItem line(c.a, c.b);
        line.setStrokeWidth(c.width);
        EXPECT_EQ(line.drawnBounds(), c.bounds);
        EXPECT_EQ(line.boundsWithRotation(), c.bounds) << "two points: the band's bounds";
    }
    // Owned by a shared pointer because the line is handed to collectors below; the reference only
    // shortens the calls.
    auto shared = std::make_shared<QBLineItem>(Point(0, 0), Point(100, 0));
    QBLineItem& line = *shared;
    EXPECT_TRUE(line.hitTest(Point(50, 2.5f)));
    EXPECT_TRUE(line.hitTest(Point(-2.5f, 0)));
    EXPECT_FALSE(line.hitTest(Point(50, 3.5f)));

    // A click must lie in the band shifted 2 down and in the band itself.
    const struct {
        // For this line the band covers y from -3 to 3, and shifted down by 2 it covers -5 to 1.
        // Both hold 0.5 and -2.5, while 2 misses the shifted band and -3.5 misses the band itself.
        float y;
        bool selected;
    } clicks[] = {{0.5f, true}, {-2.5f, true}, {2, false}, {-3.5f, false}};
    for (const auto& c : clicks) {
        // A new collector for each click keeps an earlier hit from answering for a later one.
        QBCollector click(Rect(50, c.y, 0, 0), 1, 0);
        line.addIfSelected(click);
        EXPECT_EQ(click.hasArray(), c.selected) << c.y;
    }
}

// A line is fed to the collector as a shared item.
TEST(QBLineItem, SharedLineIsCollected)
{
    auto line = std::make_shared<QBLineItem>(Point(0, 0), Point(100, 100));
    QBCollector band(Rect(40, 40, 5, 5), 1, 0);
    line->addIfSelected(band);
    EXPECT_EQ(band.lastObject(), line);
}

TEST(QBLineItem, ScriptingSeesNoSizeOrRotation)
{
    QBLineItem line(Point(10, 20), Point(50, 80));
    EXPECT_EQ(line.width(), 0);
    EXPECT_EQ(line.height(), 0);
    EXPECT_EQ(line.rotation(), 0);
    // These setters must leave both ends alone, which the comparison of the points confirms.
    line.setWidth(100);
    line.setHeight(100);
    line.setRotation(45);
    EXPECT_EQ(line.points(), std::vector<Point>({Point(10, 20), Point(50, 80)}));

    EXPECT_EQ(line.xPosition(), 10);
    EXPECT_EQ(line.yPosition(), 20);
    EXPECT_EQ(line.x2(), 50);
    EXPECT_EQ(line.y2(), 80);
    line.setXPosition(line.xPosition());
    line.setYPosition(line.yPosition());
    EXPECT_EQ(line.points(), std::vector<Point>({Point(10, 20), Point(50, 80)}))
        << "setting a position to its own value moves nothing";
    // Moving the start from (10, 20) to (0, 5) shifts by -10 and -15, which takes the end from
    // (50, 80) to (40, 65).
    line.setXPosition(0);
    line.setYPosition(5);
    EXPECT_EQ(line.points(), std::vector<Point>({Point(0, 5), Point(40, 65)})) << "the end moves with the start";
    // Unlike the position setters, these move the end alone and leave the start at (0, 5).
    line.setX2(1);
    line.setY2(2);
    EXPECT_EQ(line.points(), std::vector<Point>({Point(0, 5), Point(1, 2)}));

    line.setStrokeWidthFromScript(4);
    EXPECT_FLOAT_EQ(line.strokeWidthFromScript(), 4);
    // Three components are taken as opaque, so alpha comes back as 1.00. The single component
    // further down is ignored and the red stays.
    line.setColorFromScript({"1", "0", "0"});
    EXPECT_EQ(line.colorFromScript(), QStringList({"1.00", "0.00", "0.00", "1.00"}));
    line.setColorFromScript({"0"});
    EXPECT_EQ(line.color(), Color::calibratedRGB(1, 0, 0, 1));
}

TEST(QBLineItem, Copies)
{
    QBLineItem line(Point(1, 2), Point(3, 4));
    line.setColor(Color::calibratedRGB(0, 1, 0, 1));
    line.setStrokeWidth(7);
    line.setLayer(1);
    const QBGraphicsItemPtr copy = line.copy();
    auto* copied = dynamic_cast<QBLineItem*>(copy.get());
    ASSERT_TRUE(copied);
    // Comparing the elements covers points, colour, width and layer at once, and would also cover
    // an attribute added to the element later.
    EXPECT_EQ(copied->stringRepresentation(), line.stringRepresentation());
}

TEST(QBLineItem, DrawsTheSegment)
{
    // The canvas is never passed to the item, yet receives its drawing, so it has to exist before
    // drawIn is called.
    Canvas canvas;
    // Drawing changes this process-wide width, so it is saved here and restored at the end to keep
    // other tests independent of this one.
    const float before = kit::BezierPath::defaultLineWidth();
    QBLineItem line(Point(10, 50), Point(90, 50));
    line.setColor(Color::calibratedRGB(1, 0, 0, 1));
    line.setStrokeWidth(6);
    line.drawIn(nullptr, nullptr);
    EXPECT_EQ(canvas.at(50, 50), QColor(255, 0, 0));
    // A width of 6 around y = 50 paints from 47 to 53, so 47 is still covered and 56 is not.
    EXPECT_EQ(canvas.at(50, 47), QColor(255, 0, 0)) << "half the width below";
    EXPECT_EQ(canvas.at(50, 56), kBackground);
    EXPECT_EQ(canvas.at(5, 50), kBackground) << "butt ends";
    EXPECT_FLOAT_EQ(kit::BezierPath::defaultLineWidth(), 6) << "later strokes of the pass inherit the width";
    kit::BezierPath::setDefaultLineWidth(before);
}

TEST(QBLineItem, LineWithoutColourDrawsBlack)
{
    Canvas canvas;
    // Blue is made current first, so a line that failed to set its own colour would show up blue
    // instead of black.
    Color::blueColor().set();
    QBLineItem line;
    line.setAttributes({{"x1", "10"}, {"y1", "20"}, {"x2", "90"}, {"y2", "20"}, {"strokeWidth", "4"}});
    line.drawIn(nullptr, nullptr);
    EXPECT_EQ(canvas.at(50, 20), QColor(0, 0, 0));
    kit::BezierPath::setDefaultLineWidth(1);
}

} // namespace
