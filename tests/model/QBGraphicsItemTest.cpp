/*
 * Checks how a design item keeps its geometry as control points and answers origin, size and
 * rotation from them, and how that geometry survives being written as XML attributes and read
 * back. Most tests build an item with rectItem, change it, then compare its points, its bounds or
 * its written text with values worked out by hand. ProbeItem stands in where a test must see the
 * hooks that subclasses override, while FakeCanvas and FakeShell stand in for the application's
 * window. The later tests compare the item's number formatting with printf, its number reading
 * from UTF-8 with that from strings, and its output as bytes with its output as strings. Shared
 * state, such as the cursor provider, the shell and the thread's locale, is set by a test and put
 * back by it.
 */
#include "model/QBGraphicsItem.h"

#include "model/services/QBDesignFocusViewInterface.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/Cursor.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"
#include "model/QBCollector.h"
#include "model/QBDesignElement.h"
#include "model/QBLineItem.h"
#include "model/QBOvalItem.h"
#include "model/QBRectItem.h"
#include "model/services/QBShellServices.h"

#include "support/ImageCanvas.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>
#include <cmath>
#include <functional>
#include <cstdio>
#include <limits>
#include <locale.h>
#include <random>

namespace {

using kit::AffineTransform;
using kit::Point;
using kit::Rect;
using kit::Size;

// Takes a size where the item wants the opposite corner: (10, 20, 30, 40) passes the corners (10,
// 20) and (40, 60). The rotation turns the rectangle about its origin, and a negative width or
// height makes a mirrored item.
QBGraphicsItemPtr rectItem(float x, float y, float w, float h, float rotation = 0)
{
    auto item = std::make_shared<QBGraphicsItem>();
    item->setRectControlPointsOrigin(Point(x, y), Point(x + w, y + h), rotation);
    return item;
}

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Looks at the stored points and at the values derived from them, since finite points can still
// give a NaN size or angle when a side has no length. The label tells which case failed, as the
// callers run this in loops.
void expectFinite(const QBGraphicsItem& item, const char* what)
{
    for (const Point& p : item.points())
        EXPECT_TRUE(finite(p)) << what << ": (" << p.x << ", " << p.y << ")";
    float r = 0;
    const Rect b = item.boundsWithRotation(&r);
    EXPECT_TRUE(std::isfinite(r)) << what;
    EXPECT_TRUE(finite(b.origin) && std::isfinite(b.size.width) && std::isfinite(b.size.height)) << what;
}

// A tolerance of 0 asks for exactly equal coordinates, which the tests use where no rounding may
// creep in.
void expectPoints(const QBGraphicsItem& item, const std::vector<Point>& expected, float tolerance = 1e-4f)
{
    const std::vector<Point> p = item.points();
    // A failed ASSERT leaves this helper only, so the indexing below stays in range while the
    // calling test goes on.
    ASSERT_EQ(p.size(), expected.size());
    for (size_t i = 0; i < p.size(); ++i) {
        EXPECT_NEAR(p[i].x, expected[i].x, tolerance) << "point " << i;
        EXPECT_NEAR(p[i].y, expected[i].y, tolerance) << "point " << i;
    }
}

// Counts resized() calls and carries an identifier and element content, to
// reach the hooks subclasses override.
class ProbeItem : public QBGraphicsItem {
public:
    QString className() const override { return name; }
    // The count is the one trace a change leaves here, and EveryGeometryChangeIsFollowedByResized
    // compares it before and after each change.
    void resized() override { ++resizedCount; }
    std::optional<QBUUID> uuid() const override { return id; }
    void replaceUUID(const QBUUID& oldId, const QBUUID& newId, const QBGraphicsItemList& items) override
    {
        // The item's own identifier and its link to another item are renamed independently, so a
        // link follows even when the item that holds it keeps its identifier. An empty optional is
        // tested first because it has no value to compare.
        if (id && *id == oldId)
            id = newId;
        if (link && *link == oldId)
            link = newId;
    }
    // No value and an empty string differ in the output: without a value the element closes itself
    // as <ProbeItem/>, while an empty string gives an opening and a closing tag.
    std::optional<QString> contentStringRepresentation(QBPackageFiles&) override { return content; }

