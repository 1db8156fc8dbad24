/*
 * Implements a straight line between two control points, with a colour and a stroke width of its
 * own. The points are kept by the base class; drawing, hit testing, saving and most edits read
 * them through ends(), so they can count on two. Attributes are written either as a string or
 * straight into a byte buffer, and setAttributes reads the same names back. The position, end
 * point and script setters also refresh the display, which the plain setters leave to their
 * caller.
 */
#include "model/QBLineItem.h"

#include "common/ByteAppend.h"
#include "common/QBNSColorExtensions.h"
#include "kit/graphics/GraphicsContext.h"
#include "model/ShapeExtensions.h"

#include <cmath>

namespace {

constexpr char kAttrColor[] = "color";
constexpr char kAttrStrokeWidth[] = "strokeWidth";
constexpr char kAttrX1[] = "x1";
constexpr char kAttrY1[] = "y1";
constexpr char kAttrX2[] = "x2";
constexpr char kAttrY2[] = "y2";
// The names repeat the kAttr constants above and must match them, or setAttributes will not find
// what was saved. The trailing space separates the end points from the default attributes that
// follow.
constexpr char kEndPointsFormat[] = "x1=\"%f\" y1=\"%f\" x2=\"%f\" y2=\"%f\" ";
constexpr char kColorPrefix[] = "color=\"";
constexpr char kStrokeWidthFormat[] = "strokeWidth=\"%f\"";

// Start and end point; a line given fewer points (the caller's fault) reads
// the missing ones as the origin rather than past its buffer.
std::vector<kit::Point> ends(std::vector<kit::Point> p)
{
    if (p.size() < 2)
        p.resize(2);
    return p;
}

} // namespace

QBLineItem::QBLineItem() : color_(kit::Color::calibratedRGB(0, 0, 0, 1)) {}

QBLineItem::QBLineItem(kit::Point origin, kit::Point corner) : QBLineItem()
{
    setLineControlPointsOrigin(origin, corner);
}

void QBLineItem::setLineControlPointsOrigin(kit::Point origin, kit::Point corner)
{
    const kit::Point p[2] = {origin, corner};
    setControlPoints(p, 2);
}

// No colour means opaque black, not "leave unchanged".
void QBLineItem::setColor(const std::optional<kit::Color>& color)
{
    color_ = color ? *color : kit::Color::calibratedRGB(0, 0, 0, 1);
}

void QBLineItem::setStrokeWidth(float width)
{
    // Infinity and NaN are ignored and the previous width stays.
    if (std::isfinite(width))
        strokeWidth_ = width;
}

kit::BezierPath QBLineItem::getDrawingPath() const
{
    const std::vector<kit::Point> p = ends(points());
    kit::BezierPath path;
    path.moveToPoint(p[0]);
    path.lineToPoint(p[1]);
    return path;
}

kit::BezierPath QBLineItem::boundsPath() const
{
    const std::vector<kit::Point> p = ends(points());
    // The reach never drops below 2 points, so a hairline can still be hit. A width of 1 gives 2
    // and a width of 10 gives 5; at 4 both cases give 2.
    const float stretch = strokeWidth_ < 4 ? 2.0f : strokeWidth_ / 2;
    return bezierPathSelectingLine(p[0], p[1], stretch);
}

void QBLineItem::drawIn(kit::View* view, QBDesignElement* element)
{
    color_.set();
    // This default is shared by all paths and stays at this line's width after the call, as does
    // the current colour.
    kit::BezierPath::setDefaultLineWidth(strokeWidth_);
    kit::BezierPath path = getDrawingPath();
    path.setLineWidth(strokeWidth_);
    path.stroke();
}

bool QBLineItem::hitTest(kit::Point point) const { return boundsPath().containsPoint(point); }

void QBLineItem::setAttributes(const Attributes& attributes)
{
    setColor(colorWithString(attributes.value(kAttrColor)));
    // A missing width keeps the present one, whereas the colour above is replaced in any case.
    if (const std::optional<QUtf8StringView> width = attributes.find(kAttrStrokeWidth))
        strokeWidth_ = floatValue(*width);
    setLineControlPointsOrigin(kit::Point(floatAttribute(attributes, kAttrX1), floatAttribute(attributes, kAttrY1)),
                               kit::Point(floatAttribute(attributes, kAttrX2), floatAttribute(attributes, kAttrY2)));
    setDefaultAttributes(attributes);
}

