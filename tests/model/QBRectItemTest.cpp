/*
 * Checks the rectangle item, mainly the link between its stroke width and its fill flag. Setting a
 * width also sets the flag, the flag can be changed alone afterwards, and a filled item answers 0
 * while it still keeps the stored width. Many tests therefore call setFill(false) first to see
 * that width. The same state is followed through attribute strings, reading, copying, scripting,
 * hit testing and drawing.
 */
#include "model/QBRectItem.h"

#include "common/QBXMLParser.h"
#include "kit/graphics/GraphicsContext.h"
#include "model/QBItemRegistry.h"

#include "support/ImageCanvas.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

namespace {

using kit::Color;
using kit::Point;
using kit::Rect;

const QColor kBackground(128, 128, 128);

using Canvas = qmtest::ImageCanvas;

// The unnamed namespace lets this helper share its name with the one in the line item's tests
// without clashing at link time.
QString attributesOf(QBGraphicsItem& item)
{
    QBPackageFiles files;
    return item.argumentStringRepresentation(files).value_or(QStringLiteral("none"));
}

TEST(QBRectItem, Defaults)
{
    QBRectItem item;
    EXPECT_EQ(item.color(), Color::calibratedRGB(0, 0, 0, 1));
    EXPECT_TRUE(item.fill());
    EXPECT_FLOAT_EQ(item.strokeWidth(), 0) << "a filled shape answers 0";
    item.setFill(false);
    EXPECT_FLOAT_EQ(item.strokeWidth(), 0.5f) << "the initial width shows once outlined";
    EXPECT_EQ(item.nControlPoints(), 0);
    EXPECT_EQ(item.layer(), 0);

    QBRectItem placed(Rect(10, 20, 30, 40));
    // The corners run from the origin up the left side, across and down again. Code that pairs
    // corners by index depends on this order.
    EXPECT_EQ(placed.points(), std::vector<Point>({Point(10, 20), Point(10, 60), Point(40, 60), Point(40, 20)}));
    EXPECT_EQ(placed.className(), "QBRectItem");
}

TEST(QBRectItem, StrokeWidthDecidesTheFill)
{
    const struct {
        float width;
        bool filled;
        // Negative zero compares equal to 0, so it fills the shape like a plain 0.
        float answered;
    } cases[] = {{0, true, 0}, {1, false, 1}, {2.5f, false, 2.5f}, {-0.0f, true, 0}};
    for (const auto& c : cases) {
        QBRectItem item;
        item.setStrokeWidth(c.width);
        EXPECT_EQ(item.fill(), c.filled) << c.width;
        EXPECT_FLOAT_EQ(item.strokeWidth(), c.answered) << c.width;
    }
    QBRectItem item;
    // The width of 3 is set first so that a refused value has something to leave untouched: both
    // the width and the unfilled state must survive.
    item.setStrokeWidth(3);
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        item.setStrokeWidth(bad);
        EXPECT_FALSE(item.fill());
        EXPECT_FLOAT_EQ(item.strokeWidth(), 3) << "a width that is no number is refused";
    }
    // The width of 0 fills the item, and the next call clears the flag again. An outlined item of
    // width 0 is thus a valid state, which reading and copying have to keep.
    item.setStrokeWidth(0);
    item.setFill(false);
    EXPECT_FALSE(item.fill()) << "the flag can be set on its own";
    EXPECT_FLOAT_EQ(item.strokeWidth(), 0);
}