    QString name = QStringLiteral("ProbeItem");
    int resizedCount = 0;
    std::optional<QBUUID> id;
    std::optional<QBUUID> link;
    std::optional<QString> content;

protected:
    // Lets a copy be a ProbeItem again and not a plain base item, which
    // CopiesKeepClassPointsLockAndLayer checks with a cast.
    QBGraphicsItemPtr makeInstance() const override { return std::make_shared<ProbeItem>(); }
};

// ---- control points

TEST(QBGraphicsItem, NewItemHasNoPointsUntilAskedForThem)
{
    // The order of the checks matters. points() hands out four default points and leaves the item
    // empty, whereas controlPoints() stores them, so the count is read after each call and rises
    // from 0 to 4 only after the second.
    QBGraphicsItem item;
    EXPECT_EQ(item.nControlPoints(), 0);
    EXPECT_EQ(item.layer(), 0);
    EXPECT_FALSE(item.locked());
    EXPECT_EQ(item.points().size(), 4u) << "geometry sees the default points";
    EXPECT_EQ(item.nControlPoints(), 0) << "without storing them";
    EXPECT_EQ(item.controlPoints(), std::vector<Point>(4, Point()));
    EXPECT_EQ(item.nControlPoints(), 4);
}

TEST(QBGraphicsItem, EveryGeometryChangeIsFollowedByResized)
{
    // One item passes through all the cases in turn, so each change starts from the geometry the
    // one before it left. Clearing the points comes last, and the check after the loop relies on
    // that.
    auto item = std::make_shared<ProbeItem>();
    const struct {
        const char* what;
        std::function<void(ProbeItem&)> change;
    } cases[] = {
        {"corners", [](ProbeItem& i) { i.setRectControlPointsOrigin(Point(0, 0), Point(10, 10), 30); }},
        {"transform", [](ProbeItem& i) { i.transform(AffineTransform()); }},
        {"handle drag", [](ProbeItem& i) { i.translateViaControlPoint(2, 1, 1); }},
        {"scale", [](ProbeItem& i) { i.scaleAroundTranslation(AffineTransform(), AffineTransform(2, 0, 0, 2, 0, 0)); }},
        {"fit", [](ProbeItem& i) { EXPECT_TRUE(i.scaleToFit(Size(5, 5), true, false, false, 0)); }},
        {"normalize", [](ProbeItem& i) { i.normalizeRectangle(); }},
        {"x position", [](ProbeItem& i) { i.setXPosition(3); }},
        {"rotation", [](ProbeItem& i) { i.setRotation(10); }},
        {"clear", [](ProbeItem& i) { i.setControlPoints(nullptr, 0); }},
    };
    for (const auto& c : cases) {
        // Fills the item again whenever it has no points, as at the first case, so that the
        // changes have a rectangle to work on.
        if (item->nControlPoints() == 0)
            item->setRectControlPointsOrigin(Point(0, 0), Point(10, 10));
        // Read after the refill above, because setting the corners counts as a change too and
        // would hide a case that never calls resized().
        const int before = item->resizedCount;
        c.change(*item);
        // A change may be built from several smaller ones that each notify, so more than one call
        // is accepted.
        EXPECT_GE(item->resizedCount, before + 1) << c.what;
    }
    EXPECT_EQ(item->nControlPoints(), 0);
}

// ---- rotation and bounds

TEST(QBGraphicsItem, RotationAndUnrotatedBounds)
{
    // Rotation is answered above 0 and up to 360, so an unrotated item says 360 and not 0. Other
    // angles are brought into that range: -90 becomes 270 and 450 becomes 90.
    const struct {
        float rotation;
        float expected;
    } cases[] = {
        {0, 360}, {360, 360}, {-360, 360}, {45, 45}, {90, 90}, {180, 180}, {270, 270}, {30, 30}, {-90, 270}, {450, 90},
    };
    for (const auto& c : cases) {
        auto item = rectItem(10, 20, 30, 40, c.rotation);
        float r = 0;
        const Rect b = item->boundsWithRotation(&r);
        EXPECT_NEAR(r, c.expected, 1e-3) << c.rotation;
        EXPECT_NEAR(item->rotation(), c.expected, 1e-3) << c.rotation;
        // Compared exactly, since the first point is not moved by a turn about itself, while the
        // sizes are measured from turned points and need a tolerance.
        EXPECT_EQ(b.origin, Point(10, 20)) << "the origin is the rotation centre, as stored";
        EXPECT_NEAR(b.size.width, 30, 1e-4) << c.rotation;
        EXPECT_NEAR(b.size.height, 40, 1e-4) << c.rotation;
        EXPECT_NEAR(item->width(), 30, 1e-4);
        EXPECT_NEAR(item->height(), 40, 1e-4);
    }
}

TEST(QBGraphicsItem, CornerOrderAndDrawnBounds)
{
    auto item = rectItem(10, 20, 30, 40);
    // The points run from the origin along the height, then across to the opposite corner, and end
    // at the far end of the width. Code that picks a corner by index depends on this order.
    expectPoints(*item, {Point(10, 20), Point(10, 60), Point(40, 60), Point(40, 20)}, 0);
    EXPECT_EQ(item->drawnBounds(), Rect(10, 20, 30, 40));

    auto turned = rectItem(10, 20, 30, 40, 90);
    // At 90 degrees the width axis points up and the height axis points left, so p1 lies 40 to the
    // left at (-30, 20) and p3 lies 30 above at (10, 50).
    expectPoints(*turned, {Point(10, 20), Point(-30, 20), Point(-30, 50), Point(10, 50)}, 0);
    // The drawn bounds enclose the turned corners: x from -30 to 10 and y from 20 to 50, which
    // swaps the item's width and height.
    EXPECT_EQ(turned->drawnBounds(), Rect(-30, 20, 40, 30));
    EXPECT_EQ(turned->centerPoint(), Point(-10, 35));
    EXPECT_EQ(turned->smallestPoint(), Point(-30, 20));
    // The origin for a handle is the corner diagonally opposite, two places on in the order of
    // points: 0 gives 2, 3 gives 1, and 1 gives p3 at (10, 50).
    EXPECT_EQ(turned->indexOriginForControlPoint(0), 2);
    EXPECT_EQ(turned->indexOriginForControlPoint(3), 1);
    EXPECT_EQ(turned->originForControlPoint(1), Point(10, 50));

    const kit::BezierPath path = turned->boundsPath();
    EXPECT_EQ(path.elementCount(), 5) << "move, three lines, close";
    EXPECT_EQ(path.elementAtIndex(4), kit::BezierPath::ElementType::ClosePath);
}

TEST(QBGraphicsItem, MirroredItemHasRotation180AndNegativeHeight)
{
    auto item = std::make_shared<QBGraphicsItem>();
    // The width runs to the left of p0, which reads as a rotation of 180. A height axis turned by
    // 180 would point down, but p1 lies above p0, so the height has to be -40.
    const Point corners[4] = {Point(10, 20), Point(10, 60), Point(-20, 60), Point(-20, 20)};
    item->setControlPoints(corners, 4);
    float r = 0;
    const Rect b = item->boundsWithRotation(&r);
    EXPECT_FLOAT_EQ(r, 180);
    EXPECT_FLOAT_EQ(b.size.width, 30);
    EXPECT_FLOAT_EQ(b.size.height, -40);

    QBPackageFiles files;
    const std::optional<QString> attributes = item->argumentStringRepresentation(files);
    ASSERT_TRUE(attributes);
    // The blank after y and the two blanks before rotation belong to the written format and are
    // compared character by character.
    EXPECT_EQ(*attributes, "x=\"10.00\" y =\"20.00\" w=\"30.00\" h=\"-40.00\"  rotation=\"180.00\" layer=\"0\"");

    QBGraphicsItem back;
    // Reading the negative height together with the rotation gives back the four corners exactly,
    // so mirroring needs no attribute of its own.
    back.setAttributes({{"x", "10.00"}, {"y", "20.00"}, {"w", "30.00"}, {"h", "-40.00"}, {"rotation", "180.00"}});
    expectPoints(back, {corners[0], corners[1], corners[2], corners[3]}, 0);
}

// ---- XML

TEST(QBGraphicsItem, BaseAttributeStrings)
{
    // Rotation is left out for an item that is not turned, whether it was given as 0 or 360, and
    // locked is left out unless it is set. The layer is written in all four cases and comes last.
    const struct {
        float rotation;
        bool locked;
        int layer;
        const char* expected;
    } cases[] = {
        {0, false, 0, "x=\"10.00\" y =\"20.00\" w=\"30.00\" h=\"40.00\" layer=\"0\""},
        {360, false, 1, "x=\"10.00\" y =\"20.00\" w=\"30.00\" h=\"40.00\" layer=\"1\""},
        {45, true, 1, "x=\"10.00\" y =\"20.00\" w=\"30.00\" h=\"40.00\"  rotation=\"45.00\" locked=\"TRUE\" layer=\"1\""},
        {0, true, 0, "x=\"10.00\" y =\"20.00\" w=\"30.00\" h=\"40.00\" locked=\"TRUE\" layer=\"0\""},
    };
    for (const auto& c : cases) {
        auto item = rectItem(10, 20, 30, 40, c.rotation);
        item->setLocked(c.locked);
        item->setLayer(c.layer);
        QBPackageFiles files;
        EXPECT_EQ(item->argumentStringRepresentation(files).value_or("none"), QString::fromLatin1(c.expected));
        EXPECT_EQ(item->stringRepresentation(),
                  QStringLiteral("<QBGraphicsItem ") + QString::fromLatin1(c.expected) + QStringLiteral("/>\n"));
    }
    // Each number shows one rounding: 0.004 falls to 0.00, -0.006 goes to -0.01, 1.125 becomes
    // 1.12 and not 1.13, and two thirds become 0.67.
    auto odd = rectItem(0.004f, -0.006f, 1.125f, 2.0f / 3);
    QBPackageFiles files;
    EXPECT_EQ(*odd->argumentStringRepresentation(files),
              "x=\"0.00\" y =\"-0.01\" w=\"1.12\" h=\"0.67\" layer=\"0\"")
        << "two decimals, rounded as printf does";
}

TEST(QBGraphicsItem, ElementWithoutAttributesOrWithContent)
{
    auto two = std::make_shared<ProbeItem>();
    // Position and size are written for a four-point rectangle. With two points the base item has
    // no attributes at all, not even the layer.
    const Point ends[2] = {Point(1, 1), Point(2, 2)};
    two->setControlPoints(ends, 2);
    EXPECT_EQ(two->stringRepresentation(), "<ProbeItem/>\n") << "no blank before the slash";

    // Content is escaped on its way into the element, quotes included, so markup characters in a
    // text can't end the element early.
    two->content = QStringLiteral("a<b & \"c\"");
    EXPECT_EQ(two->stringRepresentation(), "<ProbeItem>a&lt;b &amp; &quot;c&quot;</ProbeItem>\n");

    auto four = std::make_shared<ProbeItem>();
    four->setRectControlPointsOrigin(Point(0, 0), Point(1, 1));
    // A null QString inside a set optional still counts as content, so the element gets a closing
    // tag.
    four->content = QString();
    EXPECT_EQ(four->stringRepresentation(),
              "<ProbeItem x=\"0.00\" y =\"0.00\" w=\"1.00\" h=\"1.00\" layer=\"0\"></ProbeItem>\n");
}

TEST(QBGraphicsItem, ReadingAttributes)
{
    // Absent fields and text without a leading number read as 0, and a number is taken up to the
    // first character that doesn't fit: \" 7.5xyz\" gives 7.5. NaN, infinity and overflow such as
    // 1e999 also read as 0. For locked, the lower-case \"true\" is accepted and \"yes\" is not.
    const struct {
        QBGraphicsItem::Attributes attributes;
        Rect bounds;
        float rotation;
        bool locked;
        int layer;
    } cases[] = {
        {{{"x", "10"}, {"y", "20"}, {"w", "30"}, {"h", "40"}}, Rect(10, 20, 30, 40), 360, false, 0},
        {{{"x", "10"}, {"y", "20"}, {"w", "30"}, {"h", "40"}, {"rotation", "360.00"}}, Rect(10, 20, 30, 40), 360, false, 0},
        {{{"w", "5"}}, Rect(0, 0, 5, 0), 360, false, 0},
        {{{"x", " 7.5xyz"}, {"y", "abc"}, {"w", "1e1"}, {"h", "-2"}}, Rect(7.5f, 0, 10, -2), 360, false, 0},
        {{{"locked", "true"}, {"layer", "1"}}, Rect(0, 0, 0, 0), 360, true, 1},
        {{{"locked", "yes"}, {"layer", ""}}, Rect(0, 0, 0, 0), 360, false, 7},
        {{{"x", "nan"}, {"y", "inf"}, {"w", "-inf"}, {"h", "1e999"}, {"rotation", "nan"}}, Rect(0, 0, 0, 0), 360, false, 7},
    };
    for (const auto& c : cases) {
        QBGraphicsItem item;
        // A start value of 7, which no row reads from its text, tells a layer left alone apart
        // from one that was set.
        item.setLayer(7);
        item.setAttributes(c.attributes);
        float r = 0;
        const Rect b = item.boundsWithRotation(&r);
        EXPECT_EQ(b, c.bounds) << item.stringRepresentation().toStdString();
        EXPECT_FLOAT_EQ(r, c.rotation);
        EXPECT_EQ(item.locked(), c.locked);
        // A row that says 0 but has no layer attribute expects the 7 from before. The row with an
        // empty layer says 7 itself, because an empty text leaves the layer as it was too.
        EXPECT_EQ(item.layer(), c.layer == 0 && !c.attributes.contains("layer") ? 7 : c.layer);
        expectFinite(item, "read");
    }
}

TEST(QBGraphicsItem, RotationOf360IsReadAsUnrotated)
{
    QBGraphicsItem item;
    item.setAttributes({{"x", "0"}, {"y", "0"}, {"w", "30"}, {"h", "40"}, {"rotation", "360"}});
    // No tolerance is given, so a whole turn must not pass through sine and cosine and leave tiny
    // errors in the corners.
    expectPoints(item, {Point(0, 0), Point(0, 40), Point(30, 40), Point(30, 0)}, 0);
    QBPackageFiles files;
    EXPECT_FALSE(item.argumentStringRepresentation(files)->contains("rotation"));
}

TEST(QBGraphicsItem, WrittenItemsReadBackToTheSameCorners)
{
    // The angles cover no turn, a fraction, a right angle and two beyond half a turn, so the
    // corners fall on different sides of the origin.
    for (float rotation : {0.0f, 12.5f, 90.0f, 200.0f, 315.0f}) {
        auto item = rectItem(12, -8, 25, 14, rotation);
        item->setLayer(1);
        QBPackageFiles files;
        const QString text = *item->argumentStringRepresentation(files);
        QBGraphicsItem::Attributes attributes;
        // Pick the written values out of the element text.
        for (const char* key : {"x", "y", "w", "h", "rotation", "layer"}) {
            // The key must open the text or follow a blank, so it is not found at the end of a
            // longer name. The optional blank before the equals sign is needed for y, which is
            // written with one.
            const QRegularExpression re(QStringLiteral("(^| )%1 ?=\"([^\"]*)\"").arg(QLatin1String(key)));
            const auto m = re.match(text);
            if (m.hasMatch())
                attributes.insert(QLatin1String(key), m.captured(2));
        }
        QBGraphicsItem back;
        back.setAttributes(attributes);
        // The text holds two decimals, so the corners can come back shifted by a fraction of the
        // last one.
        expectPoints(back, item->points(), 0.01f);
        EXPECT_EQ(back.layer(), 1);
    }
}

TEST(QBGraphicsItem, RotationsTheTwoDecimalsCannotHoldAreRoundedWhenSet)
{
    // Written with two decimals, 0.001 would be "0.00", read back as no
    // rotation and then not written at all: the design would change at the
    // second save.
    const struct {
        float set;
        float answered;
    } cases[] = {
        {0.001f, 360}, {-0.004f, 360}, {359.996f, 360}, {360.004f, 360},
        {0.006f, 0.01f}, {12.3456f, 12.35f}, {45, 45}, {180, 180},
    };
    // Angles that round to a whole turn, from either side, must answer 360: 359.996 rounds to
    // 360.00 and -0.004 to no turn. An angle of 0.006 rounds up to 0.01 and stays a rotation.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        auto item = rectItem(10, 20, 30, 40);
        item->setRotation(c.set);
        EXPECT_NEAR(item->rotation(), c.answered, 1e-3);
        // It is not enough that the angle reads as 360. The corners themselves must be those of
        // the unturned rectangle, or the tiny turn would still sit in the points.
        if (c.answered == 360)
            expectPoints(*item, {Point(10, 20), Point(10, 60), Point(40, 60), Point(40, 20)});
    }
    // A turn undone by the opposite turn leaves float dust, not a rotation.
    auto item = rectItem(10, 20, 30, 40, 30);
    // The call written last acts on a point first: the origin corner moves to (0, 0), the item
    // turns by -30, and then it moves back.
    kit::AffineTransform back;
    back.translate(10, 20);
    back.rotateByDegrees(-30);
    back.translate(-10, -20);
    item->transform(back);
    // Compared exactly, because a value near 360 would show that the dust was kept.
    EXPECT_EQ(item->rotation(), 360);
    expectPoints(*item, {Point(10, 20), Point(10, 60), Point(40, 60), Point(40, 20)});
    QBPackageFiles files;
    EXPECT_FALSE(item->argumentStringRepresentation(files)->contains("rotation"));
}