// Writes the end points, the base class's default attributes, the colour and the width, in that
// order. A line from (0, 0) to (10, 5) begins x1="0.000000" y1="0.000000" x2="10.000000"
// y2="5.000000".
std::optional<QString> QBLineItem::argumentStringRepresentation(QBPackageFiles& context)
{
    const std::vector<kit::Point> p = ends(points());
    QString s = format(kEndPointsFormat, double(p[0].x), double(p[0].y), double(p[1].x), double(p[1].y));
    s += defaultArgumentStringRepresentation();
    s += QLatin1Char(' ');
    // color="<colour string>", put together without QString::arg.
    s += QLatin1StringView(kColorPrefix);
    s += colorString(color_);
    s += QLatin1Char('"');
    s += QLatin1Char(' ');
    s += format(kStrokeWidthFormat, double(strokeWidth_));
    return s;
}

// Produces the same attributes in the same order as argumentStringRepresentation, so the two must
// be changed together. Unlike the string, the bytes begin with a space that sets them off from
// what is already in the buffer.
bool QBLineItem::appendArgumentBytes(QByteArray& out, QBPackageFiles&)
{
    const std::vector<kit::Point> p = ends(points());
    appendBytes(out, ' ');
    appendFormatted(out, kEndPointsFormat, double(p[0].x), double(p[0].y), double(p[1].x), double(p[1].y));
    appendDefaultArgumentBytes(out);
    appendBytes(out, ' ');
    appendLiteral(out, kColorPrefix);
    appendColorString(out, color_);
    appendLiteral(out, "\" ");
    appendFormatted(out, kStrokeWidthFormat, double(strokeWidth_));
    return true;
}

QBGraphicsItemPtr QBLineItem::copy() const
{
    QBGraphicsItemPtr item = QBGraphicsItem::copy();
    // The cast relies on the base copy creating an object of this same class. A field added to
    // this class must be copied here too.
    auto* line = static_cast<QBLineItem*>(item.get());
    line->color_ = color_;
    line->strokeWidth_ = strokeWidth_;
    return item;
}

void QBLineItem::setXPosition(float x)
{
    const std::vector<kit::Point> p = ends(points());
    kit::AffineTransform t;
    // Moves the whole line so that its start lands on x: from (10, 5)-(30, 5), setting 15 shifts
    // both ends by 5 and keeps the length. setX2, by contrast, moves only the end point.
    t.translate(x - p[0].x, 0);
    // Writes the pair back first, so that the transform works on two points even if fewer were
    // stored.
    setControlPoints(p);
    transform(t);
    updateDisplay();
}

void QBLineItem::setYPosition(float y)
{
    const std::vector<kit::Point> p = ends(points());
    kit::AffineTransform t;
    t.translate(0, y - p[0].y);
    setControlPoints(p);
    transform(t);
    updateDisplay();
}

float QBLineItem::x2() const { return points()[1].x; }
float QBLineItem::y2() const { return points()[1].y; }

void QBLineItem::setX2(float x)
{
    const std::vector<kit::Point> p = ends(points());
    setLineControlPointsOrigin(p[0], kit::Point(x, p[1].y));
    updateDisplay();
}

void QBLineItem::setY2(float y)
{
    const std::vector<kit::Point> p = ends(points());
    setLineControlPointsOrigin(p[0], kit::Point(p[1].x, y));
    updateDisplay();
}

void QBLineItem::setColorFromScript(const QStringList& components)
{
    // Components that give no colour leave the line as it is; passing the empty result to setColor
    // would turn it black.
    if (const std::optional<kit::Color> color = colorFromScriptComponents(components)) {
        setColor(color);
        updateDisplay();
    }
}

void QBLineItem::setStrokeWidthFromScript(float width)
{
    setStrokeWidth(width);
    updateDisplay();
}