TEST(QBRectItem, AttributeStrings)
{
    const struct {
        const char* what;
        std::function<void(QBRectItem&)> setup;
        const char* expected;
    } cases[] = {
        {"filled black", [](QBRectItem&) {},
         "x=\"10.00\" y =\"20.00\" w=\"30.00\" h=\"40.00\" layer=\"0\" color=\"0.00, 0.00, 0.00, 1.00\" fill=\"TRUE\""},
        {"outlined", [](QBRectItem& i) { i.setStrokeWidth(1.5f); },
         "x=\"10.00\" y =\"20.00\" w=\"30.00\" h=\"40.00\" layer=\"0\" color=\"0.00, 0.00, 0.00, 1.00\" "
         "strokeWidth=\"1.50\""},
        {"red, turned, locked, foreground",
         [](QBRectItem& i) {
             i.setColor(Color::calibratedRGB(1, 0, 0, 0.5f));
             // 0.125 is exactly halfway between two decimals and is written as 0.12, not 0.13.
             i.setStrokeWidth(0.125f);
             // The turn is written as an attribute of its own, while x, y, w and h remain those of
             // the unturned rectangle.
             i.setRotation(90);
             i.setLocked(true);
             i.setLayer(1);
         },
         "x=\"10.00\" y =\"20.00\" w=\"30.00\" h=\"40.00\"  rotation=\"90.00\" locked=\"TRUE\" layer=\"1\" "
         "color=\"1.00, 0.00, 0.00, 0.50\" strokeWidth=\"0.12\""},
        {"no colour", [](QBRectItem& i) { i.setColor(std::nullopt); },
         "x=\"10.00\" y =\"20.00\" w=\"30.00\" h=\"40.00\" layer=\"0\" color=\"0.00, 0.00, 0.00, 1.00\" fill=\"TRUE\""},
    };
    for (const auto& c : cases) {
        QBRectItem item(Rect(10, 20, 30, 40));
        c.setup(item);
        EXPECT_EQ(attributesOf(item), QString::fromLatin1(c.expected)) << c.what;
    }
    QBRectItem item(Rect(10, 20, 30, 40));
    EXPECT_EQ(item.stringRepresentation(),
              "<QBRectItem x=\"10.00\" y =\"20.00\" w=\"30.00\" h=\"40.00\" layer=\"0\" "
              "color=\"0.00, 0.00, 0.00, 1.00\" fill=\"TRUE\"/>\n");
}

TEST(QBRectItem, ReadingAttributes)
{
    const struct {
        const char* what;
        QBGraphicsItem::Attributes attributes;
        Color color;
        bool filled;
        float width; // the stored width, seen once outlined
    } cases[] = {
        {"fill in lower case", {{"color", "0.00, 0.00, 1.00, 1.00"}, {"fill", "true"}}, Color::calibratedRGB(0, 0, 1, 1),
         true, 0.5f},
        {"fill wins over a width", {{"fill", "TRUE"}, {"strokeWidth", "4"}}, Color::calibratedRGB(0, 0, 0, 1), true, 0.5f},
        {"width", {{"strokeWidth", "2.25"}}, Color::calibratedRGB(0, 0, 0, 1), false, 2.25f},
        {"fill FALSE without width", {{"fill", "FALSE"}}, Color::calibratedRGB(0, 0, 0, 1), false, 0.5f},
        {"width 0 stays outlined", {{"strokeWidth", "0.00"}}, Color::calibratedRGB(0, 0, 0, 1), false, 0},
        {"malformed colour", {{"color", "1, 0, 0"}, {"fill", "TRUE"}}, Color::calibratedRGB(0, 0, 0, 1), true, 0.5f},
        {"no colour", {{"fill", "TRUE"}}, Color::calibratedRGB(0, 0, 0, 1), true, 0.5f},
    };
    for (const auto& c : cases) {
        QBRectItem item;
        // Starting from green proves that reading replaces the colour: a missing or malformed one
        // must end up black, not keep the old value.
        item.setColor(Color::calibratedRGB(0, 1, 0, 1));
        // The table is const, so the geometry is added to a copy of the row.
        QBGraphicsItem::Attributes attributes = c.attributes;
        attributes.insert("x", "1");
        attributes.insert("w", "2");
        item.setAttributes(attributes);
        EXPECT_EQ(item.color(), c.color) << c.what;
        EXPECT_EQ(item.fill(), c.filled) << c.what;
        // Done only after the fill was checked, because a filled item would answer 0 in place of
        // its stored width.
        item.setFill(false);
        EXPECT_FLOAT_EQ(item.strokeWidth(), c.width) << c.what;
        // The missing y and h read as 0, and the stroke width adds nothing to these bounds.
        EXPECT_EQ(item.boundsWithRotation(), Rect(1, 0, 2, 0)) << "the base geometry is read too";
    }
    QBRectItem lower;
    lower.setAttributes({{"fill", "true"}});
    EXPECT_TRUE(attributesOf(lower).endsWith(" fill=\"TRUE\"")) << "written in upper case, no width";
    EXPECT_FALSE(attributesOf(lower).contains("strokeWidth"));
}