namespace {

// The item's attributes as written, read back into a new item.
QBGraphicsItem::Attributes writtenAttributes(const QString& text)
{
    QBGraphicsItem::Attributes attributes;
    // The lock is not among these keys, so an item read back from here is unlocked and its text
    // can match only that of an unlocked item.
    for (const char* key : {"x", "y", "w", "h", "rotation", "layer"}) {
        const QRegularExpression re(QStringLiteral("(^| )%1 ?=\"([^\"]*)\"").arg(QLatin1String(key)));
        const auto m = re.match(text);
        // An attribute that isn't in the text stays out of the map and is not entered as empty,
        // since reading treats the two differently.
        if (m.hasMatch())
            attributes.insert(QLatin1String(key), m.captured(2));
    }
    return attributes;
}

// Gives an empty string for an item without attributes, so comparing two saves never touches an
// empty optional.
QString written(QBGraphicsItem& item)
{
    QBPackageFiles files;
    return item.argumentStringRepresentation(files).value_or(QString());
}

// Builds a turn about c. A point is first moved so that c lies at zero, then turned, then moved
// back, which is why the two translations stand in the reverse of the order they act in.
AffineTransform turnAbout(float degrees, Point c)
{
    AffineTransform t;
    t.translate(c.x, c.y);
    t.rotateByDegrees(degrees);
    t.translate(-c.x, -c.y);
    return t;
}

} // namespace