TEST(QBRectItem, WrittenAndReadBack)
{
    QBRectItem item(Rect(3.5f, -2, 40, 12));
    // Quarters are exact at two decimals, so the colour can be compared for equality after the
    // round trip.
    item.setColor(Color::calibratedRGB(0.25f, 0.5f, 0.75f, 1));
    item.setStrokeWidth(3);
    // A turned item makes the corners depend on the rotation being read back as well as the
    // rectangle.
    item.setRotation(30);
    item.setLayer(1);
    const QString element = item.stringRepresentation();

    const auto parser = QBXMLParser::parse(element.toUtf8());
    ASSERT_TRUE(parser && parser->root());
    QBPackageFiles files;
    const QBGraphicsItemPtr back = QBItemRegistry::shared().itemFromXMLData(*parser->root(), files);
    auto* rect = dynamic_cast<QBRectItem*>(back.get());
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->color(), item.color());
    EXPECT_FALSE(rect->fill());
    EXPECT_FLOAT_EQ(rect->strokeWidth(), 3);
    EXPECT_EQ(rect->layer(), 1);
    EXPECT_NEAR(rect->rotation(), 30, 0.01);
    const std::vector<Point> a = item.points(), b = rect->points();
    for (size_t i = 0; i < 4; ++i) {
        // Geometry is written with two decimals, so the corners are compared within 0.01.
        EXPECT_NEAR(a[i].x, b[i].x, 0.01);
        EXPECT_NEAR(a[i].y, b[i].y, 0.01);
    }
    // Writing the item that was read must give the same text, so repeated saving does not make the
    // values drift.
    EXPECT_EQ(rect->stringRepresentation(), element);
}

TEST(QBRectItem, HitTesting)
{
    const struct {
        Point probe;
        bool filled, outlined;
    } cases[] = {
        {Point(50, 25), true, false},   // the middle
        {Point(1, 25), true, true},     // near the left edge, inside
        {Point(-2, 25), false, true},   // near the left edge, outside
        {Point(50, 52), false, true},   // just above the top edge
        {Point(50, 54), false, false},  // beyond the band
        {Point(150, 25), false, false},
    };
    QBRectItem filled(Rect(0, 0, 100, 50));
    QBRectItem outlined(Rect(0, 0, 100, 50));
    outlined.setStrokeWidth(1);
    for (const auto& c : cases) {
        EXPECT_EQ(filled.hitTest(c.probe), c.filled) << c.probe.x << ", " << c.probe.y;
        EXPECT_EQ(outlined.hitTest(c.probe), c.outlined) << c.probe.x << ", " << c.probe.y;
    }
}

TEST(QBRectItem, Copies)
{
    QBRectItem item(Rect(1, 2, 3, 4));
    item.setColor(Color::calibratedRGB(1, 0, 0, 1));
    // Width 0 with the flag off is the state a copy would lose if it were rebuilt through
    // setStrokeWidth alone, as that call would fill it again.
    item.setStrokeWidth(0);
    item.setFill(false);
    item.setLocked(true);
    const QBGraphicsItemPtr copy = item.copy();
    auto* rect = dynamic_cast<QBRectItem*>(copy.get());
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->className(), "QBRectItem");
    EXPECT_FALSE(rect->fill()) << "stays unfilled although its width is 0";
    EXPECT_EQ(rect->color(), item.color());
    EXPECT_TRUE(rect->locked());
    EXPECT_EQ(rect->points(), item.points());

    QBRectItem wide;
    // The width goes in first because setting it clears the fill; the other way round the item
    // would end up outlined.
    wide.setStrokeWidth(6);
    wide.setFill(true);
    const QBGraphicsItemPtr wideCopy = wide.copy();
    auto* copied = dynamic_cast<QBRectItem*>(wideCopy.get());
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->fill());
    copied->setFill(false);
    EXPECT_FLOAT_EQ(copied->strokeWidth(), 6) << "the stored width travels with the copy";
}