TEST(QBGraphicsItem, EveryWayOfSettingGeometryGivesWhatTheFileReadsBack)
{
    // The cap limits coordinates and sizes alike: a height of 1000000 is written as 3000.00, and
    // an x of -1e9 as -3000.00.
    constexpr float kCap = QBGraphicsItem::kLargestCoordinate;
    const struct {
        const char* what;
        std::function<QBGraphicsItemPtr()> make;
        // Ties a case to the number it is about. Without it, two saves that agree on a wrong value
        // would pass.
        const char* expected; // a part of the first save, or null
    } cases[] = {
        {"a huge height from a file, rotated",
         [] {
             auto i = std::make_shared<QBGraphicsItem>();
             i->setAttributes(writtenAttributes(
                 QStringLiteral("x=\"10.00\" y =\"20.00\" w=\"30.00\" h=\"1000000.00\"  rotation=\"12.35\" ")));
             return i;
         },
         "h=\"3000.00\""},
        {"a width the file writes as none, mirrored and a hair short of a whole turn",
         [] {
             auto i = std::make_shared<QBGraphicsItem>();
             i->setAttributes(writtenAttributes(
                 QStringLiteral("x=\"60.00\" y =\"40.00\" w=\"0.004\" h=\"-20.00\"  rotation=\"359.99\" ")));
             return i;
         },
         "w=\"0.00\""},
        {"sizes at the cap, rotated",
         [] { return rectItem(-kCap, kCap, kCap, -kCap, 123.45f); }, "w=\"3000.00\" h=\"-3000.00\""},
        {"a far, thin item", [] { return rectItem(2999, -2999, 0.01f, 5, 33.33f); }, "rotation=\"33.33\""},
        {"a far, flat item", [] { return rectItem(2999, 2999, 7, 0.01f, 301.07f); }, "rotation=\"301.07\""},
        {"a height set far beyond any label",
         [] {
             auto i = rectItem(10, 20, 30, 40, 12.35f);
             // Set on an item that is already turned, so the cap has to act on the height along
             // the item's own axis and not on page coordinates.
             i->setHeight(1e7f);
             return i;
         },
         "h=\"3000.00\""},
        {"scaled far beyond any label",
         [] {
             auto i = rectItem(10, 20, 30, 40, 12.35f);
             AffineTransform s;
             // Takes 30 by 40 to 3000000 by 4000000, so both sides end at 3000 and the proportions
             // are given up.
             s.scaleBy(1e5f);
             i->scaleAroundTranslation(AffineTransform(), s);
             return i;
         },
         "w=\"3000.00\" h=\"3000.00\""},
        {"moved far beyond any label",
         [] {
             auto i = rectItem(10, 20, 30, 40, 12.35f);
             i->setXPosition(-1e9f);
             return i;
         },
         "x=\"-3000.00\""},
        {"turned with the handle by a fraction of the last decimal",
         [] {
             auto i = rectItem(10, 20, 30, 40);
             // Turns about a distant point, so the corners travel far while the angle has to
             // settle on a value two decimals can hold, 12.35 for 12.3456.
             i->transform(turnAbout(12.3456f, Point(400, 300)));
             return i;
         },
         "rotation=\"12.35\""},
        {"turned to a hair short of a whole turn",
         [] {
             auto i = rectItem(10, 20, 30, 40);
             // 359.996 rounds to a whole turn. The expected text has the layer right after the
             // height, which proves that no rotation was written between them.
             i->transform(turnAbout(359.996f, Point(25, 40)));
             return i;
         },
         "w=\"30.00\" h=\"40.00\" layer"},
        {"turned a hair past none",
         [] {
             auto i = rectItem(10, 20, 30, 40);
             i->transform(turnAbout(0.004f, Point(-500, 800)));
             return i;
         },
         "h=\"40.00\" layer"},
        {"distributed around a circle: moved, then turned about its new centre",
         [] {
             auto i = rectItem(100, 100, 60, 20, 45);
             AffineTransform move;
             move.translate(133.3333f, -71.4286f);
             i->transform(move);
             // The centre is read after the move, so the item turns in place at its new position.
             // The angle adds up to 45 + 51.4286, written as 96.43.
             i->transform(turnAbout(360.0f / 7.0f, i->centerPoint()));
             return i;
         },
         "rotation=\"96.43\""},
        {"mirrored, turned and scaled on its own axes",
         [] {
             auto i = rectItem(50, 60, 80, -30, 200);
             // 200 - 17.777 is 182.223, written as 182.22. The unequal factors applied below must
             // not change it, because they act along the item's own axes.
             i->transform(turnAbout(-17.777f, Point(0, 0)));
             AffineTransform s;
             s.scaleXY(1.37f, 0.71f);
             AffineTransform to;
             to.translate(-50, -60);
             i->scaleAroundTranslation(to, s);
             return i;
         },
         "rotation=\"182.22\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QBGraphicsItemPtr item = c.make();
        const QString first = written(*item);
        if (c.expected)
            EXPECT_TRUE(first.contains(QLatin1String(c.expected))) << first.toStdString();
        QBGraphicsItem opened;
        // Two round trips follow. The first shows that the saved text describes the item, and the
        // second that a reopened item doesn't drift when it is saved again.
        opened.setAttributes(writtenAttributes(first));
        const QString second = written(opened);
        EXPECT_EQ(second.toStdString(), first.toStdString()) << "the first save reopens as it was";
        QBGraphicsItem again;
        again.setAttributes(writtenAttributes(second));
        EXPECT_EQ(written(again).toStdString(), second.toStdString());
        // What is shown is what reopens: the same rotation to its last decimal.
        EXPECT_NEAR(item->rotation(), opened.rotation(), 1e-3);
    }
}

TEST(QBGraphicsItem, RotatedItemsAtEveryAngleAndSizeKeepTheirNumbersAtEverySave)
{
    // Every size up to the cap, at angles all round: no save may move the
    // numbers of the one before.
    for (float size : {0.01f, 0.5f, 30.0f, 999.99f, 2999.99f, QBGraphicsItem::kLargestCoordinate}) {
        // Steps of 7.31 from 0.37 give 50 angles per size, none of them a multiple of 90, so both
        // axes have a part in x and in y.
        for (float degrees = 0.37f; degrees < 360; degrees += 7.31f) {
            SCOPED_TRACE(testing::Message() << size << " at " << degrees);
            // The origin lies close to the cap, where neighbouring floats are about 0.00024 apart.
            // That is coarse next to a side of 0.01, so errors in the corners weigh most here.
            auto item = rectItem(-2987.65f, 2876.54f, 30, size, degrees);
            QString text = written(*item);
            for (int save = 0; save < 3; ++save) {
                QBGraphicsItem opened;
                opened.setAttributes(writtenAttributes(text));
                const QString next = written(opened);
                // Stops at the first drift, since each later save starts from this text and would
                // only repeat the failure.
                ASSERT_EQ(next.toStdString(), text.toStdString());
                text = next;
            }
        }
    }
}

// ---- handles

TEST(QBGraphicsItem, HandleSquaresAtZoom)
{
    auto item = rectItem(100, 100, 50, 50);
    // A handle starts 2 times the zoom before its point and is 5.5 times the zoom wide, so it
    // isn't centred. At zoom 1 the handle of (100, 100) runs from 98 to 103.5, at zoom 2 from 96
    // to 107. The lower edge belongs to it and the upper one does not.
    const struct {
        float zoom;
        Point probe;
        int expected;
    } cases[] = {
        {1, Point(98, 98), 0},          {1, Point(103.4f, 103.4f), 0}, {1, Point(103.5f, 103.5f), -1},
        {1, Point(97.9f, 100), -1},     {2, Point(96, 96), 0},         {2, Point(106.9f, 106.9f), 0},
        {2, Point(107, 107), -1},       {2, Point(96, 146), 1},        {2, Point(146, 146), 2},
        {2, Point(146, 96), 3},         {0.5f, Point(99, 99), 0},      {0.5f, Point(98.9f, 99), -1},
        {1, Point(125, 125), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(item->controlPointIndexAt(c.probe, c.zoom), c.expected)
            << "zoom " << c.zoom << " at (" << c.probe.x << ", " << c.probe.y << ")";
    EXPECT_EQ(QBGraphicsItem::handleRect(Point(10, 10), 2), Rect(6, 6, 11, 11));
}

TEST(QBGraphicsItem, HandleCursorsFollowTheRotation)
{
    using C = QBGraphicsItem::HandleCursor;
    // The cursor of the first handle changes at 45, 135, 225 and 315 degrees: 134 still has the
    // one used at 90, and 135 has the other. An angle on the boundary already belongs to the next
    // range.
    const struct {
        float rotation;
        C first;
    } cases[] = {{0, C::ResizeNESW}, {45, C::ResizeNWSE}, {90, C::ResizeNWSE}, {134, C::ResizeNWSE},
                 {135, C::ResizeNESW}, {180, C::ResizeNESW}, {225, C::ResizeNWSE}, {315, C::ResizeNESW}};
    for (const auto& c : cases) {
        const std::vector<C> cursors = rectItem(0, 0, 10, 10, c.rotation)->handleCursors();
        ASSERT_EQ(cursors.size(), 4u);
        // Neighbouring corners lie on different diagonals, so the two resize cursors alternate
        // around the rectangle.
        const C other = c.first == C::ResizeNWSE ? C::ResizeNESW : C::ResizeNWSE;
        EXPECT_EQ(cursors, std::vector<C>({c.first, other, c.first, other})) << c.rotation;
    }
    // An item with two points has no corners to resize by, so both of its handles show the move
    // cursor.
    auto line = std::make_shared<QBGraphicsItem>();
    const Point ends[2] = {Point(0, 0), Point(5, 5)};
    line->setControlPoints(ends, 2);
    EXPECT_EQ(line->handleCursors(), std::vector<C>({C::Move, C::Move}));
}

TEST(QBGraphicsItem, CursorRectanglesOverTheHandles)
{
    // The provider is shared by all items. Here it returns a different stock cursor for each kind,
    // so the areas below reveal which kind was asked for.
    QBGraphicsItem::setCursorProvider([](QBGraphicsItem::HandleCursor which) {
        switch (which) {
        case QBGraphicsItem::HandleCursor::Move: return kit::Cursor::openHandCursor();
        case QBGraphicsItem::HandleCursor::ResizeNWSE: return kit::Cursor::resizeLeftCursor();
        case QBGraphicsItem::HandleCursor::ResizeNESW: return kit::Cursor::resizeRightCursor();
        }
        return kit::Cursor();
    });
    kit::View view(Rect(0, 0, 200, 200));
    auto item = rectItem(10, 20, 30, 40, 45);
    item->resetCursorRects(view, 2);
    // Taken away before the first assertion, because a failing ASSERT leaves the test and would
    // pass the provider on to later ones.
    QBGraphicsItem::setCursorProvider(nullptr);

    const auto& areas = view.cursorAreas();
    ASSERT_EQ(areas.size(), 4u);
    const std::vector<Point> p = item->points();
    for (size_t i = 0; i < 4; ++i) {
        // The cursor areas must be the same squares the hit test uses, or the cursor would change
        // where a click finds no handle.
        EXPECT_EQ(areas[i].rect, QBGraphicsItem::handleRect(p[i], 2));
        EXPECT_EQ(areas[i].cursor,
                  i % 2 == 0 ? kit::Cursor::resizeLeftCursor() : kit::Cursor::resizeRightCursor());
    }
    EXPECT_EQ(QBGraphicsItem::cursorFor(QBGraphicsItem::HandleCursor::Move), kit::Cursor::crosshairCursor())
        << "without the application's cursors";
}

// ---- hit tests through the collector

TEST(QBGraphicsItem, ClicksAndRubberBandsThroughTheCollector)
{
    // A rectangle of zero size is a click, a larger one a rubber band. The reach of a click sits
    // lower than the item, which spans y from 0 to 50: 49 misses and 47.5 hits, while -2 still
    // hits and -3 misses. To the left and right it extends past the edge by at least 1.5.
    const struct {
        const char* what;
        Rect arg;
        bool selected;
    } cases[] = {
        {"click inside", Rect(50, 25, 0, 0), true},
        {"click 1 below the top edge", Rect(50, 49, 0, 0), false},
        {"click 2.5 below the top edge", Rect(50, 47.5f, 0, 0), true},
        {"click 1 below the lower edge", Rect(50, -1, 0, 0), true},
        {"click 2 below the lower edge", Rect(50, -2, 0, 0), true},
        {"click 3 below the lower edge", Rect(50, -3, 0, 0), false},
        {"click 1.5 left of the left edge", Rect(-1.5f, 25, 0, 0), true},
        {"click 1.5 right of the right edge", Rect(101.5f, 25, 0, 0), true},
        {"click 3 right of the right edge", Rect(103, 25, 0, 0), false},
        {"band over a corner", Rect(90, 40, 20, 20), true},
        {"band elsewhere", Rect(200, 200, 10, 10), false},
        {"band of zero height touching", Rect(90, 60, 20, 0), false},
        {"band starting inside", Rect(50, 25, 200, 200), true},
    };
    for (const auto& c : cases) {
        auto item = rectItem(0, 0, 100, 50);
        QBCollector collector(c.arg, 1, 0);
        item->addIfSelected(collector);
        EXPECT_EQ(collector.hasArray(), c.selected) << c.what;
        // The last object is asked for only after a hit, as a collector that found nothing has
        // none to give.
        if (c.selected) {
            EXPECT_EQ(collector.lastObject(), item);
        }
    }
}

TEST(QBGraphicsItem, LockedItemsAndOtherLayersAreNeverCollected)
{
    const Rect click(50, 25, 0, 0);
    auto locked = rectItem(0, 0, 100, 50);
    locked->setLocked(true);
    auto foreground = rectItem(0, 0, 100, 50);
    foreground->setLayer(1);
    auto plain = rectItem(0, 0, 100, 50);

    // Collects on layer 0. The locked item is on that layer and is refused for its lock, while the
    // unlocked one is refused for its layer.
    QBCollector background(click, 1, 0);
    locked->addIfSelected(background);
    foreground->addIfSelected(background);
    EXPECT_FALSE(background.hasArray());

    QBCollector front(click, 1, 1);
    foreground->addIfSelected(front);
    EXPECT_EQ(front.array(), QBCollector::Objects({foreground}));

    QBCollector noLayer(click, QBCollector::Objects{});
    plain->addIfSelected(noLayer);
    EXPECT_FALSE(noLayer.hasArray()) << "layer -1 matches no item";

    // The point lies outside the rectangle but inside the handle of p0, which runs from -2 to 3.5.
    // So the locked item is turned away for its lock and not for a missed handle.
    QBCollector handle(Point(-1, -1), 1, 0);
    locked->addIfControlPointSelected(handle);
    foreground->addIfControlPointSelected(handle);
    EXPECT_FALSE(handle.hasArray());
    plain->addIfControlPointSelected(handle);
    EXPECT_EQ(handle.array(), QBCollector::Objects({plain}));

    // The middle of the item is inside its body but on no handle, and the handle test doesn't fall
    // back to the body.
    QBCollector miss(Point(50, 25), 1, 0);
    plain->addIfControlPointSelected(miss);
    EXPECT_FALSE(miss.hasArray());

    // Sorting by lock pays no heed to the layer: the item on layer 1 lands among the unlocked ones
    // beside the one on layer 0.
    QBGraphicsItemList lockedOnes, unlockedOnes;
    for (const auto& item : {locked, foreground, plain}) {
        item->addIfLocked(lockedOnes);
        item->addIfUnlocked(unlockedOnes);
    }
    EXPECT_EQ(lockedOnes, QBGraphicsItemList({locked}));
    EXPECT_EQ(unlockedOnes, QBGraphicsItemList({foreground, plain}));
}

// ---- moving, scaling, rotating, fitting

TEST(QBGraphicsItem, DraggingAHandleKeepsTheRectangleRectangular)
{
    // The dragged corner pulls one coordinate of each neighbour along, and the opposite corner
    // stays. Moving p2 by (10, 5) takes it to (110, 55), gives p1 the new y and p3 the new x, and
    // leaves p0 at (0, 0).
    const struct {
        int index;
        float dx, dy;
        std::vector<Point> expected;
    } cases[] = {
        {2, 10, 5, {Point(0, 0), Point(0, 55), Point(110, 55), Point(110, 0)}},
        {0, -5, -5, {Point(-5, -5), Point(-5, 50), Point(100, 50), Point(100, -5)}},
        {1, 3, 4, {Point(3, 0), Point(3, 54), Point(100, 54), Point(100, 0)}},
        {3, -10, 2, {Point(0, 2), Point(0, 50), Point(90, 50), Point(90, 2)}},
    };
    for (const auto& c : cases) {
        auto item = rectItem(0, 0, 100, 50);
        item->translateViaControlPoint(c.index, c.dx, c.dy);
        expectPoints(*item, c.expected, 0);
    }
    // A rotated item has no shared coordinates: only the dragged point moves.
    auto turned = rectItem(0, 0, 100, 50, 30);
    std::vector<Point> expected = turned->points();
    expected[2] = Point(expected[2].x + 1, expected[2].y + 1);
    turned->translateViaControlPoint(2, 1, 1);
    expectPoints(*turned, expected, 0);
    // An index beyond the last point changes nothing.
    turned->translateViaControlPoint(9, 1, 1);
    expectPoints(*turned, expected, 0);
}

TEST(QBGraphicsItem, MovingScalingAndRotating)
{
    auto item = rectItem(10, 10, 20, 10);
    AffineTransform move;
    move.translate(5, -5);
    item->transform(move);
    EXPECT_EQ(item->boundsWithRotation(), Rect(15, 5, 20, 10));

    // Scaled along its own axes about its first corner, whatever its rotation.
    auto turned = rectItem(0, 0, 100, 50, 90);
    AffineTransform toOrigin; // the fixed point p0 is already at the origin
    AffineTransform scale;
    scale.scaleXY(2, 0.5f);
    // The factors follow the item's axes: the width of 100 doubles and the height of 50 halves.
    // Along the page axes the width, which points up at 90 degrees, would have shrunk to 50.
    turned->scaleAroundTranslation(toOrigin, scale);
    float r = 0;
    Rect b = turned->boundsWithRotation(&r);
    EXPECT_NEAR(r, 90, 1e-4);
    EXPECT_NEAR(b.size.width, 200, 1e-3);
    EXPECT_NEAR(b.size.height, 25, 1e-3);
    EXPECT_EQ(b.origin, Point(0, 0));

    // About the opposite corner: that corner stays where it was.
    auto box = rectItem(10, 10, 20, 10);
    AffineTransform toCorner;
    // The first transform moves the fixed point to zero, here the corner (30, 20). The origin (10,
    // 10) becomes (-20, -10), doubles to (-40, -20) and moves back to (-10, 0).
    toCorner.translate(-30, -20);
    AffineTransform twice;
    twice.scaleBy(2);
    box->scaleAroundTranslation(toCorner, twice);
    expectPoints(*box, {Point(-10, 0), Point(-10, 20), Point(30, 20), Point(30, 0)});

    // Rotation keeps origin and size.
    auto spun = rectItem(10, 20, 30, 40);
    spun->setRotation(30);
    b = spun->boundsWithRotation(&r);
    EXPECT_NEAR(r, 30, 1e-3);
    EXPECT_EQ(b.origin, Point(10, 20));
    EXPECT_NEAR(b.size.width, 30, 1e-4);
    EXPECT_NEAR(b.size.height, 40, 1e-4);
    spun->setWidth(50);
    // A negative height flips the item across its width axis. The rotation stays 30 because the
    // direction of the width is unchanged.
    spun->setHeight(-10);
    b = spun->boundsWithRotation(&r);
    EXPECT_NEAR(r, 30, 1e-3);
    EXPECT_NEAR(b.size.width, 50, 1e-4);
    EXPECT_NEAR(b.size.height, -10, 1e-4);

    spun->setXPosition(0);
    spun->setYPosition(-5);
    EXPECT_NEAR(spun->xPosition(), 0, 1e-5);
    EXPECT_NEAR(spun->yPosition(), -5, 1e-5);

    spun->normalizeRectangle();
    EXPECT_FLOAT_EQ(spun->rotation(), 360);
    // Both rectangles are read after normalizing. With no rotation left, and no side running
    // backwards, the item's own size and its drawn size have to agree.
    const Rect n = spun->boundsWithRotation();
    const Rect d = spun->drawnBounds();
    EXPECT_NEAR(n.size.width, d.size.width, 1e-4);
    EXPECT_NEAR(n.size.height, d.size.height, 1e-4);
    EXPECT_EQ(spun->points()[0], n.origin) << "first point bottom left";
}

TEST(QBGraphicsItem, ScaleToFit)
{
    // Linear fitting uses one factor for both sides, the smaller one without fill and the larger
    // one with it, then centres the item. For 200 by 100 in 100 by 100 the factors are 0.5 and 1,
    // so the result is 100 by 50 at y 25. With fill, 200 by 400 takes 0.5 over 0.25 and hangs over
    // by 50 at each end. Bleed widens the target on all sides: 100 by 200 with 5 becomes 110 by
    // 210 at (-5, -5).
    const struct {
        const char* what;
        Rect item;
        Size target;
        bool linear, fill, expand;
        float bleed;
        bool changed;
        Rect result;
    } cases[] = {
        {"smaller, linear, no fill", Rect(0, 0, 200, 100), Size(100, 100), true, false, false, 0, true, Rect(0, 25, 100, 50)},
        {"smaller, linear, fill", Rect(0, 0, 200, 400), Size(100, 100), true, true, false, 0, true, Rect(0, -50, 100, 200)},
        {"larger in one axis", Rect(0, 0, 50, 200), Size(100, 100), true, false, false, 0, false, Rect(0, 0, 50, 200)},
        {"larger, may expand", Rect(0, 0, 50, 25), Size(100, 100), true, false, true, 0, true, Rect(0, 25, 100, 50)},
        {"non-linear with bleed", Rect(0, 0, 10, 20), Size(100, 200), false, false, true, 5, true, Rect(-5, -5, 110, 210)},
        {"about the smallest point", Rect(50, 50, 20, 20), Size(10, 10), true, false, false, 0, true, Rect(50, 50, 10, 10)},
    };
    for (const auto& c : cases) {
        auto item = rectItem(c.item.origin.x, c.item.origin.y, c.item.size.width, c.item.size.height);
        // The returned flag says whether the item was scaled. Without leave to expand, an item
        // narrower than the target keeps its size even though it is too high, and the answer is
        // false.
        EXPECT_EQ(item->scaleToFit(c.target, c.linear, c.fill, c.expand, c.bleed), c.changed) << c.what;
        const Rect b = item->boundsWithRotation();
        EXPECT_NEAR(b.origin.x, c.result.origin.x, 1e-3) << c.what;
        EXPECT_NEAR(b.origin.y, c.result.origin.y, 1e-3) << c.what;
        EXPECT_NEAR(b.size.width, c.result.size.width, 1e-3) << c.what;
        EXPECT_NEAR(b.size.height, c.result.size.height, 1e-3) << c.what;
    }
}

TEST(QBGraphicsItem, MirroredItemFitsLikeAnyOther)
{
    auto item = std::make_shared<QBGraphicsItem>();
    const Point corners[4] = {Point(10, 20), Point(10, 60), Point(-20, 60), Point(-20, 20)};
    item->setControlPoints(corners, 4);
    // The drawn rectangle spans x from -20 to 10 and y from 20 to 60, so both factors are 0.5.
    // Scaling works from its smallest point (-20, 20), not from the stored origin at (10, 20).
    ASSERT_TRUE(item->scaleToFit(Size(15, 20), false, false, false, 0));
    const Rect b = item->drawnBounds();
    EXPECT_NEAR(b.origin.x, -20, 1e-4);
    EXPECT_NEAR(b.origin.y, 20, 1e-4);
    EXPECT_NEAR(b.size.width, 15, 1e-4);
    EXPECT_NEAR(b.size.height, 20, 1e-4);
    EXPECT_FLOAT_EQ(item->rotation(), 180) << "still mirrored, not flipped";
}

// ---- zero-size items

TEST(QBGraphicsItem, ZeroSizeItemsNeverProduceNaN)
{
    // A side without length gives no direction and no divisor, so both the angle and a fitting
    // factor could turn into NaN. The turned shapes have one side left from which the angle can be
    // told.
    const struct {
        const char* what;
        Rect rect;
        float rotation;
    } shapes[] = {
        {"point", Rect(5, 5, 0, 0), 0},
        {"zero width", Rect(5, 5, 0, 20), 0},
        {"zero height", Rect(5, 5, 20, 0), 0},
        {"zero width, turned", Rect(5, 5, 0, 20), 45},
        {"zero height, turned", Rect(5, 5, 20, 0), 120},
    };
    const struct {
        const char* what;
        std::function<void(QBGraphicsItem&)> op;
    } ops[] = {
        {"fit linear", [](QBGraphicsItem& i) { i.scaleToFit(Size(100, 50), true, false, true, 0); }},
        {"fit linear fill", [](QBGraphicsItem& i) { i.scaleToFit(Size(100, 50), true, true, true, 3); }},
        {"fit each axis", [](QBGraphicsItem& i) { i.scaleToFit(Size(100, 50), false, false, true, 0); }},
        {"fit smaller", [](QBGraphicsItem& i) { i.scaleToFit(Size(1, 1), true, false, false, 0); }},
        {"scale", [](QBGraphicsItem& i) {
             AffineTransform s;
             s.scaleXY(3, 0.5f);
             i.scaleAroundTranslation(AffineTransform(), s);
         }},
        {"rotate", [](QBGraphicsItem& i) { i.setRotation(33); }},
        {"width", [](QBGraphicsItem& i) { i.setWidth(10); }},
        {"normalize", [](QBGraphicsItem& i) { i.normalizeRectangle(); }},
    };
    for (const auto& shape : shapes) {
        for (const auto& op : ops) {
            // Each of the 40 pairs of shape and operation gets a new item, so one operation can't
            // give a shape back the size that the next one needs missing.
            auto item = rectItem(shape.rect.origin.x, shape.rect.origin.y, shape.rect.size.width,
                                 shape.rect.size.height, shape.rotation);
            op.op(*item);
            expectFinite(*item, (std::string(shape.what) + ", " + op.what).c_str());
            QBPackageFiles files;
            const QString text = *item->argumentStringRepresentation(files);
            // A number that isn't finite would show in the text as nan or inf, so the written form
            // is checked as well as the values.
            EXPECT_FALSE(text.contains("nan", Qt::CaseInsensitive) || text.contains("inf", Qt::CaseInsensitive))
                << text.toStdString();
        }
    }
}

TEST(QBGraphicsItem, ZeroSizeItemsKeepTheirRotationAndFitSensibly)
{
    auto point = rectItem(5, 5, 0, 0);
    EXPECT_FLOAT_EQ(point->rotation(), 360);
    // With both sides at zero there is no factor to work out, so the answer is false and the
    // points stay where they are.
    EXPECT_FALSE(point->scaleToFit(Size(100, 100), true, false, true, 0)) << "nothing to scale";
    expectPoints(*point, std::vector<Point>(4, Point(5, 5)), 0);

    auto thin = rectItem(0, 0, 0, 20, 45);
    float r = 0;
    Rect b = thin->boundsWithRotation(&r);
    EXPECT_NEAR(r, 45, 1e-3) << "the height axis still tells the rotation";
    EXPECT_NEAR(b.size.width, 0, 1e-4);
    EXPECT_NEAR(b.size.height, 20, 1e-4);

    auto flat = rectItem(0, 0, 40, 0);
    // Only the width can give a factor, 100 / 40 = 2.5, and the height of zero stays zero.
    // Centring then puts the line at half the target's height, y = 50.
    ASSERT_TRUE(flat->scaleToFit(Size(100, 100), true, false, true, 0));
    b = flat->boundsWithRotation();
    EXPECT_NEAR(b.size.width, 100, 1e-3) << "the other axis's factor";
    EXPECT_NEAR(b.size.height, 0, 1e-4);
    EXPECT_NEAR(b.origin.y, 50, 1e-4) << "centred on the target";

    // The points alone would also fit a height of 20 turned by 180 degrees. With no width to
    // decide between the two, the item has to answer no rotation and keep the negative height.
    auto mirroredThin = rectItem(0, 0, 0, -20);
    EXPECT_FLOAT_EQ(mirroredThin->rotation(), 360) << "an unrotated item stays unrotated";
    EXPECT_FLOAT_EQ(mirroredThin->height(), -20);
}

// ---- copying and identifiers

TEST(QBGraphicsItem, CopiesKeepClassPointsLockAndLayer)
{
    auto item = std::make_shared<ProbeItem>();
    item->setRectControlPointsOrigin(Point(1, 2), Point(3, 4), 10);
    item->setLocked(true);
    item->setLayer(1);
    const QBGraphicsItemPtr copy = item->copy();
    ASSERT_NE(copy, item);
    // The class has to survive although copy() returns a pointer to the base.
    ASSERT_TRUE(std::dynamic_pointer_cast<ProbeItem>(copy));
    EXPECT_EQ(copy->points(), item->points());
    EXPECT_TRUE(copy->locked());
    EXPECT_EQ(copy->layer(), 1);
    // A shift by (5, 5) applied to the copy alone would show in the original too if they shared
    // their points.
    copy->transform(AffineTransform(1, 0, 0, 1, 5, 5));
    EXPECT_NE(copy->points(), item->points()) << "the copy has its own points";

    const QBGraphicsItemPtr plain = std::make_shared<QBGraphicsItem>()->copy();
    EXPECT_EQ(plain->className(), "QBGraphicsItem");
    // Copying must not fill in the default points for an item that has none.
    EXPECT_EQ(plain->nControlPoints(), 0);
}

TEST(QBGraphicsItem, PastedIdentifiersThatClashAreRenumbered)
{
    QBDesignElement element(QStringLiteral("Disc"), nullptr);
    auto existing = std::make_shared<ProbeItem>();
    // The element already uses the identifier 1, which makes the pasted item with the same one the
    // clash.
    existing->id = QBUUID(QStringLiteral("1"));
    element.objectList().push_back(existing);

    auto clashing = std::make_shared<ProbeItem>();
    clashing->id = QBUUID(QStringLiteral("1"));
    auto linking = std::make_shared<ProbeItem>();
    linking->id = QBUUID(QStringLiteral("fresh"));
    // This identifier is free, but the link names the clashing one. The link is meant for the
    // pasted item and not for the element's own, so it has to take the new identifier.
    linking->link = QBUUID(QStringLiteral("1"));
    // An item without an identifier or link is part of the list, so renumbering has to pass over
    // it.
    auto plain = std::make_shared<QBGraphicsItem>();

    QBGraphicsItem::renumberUUIDConflictsIn({clashing, linking, plain}, element);
    ASSERT_TRUE(clashing->id);
    EXPECT_NE(clashing->id->uuidString(), "1");
    // A new identifier is a UUID in its usual text form, 32 hexadecimal digits and 4 dashes.
    EXPECT_EQ(clashing->id->uuidString().size(), 36);
    EXPECT_EQ(linking->link, clashing->id) << "links among the pasted items follow";
    EXPECT_EQ(linking->id->uuidString(), "fresh") << "no clash, no change";
    EXPECT_EQ(existing->id->uuidString(), "1") << "the element's own items keep theirs";
}

// ---- drawing

using Canvas = qmtest::ImageCanvas;

TEST(QBGraphicsItem, SelectionHandlesAreWhiteSquaresFramedInTheCurrentColour)
{
    Canvas canvas;
    auto item = rectItem(20, 20, 50, 50);
    kit::Color::redColor().set();
    // The frame takes the colour that is current at the call, so red has to be set first. The
    // inside is white whatever that colour is.
    item->drawSelection(nullptr, 4);
    // Handle of p0 at zoom 4: (12, 12) to (34, 34), framed 4 wide.
    EXPECT_EQ(canvas.at(14, 14), QColor(255, 0, 0)) << "frame";
    EXPECT_EQ(canvas.at(32, 20), QColor(255, 0, 0)) << "frame, right side";
    EXPECT_EQ(canvas.at(23, 23), QColor(255, 255, 255)) << "inside";
    // Grey is what the canvas shows where nothing was drawn. This pixel lies within the item but
    // outside its handles.
    EXPECT_EQ(canvas.at(45, 45), QColor(128, 128, 128)) << "the base item draws no outline";
    EXPECT_EQ(canvas.at(10, 10), QColor(128, 128, 128));
    // Handle of p2 at (70, 70): (62, 62) to (84, 84).
    EXPECT_EQ(canvas.at(73, 73), QColor(255, 255, 255));
    EXPECT_EQ(canvas.at(83, 70), QColor(255, 0, 0));
}

TEST(QBGraphicsItem, CentreCrossHair)
{
    Canvas canvas;
    kit::Color::blackColor().set();
    // The centre is (50, 50). The probes at 55 lie on the strokes, while 63 and 60 lie just past
    // their ends at 62 and 59.
    rectItem(0, 0, 100, 100)->drawCenterCrossHair();
    // Asks for darker than the grey ground and not for pure black, so a stroke blended over two
    // rows of pixels passes too.
    EXPECT_LT(canvas.at(55, 50).red(), 128) << "horizontal stroke";
    EXPECT_LT(canvas.at(50, 55).red(), 128) << "vertical stroke";
    EXPECT_EQ(canvas.at(63, 50), QColor(128, 128, 128)) << "12 to each side";
    EXPECT_EQ(canvas.at(50, 60), QColor(128, 128, 128)) << "9 up";

    Canvas small;
    kit::Color::blackColor().set();
    // The smaller side is 8, so the strokes around the centre (50, 44) are cut to 4. The pixel at
    // 52 is drawn and the one at 55 is not.
    rectItem(40, 40, 20, 8)->drawCenterCrossHair();
    EXPECT_LT(small.at(52, 44).red(), 128);
    EXPECT_EQ(small.at(55, 44), QColor(128, 128, 128)) << "half the smaller side";
}

// ---- canvas refresh

class FakeCanvas : public kit::View, public QBDesignFocusViewInterface {
public:
    // The test hands the item no canvas. The item can reach one only through the shell's window,
    // and the tag marks this view as the one to tell.
    FakeCanvas() { setTag(kQBDesignCanvasTag); }
    std::shared_ptr<QBDesignDocument> document() const override { return nullptr; }
    void setDocument(const std::shared_ptr<QBDesignDocument>&) override {}
    // Stores the bare pointer to compare it later and does not keep the item alive.
    void refreshIfDisplaysItem(const QBGraphicsItem* item) override { refreshed.push_back(item); }
    void changeImageRepForItem(const QBGraphicsItemPtr&, const std::shared_ptr<kit::ImageRep>&, bool) override {}
    kit::UndoManager* undoManager() override { return nullptr; }
    void mouseDown(const kit::Event&) override {}
    void notifyCursorAngle(float) override {}

    std::vector<const QBGraphicsItem*> refreshed;
};

class FakeShell : public QBShellServices {
public:
    kit::Window* applicationWindow() override { return window; }
    kit::Window* window = nullptr;
};

TEST(QBGraphicsItem, ScriptingChangesRefreshTheCanvas)
{
    auto item = rectItem(0, 0, 10, 10);
    // Runs while no shell is set, so a change must work without anything to notify.
    item->setXPosition(5); // no shell, no window: nothing to tell
    EXPECT_FLOAT_EQ(item->xPosition(), 5);

    auto* window = new kit::Window();
    auto* content = new kit::View(Rect(0, 0, 400, 300));
    window->setContentView(content);
    auto* canvas = new FakeCanvas;
    content->addSubview(canvas);
    FakeShell shell;
    shell.window = window;
    // The shell lives on this test's stack, so the shared pointer to it is cleared again before
    // the test ends.
    QBShellServices::setShared(&shell);
    item->setYPosition(7);
    item->setRotation(90);
    QBShellServices::setShared(nullptr);
    // Two changes give exactly two refreshes of this item, so a missed one and a doubled one both
    // fail.
    EXPECT_EQ(canvas->refreshed, std::vector<const QBGraphicsItem*>({item.get(), item.get()}));
    // Comes after the check, because the canvas that holds the list hangs below this window.
    delete window;
}

} // namespace

// Opens the items' number formatting to the test.
struct FormatProbe : QBGraphicsItem {
    using QBGraphicsItem::format;
};

TEST(QBGraphicsItemTest, NumberFieldsAreWrittenExactlyAsPrintfWritesThem)
{
    // Halves that round to even, values just under and over a rounding
    // step, negative zero, large and tiny numbers, and what is not a number.
    const double values[] = {0.0,  -0.0,   0.005,  0.015,   0.125,     2.675,   1.005,     -3.14159, 99.995,
                             1e10, 1e-7,   -1e-7,  123456.789, 1e300, 3.4e38, -0.004999, 0.5,     1.5,
                             std::nan(""), std::numeric_limits<double>::infinity()};
    for (const char* fmt : {"%.2f", "%f", "x=\"%.2f\" y =\"%.1f\" ", "%.0f%%", "%.3f"}) {
        for (double v : values) {
            // Has room for the longest case, 1e300 written twice: each takes over 300 characters.
            char expected[1024];
            // Both values are passed to each format, also to those with a single field, because
            // printf ignores arguments left over.
            std::snprintf(expected, sizeof expected, fmt, v, v);
            EXPECT_EQ(FormatProbe::format(fmt, v, v), QString::fromLatin1(expected)) << fmt << " " << v;
        }
    }
    // Includes the smallest int, whose positive counterpart doesn't fit in an int, so negating it
    // to print its digits would overflow.
    for (int v : {0, -1, 1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "layer=\"%d\"", v);
        EXPECT_EQ(FormatProbe::format("layer=\"%d\"", v), QString::fromLatin1(expected)) << v;
    }
    // Conversions the fast path does not know still come out as printf's.
    EXPECT_EQ(FormatProbe::format("%5.1f|%e", 2.25, 1.5), QStringLiteral("  2.2|1.500000e+00"));
}

// Opens the number reading to the test.
struct NumberProbe : QBGraphicsItem {
    using QBGraphicsItem::floatValue;
};

TEST(QBGraphicsItemTest, NumbersReadFromUtf8AsFromStrings)
{
    // Attributes are read from the parser's UTF-8 bytes; every field must
    // read as the string of the same text always did.
    const QString fields[] = {
        "", " ", "12.50", " 7.5xyz", "+3", "-0", "-", ".", ".5", "5.", "1e1", "1e", "1e+", "2E-3x", "nan", "inf",
        "-inf", "1e999", "-1e999", "3.4e38", "3.5e38", "\t\n 42", "0x1A", "1,5", "١٢", "1\u00e92", "\u00e9", "12\u20ac",
        QString(100, QLatin1Char('9')), QString(70, QLatin1Char(' ')) + "5", "99999999999999999999", "-2147483649",
        "2147483648", "007", "1 2",
    };
    for (const QString& field : fields) {
        SCOPED_TRACE(field.toStdString());
        // Kept in a variable because the view below only points at these bytes.
        const QByteArray utf8 = field.toUtf8();
        const float fromString = NumberProbe::floatValue(field);
        const float fromBytes = NumberProbe::floatValue(QUtf8StringView(utf8));
        // The sign is compared on its own, since -0 and 0 count as equal in the next check.
        EXPECT_EQ(std::signbit(fromString), std::signbit(fromBytes));
        // NaN is not equal to itself, so this line also fails if both ways read the field \"nan\"
        // as NaN.
        EXPECT_EQ(fromString, fromBytes);
        EXPECT_EQ(QBGraphicsItem::intValue(field), QBGraphicsItem::intValue(QUtf8StringView(utf8)));
    }
}

// Numbers are formatted without the C library where they can be; the text
// must be printf's in the C locale, ties and signs included.
TEST(QBGraphicsItemTest, FixedNumbersAreWrittenAsPrintfWritesThem)
{
    // printf takes its decimal point from the locale, so the expected texts are made in the C
    // locale. uselocale switches the calling thread only, and the value it returns is kept to
    // switch back.
    const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const locale_t previous = uselocale(cLocale);
    const auto printfOf = [](const char* fmt, double v) {
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, fmt, v);
        return QString::fromLatin1(buffer);
    };
    // Holds both zeros, binary ties such as 0.125, decimals that lie just beside a tie such as
    // 1.005, and the smallest double. At 1e14 doubles are 1/64 apart, so the added 0.125 is still
    // exact and makes a tie there too.
    std::vector<double> values{0.0, -0.0, 0.125, 0.375, -0.125, 2.5, 3.5, 0.005, 0.015, 0.025, 1.005, 2.675,
                               -2.675, 0.0049999999999999, 0.995, 9.995, 99.995, 1e-7, -1e-7, 5e-7, 1.5e-6,
                               1e-12, 1e-300, 4.9e-324, 123456789.125, 999999999999999.9, 1e14 + 0.125,
                               -1e14 - 0.375, 16777216.0, 0.1, 0.2, 0.3, 336.0, 511.99999999};
    // A fixed seed gives the same values at each run, so a failure can be repeated.
    std::mt19937_64 random(20261224);
    for (int i = 0; i < 20000; ++i) {
        // The exponent runs from -15 to 14 and the factor below from -1 to 1, which covers tiny
        // and large numbers of both signs.
        const double magnitude = std::pow(10.0, double(int(random() % 30)) - 15);
        const double v = (double(random() % 2000001) / 1000000.0 - 1.0) * magnitude;
        values.push_back(v);
        // Item coordinates are floats, so numbers that have passed through float are what the
        // formatter meets in use.
        values.push_back(double(float(v)));
        // Next to halves of the second decimal, and binary halves.
        values.push_back(double(qint64(random() % 200000) - 100000) / 100.0 + 0.005);
        // Odd eighths end in 125, 375, 625 or 875 and are exact in binary, so they are true ties
        // at two decimals.
        values.push_back(double(qint64(random() % 2000) - 1000) / 8.0);
    }
    for (const char* fmt : {"%.2f", "%f", "%.0f", "%.1f", "%.9f", "x=\"%.2f\" "}) {
        for (const double v : values) {
            ASSERT_EQ(FormatProbe::format(fmt, v), printfOf(fmt, v)) << fmt << " of " << v;
        }
    }
    // The old locale is put back before the new one is freed, as a locale must not be freed while
    // the thread uses it.
    uselocale(previous);
    freelocale(cLocale);
}

// Rectangles, ovals and lines write their arguments as bytes straight; they
// must be the strings' bytes in every state an item can be in.
TEST(QBGraphicsItemTest, ShapesWrittenToBytesAreTheirStringsUtf8)
{
    struct Case {
        const char* name;
        Point origin, corner;
        float rotation;
        bool locked;
        int layer;
        kit::Color color;
        std::optional<float> strokeWidth; // none: filled
    };
    // Components such as 0.005 and 0.995 lie near a rounding step at two decimals, where two ways
    // of writing would differ first.
    const kit::Color odd = kit::Color::calibratedRGB(0.005f, 0.333f, 0.995f, 0.5f);
    // Each row pairs geometry with the other states: no turn, a whole turn and one below the last
    // decimal, sizes far beyond the cap, and layers other than 0 and 1.
    const Case cases[] = {
        {"plain", Point(10, 20), Point(50, 60), 0, false, 1, kit::Color::calibratedRGB(1, 0, 0, 1), std::nullopt},
        {"turned, locked", Point(1.005f, -2), Point(30.125f, 40), 33, true, 0, odd, 1.0f},
        {"whole turn", Point(0, 0), Point(5, 5), 360, false, 2, odd, 0.125f},
        {"negative, huge", Point(-1e6f, 3e7f), Point(-2.5f, 4e8f), -90, true, -3, odd, 1e9f},
        {"tiny width", Point(0.004f, 0.006f), Point(0.01f, 0.02f), 0.004f, false, 7, odd, 0.004f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<QBGraphicsItem>> items;
        for (bool oval : {false, true}) {
            // The conditional needs a pointer to one class to convert to the other, so ovals and
            // rectangles can share the calls below. The unit rectangle is a placeholder that the
            // corners of the case replace.
            auto shape = oval ? std::make_shared<QBOvalItem>(kit::Rect(0, 0, 1, 1))
                              : std::make_shared<QBRectItem>(kit::Rect(0, 0, 1, 1));
            shape->setRectControlPointsOrigin(c.origin, c.corner, c.rotation);
            shape->setColor(c.color);
            // A case without a stroke width is a filled shape. With one, the shape is outlined and
            // the width is set as well.
            shape->setFill(!c.strokeWidth);
            if (c.strokeWidth)
                shape->setStrokeWidth(*c.strokeWidth);
            items.push_back(shape);
        }
        // A line is given by its two ends, so the rotation and the fill of the case don't apply to
        // it.
        auto line = std::make_shared<QBLineItem>(c.origin, c.corner);
        line->setColor(c.color);
        if (c.strokeWidth)
            line->setStrokeWidth(*c.strokeWidth);
        items.push_back(line);
        for (const auto& item : items) {
            item->setLocked(c.locked);
            item->setLayer(c.layer);
            QBPackageFiles files;
            // Starts with some text so that the test notices if the item overwrites the buffer and
            // does not append to it.
            QByteArray out = "before\n";
            item->appendStringRepresentation(out, files);
            // The second writing gets its own package files, so nothing the first one may have
            // added can affect it.
            QBPackageFiles again;
            EXPECT_EQ(out, "before\n" + item->stringRepresentation(again).toUtf8()) << item->className().toStdString();
        }
    }
}

TEST(QBGraphicsItemTest, ElementWrittenToBytesIsTheStringsUtf8)
{
    ProbeItem item;
    item.setRectControlPointsOrigin(Point(1.005f, -2), Point(30.125f, 40), 33);
    item.setLocked(true);
    // Besides no content and empty content, these hold characters that need escaping, a control
    // character, a noncharacter and half of a surrogate pair. The last has no UTF-8 form, so both
    // ways must replace it alike.
    const std::optional<QString> contents[] = {
        std::nullopt, QString(), "plain", "<a & b>", QString::fromUtf16(u"caf\u00e9 \u0007 \uFFFE\r\n"),
        QString::fromUtf16(u"lone \xD800 surrogate"),
    };
    // Names beyond ASCII and longer than any class's take the conversion.
    const QString names[] = {QStringLiteral("ProbeItem"), QString::fromUtf16(u"Probe\u00e9Item"),
                             QString(70, QLatin1Char('P'))};
    for (const QString& name : names) {
        // className() returns this field, so the element's tag changes with it, and each of the
        // three names is tried with each of the six contents.
        item.name = name;
        for (const auto& content : contents) {
            item.content = content;
            QBPackageFiles files;
            QByteArray out = "before\n";
            item.appendStringRepresentation(out, files);
            QBPackageFiles again;
            EXPECT_EQ(out, "before\n" + item.stringRepresentation(again).toUtf8()) << name.toStdString();
        }
    }
}