TEST(QBRectItem, Scripting)
{
    QBRectItem item(Rect(0, 0, 10, 10));
    // The script setter follows the same rule as setStrokeWidth: 0 fills and 1 outlines.
    item.setStrokeWidthFromScript(0);
    EXPECT_TRUE(item.fillFromScript());
    item.setStrokeWidthFromScript(1);
    EXPECT_FALSE(item.fillFromScript());
    EXPECT_FLOAT_EQ(item.strokeWidthFromScript(), 1);
    item.setFillFromScript(true);
    // The answer drops to 0 because the item is filled again, not because a width of 0 was set.
    EXPECT_FLOAT_EQ(item.strokeWidthFromScript(), 0);

    item.setColor(Color::calibratedRGB(1, 0, 0, 1));
    EXPECT_EQ(item.colorFromScript(), QStringList({"1.00", "0.00", "0.00", "1.00"}));

    const struct {
        QStringList components;
        Color expected;
    } cases[] = {
        {{"0", "1", "0"}, Color::calibratedRGB(0, 1, 0, 1)},
        {{"0", "0", "1", "0.5"}, Color::calibratedRGB(0, 0, 1, 0.5f)},
        {{"1", "1"}, Color::calibratedRGB(0, 0, 1, 0.5f)},                // too few: ignored
        {{"1", "1", "1", "1", "1"}, Color::calibratedRGB(0, 0, 1, 0.5f)}, // no colour: ignored
    };
    for (const auto& c : cases) {
        item.setColorFromScript(c.components);
        EXPECT_EQ(item.color(), c.expected) << c.components.join(",").toStdString();
    }
}

TEST(QBRectItem, DrawsFilledAndOutlined)
{
    {
        Canvas canvas;
        QBRectItem item(Rect(20, 20, 60, 40));
        item.setColor(Color::calibratedRGB(1, 0, 0, 1));
        item.drawIn(nullptr, nullptr);
        EXPECT_EQ(canvas.at(50, 40), QColor(255, 0, 0));
        EXPECT_EQ(canvas.at(21, 21), QColor(255, 0, 0));
        EXPECT_EQ(canvas.at(18, 40), kBackground);
        EXPECT_EQ(canvas.at(50, 62), kBackground);
    }
    {
        Canvas canvas;
        QBRectItem item(Rect(20, 20, 60, 40));
        item.setColor(Color::calibratedRGB(0, 0, 1, 1));
        item.setStrokeWidth(4);
        item.drawIn(nullptr, nullptr);
        EXPECT_EQ(canvas.at(50, 40), kBackground) << "the middle stays empty";
        // A stroke of 4 reaches 2 to each side, so the lower edge paints y from 18 to 22 and the
        // right edge x from 78 to 82. The probe at y = 24 lies past that.
        EXPECT_EQ(canvas.at(50, 20), QColor(0, 0, 255)) << "on the lower edge";
        EXPECT_EQ(canvas.at(79, 40), QColor(0, 0, 255)) << "on the right edge";
        EXPECT_EQ(canvas.at(50, 24), kBackground) << "beyond half the width";
    }
}

TEST(QBRectItem, AnItemWithoutColourDrawsBlack)
{
    Canvas canvas;
    // Red is made current beforehand, so an item that did not set its own colour would paint red.
    Color::redColor().set();
    QBRectItem item(Rect(20, 20, 60, 40));
    // The unreadable colour goes through the same reading step as a loaded element and has to come
    // out as black.
    item.setAttributes({{"x", "20"}, {"y", "20"}, {"w", "60"}, {"h", "40"}, {"color", "garbage"}, {"fill", "TRUE"}});
    item.drawIn(nullptr, nullptr);
    EXPECT_EQ(canvas.at(50, 40), QColor(0, 0, 0)) << "not the colour that happened to be current";
}

TEST(QBRectItem, TurnedRectangleDrawsTurned)
{
    Canvas canvas;
    QBRectItem item(Rect(50, 10, 60, 20));
    item.setRotation(90); // now spans x 30..50, y 10..70
    item.drawIn(nullptr, nullptr);
    // This point is above the unturned rectangle, which ended at y = 30, and the next one lies
    // inside it, so ignoring the rotation would fail both checks.
    EXPECT_EQ(canvas.at(40, 60), QColor(0, 0, 0));
    EXPECT_EQ(canvas.at(60, 20), kBackground);
}

} // namespace
