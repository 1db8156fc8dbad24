#include "model/QBGraphicsItem.h"

#include "common/ByteAppend.h"
#include "common/FixedDecimal.h"

#include "model/services/QBDesignFocusViewInterface.h"
#include "common/QBNSColorExtensions.h"
#include "common/XMLExtensions.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/Cursor.h"
#include "kit/ui/View.h"
#include "model/QBCollector.h"
#include "model/QBDesignElement.h"
#include "model/QBGraphicsUtil.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <limits>
#include <mutex>

namespace {

using kit::AffineTransform;
using kit::BezierPath;
using kit::Point;
using kit::Rect;

// Attribute names and fixed texts of the item element.
constexpr char kAttrX[] = "x";
constexpr char kAttrY[] = "y";
constexpr char kAttrW[] = "w";
constexpr char kAttrH[] = "h";
constexpr char kAttrRotation[] = "rotation";
constexpr char kAttrLocked[] = "locked";
constexpr char kAttrLayer[] = "layer";
constexpr char kTrue[] = "TRUE";
constexpr char kGeometryFormat[] = "x=\"%.2f\" y =\"%.2f\" w=\"%.2f\" h=\"%.2f\" ";
constexpr char kRotationFormat[] = " rotation=\"%.2f\" ";
constexpr char kLockedText[] = "locked=\"TRUE\"";
constexpr char kLayerFormat[] = "layer=\"%d\"";

// The colour of the selection outline: calibrated blue at alpha 0.7.
const kit::Color& selectionOutlineColor()
{
    static const kit::Color color = kit::Color::calibratedRGB(0, 0, 1, 0.7f);
    return color;
}

Point minus(Point a, Point b) { return Point(a.x - b.x, a.y - b.y); }

// The rotation of four points: the angle of the width axis. An item of zero
// width has no width axis; its height axis, a quarter turn on, still tells
// how the item is turned, which keeps its size and rotation meaningful. A
// height axis pointing straight down is taken as an unrotated mirrored item.
float rotationOfCorners(const std::vector<Point>& p)
{
    if (p[0] == p[3] && p[0] != p[1]) {
        const float up = QBGraphicsUtil::angleDegreesOfLineSegmentFrom(p[0], p[1]);
        if (up == 270.0f)
            return 360.0f;
        float r = up - 90.0f;
        while (r <= 0)
            r += 360.0f;
        while (r > 360)
            r -= 360.0f;
        return r;
    }
    const float along = QBGraphicsUtil::angleDegreesOfLineSegmentFrom(p[0], p[3]);
    // The corners are floats: the angle of a short axis far from the origin
    // is only as good as their last bits. When the height axis is the longer
    // one, its angle (a quarter turn back) is the finer measure; the width
    // axis still tells which of the two opposite directions it is, so a
    // mirrored item stays mirrored.
    const double wide = std::hypot(double(p[3].x) - p[0].x, double(p[3].y) - p[0].y);
    const double high = std::hypot(double(p[1].x) - p[0].x, double(p[1].y) - p[0].y);
    if (!(high > wide) || !std::isfinite(high))
        return along;
    double fine = double(QBGraphicsUtil::angleDegreesOfLineSegmentFrom(p[0], p[1])) - 90.0;
    auto apart = [](double a, double b) {
        const double d = std::fmod(std::fabs(a - b), 360.0);
        return std::min(d, 360.0 - d);
    };
    if (apart(fine, along) > 90.0)
        fine += 180.0;
    while (fine <= 0)
        fine += 360.0;
    while (fine > 360)
        fine -= 360.0;
    // Nearly the same angle, measured better; anything else (corners that
    // are no rectangle) keeps the width axis's own.
    return apart(fine, along) < 45.0 ? float(fine) : along;
}

// A whole turn (including none) leaves the corners exactly where they are;
// applying it through sine and cosine would only add rounding.
bool isWholeTurn(float degrees) { return std::fmod(double(degrees), 360.0) == 0.0; }

// A rotation as the file holds it: two decimals. One that rounds to a whole
// turn is written as none would be ("0.00" reads back unrotated), so it is
// none.
float fileRotation(float degrees)
{
    if (!std::isfinite(degrees))
        return degrees;
    const double rounded = std::round(double(degrees) * 100.0) / 100.0;
    return isWholeTurn(float(rounded)) ? 0.0f : float(rounded);
}

// A counter-clockwise rotation about the origin, exact at quarter turns.
kit::AffineTransform turnMatrix(double degrees)
{
    double turn = std::fmod(degrees, 360.0);
    if (turn < 0)
        turn += 360.0;
    double c = 1, s = 0;
    if (turn == 0) {
        c = 1, s = 0;
    } else if (turn == 90) {
        c = 0, s = 1;
    } else if (turn == 180) {
        c = -1, s = 0;
    } else if (turn == 270) {
        c = 0, s = -1;
    } else {
        const double radians = turn * M_PI / 180.0;
        c = std::cos(radians);
        s = std::sin(radians);
    }
    return kit::AffineTransform(float(c), float(s), float(-s), float(c), 0, 0);
}

// A position or size as far as an item may go (kLargestCoordinate).
float capped(float v)
{
    constexpr float kLargest = QBGraphicsItem::kLargestCoordinate;
    return std::isfinite(v) ? std::clamp(v, -kLargest, kLargest) : 0.0f;
}

// A size as the file holds it: capped, and none when it is written as
// "0.00" (a width the file reads as none turns the item's rotation over to
// its height axis, which would change the numbers of the next save).
float fileSize(float v)
{
    v = capped(v);
    return std::fabs(v) < 0.005f ? 0.0f : v;
}

// The four corners of the rectangle at `origin` of signed size (w, h),
// turned by `degrees` about the origin: exactly what the reader builds from
// the file's numbers.
void buildCorners(Point (&p)[4], Point origin, float w, float h, float degrees)
{
    const Point corner(origin.x + w, origin.y + h);
    p[0] = origin;
    p[1] = Point(origin.x, corner.y);
    p[2] = corner;
    p[3] = Point(corner.x, origin.y);
    if (!isWholeTurn(degrees) && std::isfinite(degrees)) {
        const AffineTransform turn = turnMatrix(degrees);
        for (Point& q : p) {
            const Point v = turn.transformPoint(minus(q, origin));
            q = Point(origin.x + v.x, origin.y + v.y);
        }
    }
}

// Corners that a move, a resize or a turn has left, brought to what the
// file holds: a rotation of two decimals (one a hair from a whole turn
// becomes none, with exactly straight edges) and a position and size within
// kLargestCoordinate. The file then reads back the item as it is.
void settleCorners(std::vector<Point>& p)
{
    if (p.size() != 4)
        return;
    for (const Point& q : p)
        if (!std::isfinite(q.x) || !std::isfinite(q.y))
            return;
    const float r = rotationOfCorners(p);
    const float settled = fileRotation(r);
    float shown = 0;
    const Rect b = QBGraphicsItem::boundsWithRotationOfCorners(p, &shown);
    const Point origin(capped(b.origin.x), capped(b.origin.y));
    const float w = fileSize(b.size.width), h = fileSize(b.size.height);
    const bool inside = origin == b.origin && w == b.size.width && h == b.size.height;
    if (isWholeTurn(r) && inside)
        return;
    if (settled == 0.0f && inside) {
        // Turned by less than the file's last decimal from a whole turn,
        // such as a turn undone by the opposite one leaves: exactly
        // unrotated, the height axis upright and the width axis flat.
        AffineTransform back;
        back.rotateByDegrees(-r);
        const Point o = p[0];
        for (Point& q : p) {
            const Point v = back.transformPoint(minus(q, o));
            q = Point(o.x + v.x, o.y + v.y);
        }
        p[1].x = o.x;
        p[3].y = o.y;
        p[2] = Point(p[3].x, p[1].y);
        return;
    }
    if (settled == r && inside)
        return;
    Point corners[4];
    buildCorners(corners, origin, w, h, settled);
    p.assign(corners, corners + 4);
}

std::mutex& hooksMutex()
{
    static std::mutex m;
    return m;
}

QBGraphicsItem::CursorProvider& cursorProviderSlot()
{
    static QBGraphicsItem::CursorProvider provider;
    return provider;
}

} // namespace

QBGraphicsItem::QBGraphicsItem() = default;

// The platform version drops the points through setControlPoints here so
// that resized() runs once more; in C++ no subclass override can run from a
// base destructor, so there is nothing to tell.
QBGraphicsItem::~QBGraphicsItem() = default;

// ---- reading

bool QBGraphicsItem::initWithDictionary(const Attributes& attributes, const QByteArray& content,
                                        QBPackageFiles& files)
{
    setAttributes(attributes);
    return true;
}

void QBGraphicsItem::setAttributes(const Attributes& attributes)
{
    const float x = floatAttribute(attributes, kAttrX);
    const float y = floatAttribute(attributes, kAttrY);
    const float w = floatAttribute(attributes, kAttrW);
    const float h = floatAttribute(attributes, kAttrH);
    const float r = floatAttribute(attributes, kAttrRotation);
    setRectControlPointsOrigin(Point(x, y), Point(x + w, y + h), r);
    setDefaultAttributes(attributes);
}

void QBGraphicsItem::setDefaultAttributes(const Attributes& attributes)
{
    const std::optional<QUtf8StringView> locked = attributes.find(kAttrLocked);
    locked_ = locked && QAnyStringView::compare(*locked, QLatin1StringView(kTrue), Qt::CaseInsensitive) == 0;
    const std::optional<QUtf8StringView> layer = attributes.find(kAttrLayer);
    // Only layers 0 (background) and 1 (foreground) exist; any other value
    // reads as the nearer of them, so the order stays the same at every
    // save and open.
    if (layer && !layer->isEmpty())
        layer_ = std::clamp(intValue(*layer), 0, 1);
}

// ---- control points

std::vector<Point> QBGraphicsItem::defaultControlPoints() const { return std::vector<Point>(4, Point()); }

const std::vector<Point>& QBGraphicsItem::makeDefaultControlPoints()
{
    const std::vector<Point> defaults = defaultControlPoints();
    setControlPoints(defaults);
    return points_;
}

const std::vector<Point>& QBGraphicsItem::controlPoints()
{
    if (points_.empty())
        return makeDefaultControlPoints();
    return points_;
}

void QBGraphicsItem::setControlPoints(const Point* points, int count)
{
    if (points && count > 0)
        points_.assign(points, points + count);
    else
        points_.clear();
    settleCorners(points_);
    resized();
}

void QBGraphicsItem::setControlPoints(const std::vector<Point>& points)
{
    setControlPoints(points.data(), int(points.size()));
}

std::vector<Point> QBGraphicsItem::points() const
{
    return points_.empty() ? defaultControlPoints() : points_;
}

// ---- identity

void QBGraphicsItem::renumberUUIDConflictsIn(const QBGraphicsItemList& items, const QBDesignElement& element)
{
    for (const auto& item : items) {
        if (!item)
            continue;
        const std::optional<QBUUID> old = item->uuid();
        if (!old || !element.validateUUIDExists(*old))
            continue;
        const QBUUID fresh = QBUUID::uuid();
        for (const auto& other : items)
            if (other)
                other->replaceUUID(*old, fresh, items);
    }
}

// ---- geometry

void QBGraphicsItem::normalizeRectangle()
{
    const Rect b = boundsPath().bounds();
    setRectControlPointsOrigin(b.origin, Point(b.maxX(), b.maxY()), 0);
}

int QBGraphicsItem::indexOriginForControlPoint(int index) const
{
    const int n = int(points().size());
    if (n == 0)
        return 0;
    return ((index + n / 2) % n + n) % n;
}

Point QBGraphicsItem::originForControlPoint(int index) const
{
    const std::vector<Point> p = points();
    return p[size_t(indexOriginForControlPoint(index))];
}

void QBGraphicsItem::transform(const AffineTransform& t)
{
    for (Point& p : points_)
        p = t.transformPoint(p);
    settleCorners(points_);
    resized();
}

void QBGraphicsItem::scaleAroundTranslation(const AffineTransform& translation, const AffineTransform& scale)
{
    float r = 0;
    boundsWithRotation(&r);
    AffineTransform back = translation;
    if (!back.invert())
        return; // a translation always inverts; anything else would lose the item
    AffineTransform m = translation;
    m.append(rotationTransform(-double(r)));
    m.append(scale);
    m.append(rotationTransform(r));
    m.append(back);
    transform(m);
}

void QBGraphicsItem::translateViaControlPoint(int index, float dx, float dy)
{
    std::vector<Point> p = points();
    const int n = int(p.size());
    if (index < 0 || index >= n)
        return;
    const Point old = p[size_t(index)];
    p[size_t(index)] = Point(old.x + dx, old.y + dy);
    if (n == 4) {
        const size_t j = size_t((index + 1) % 4);
        const size_t k = size_t((index + 3) % 4);
        if (old.x == p[j].x) {
            p[j].x += dx;
            p[k].y += dy;
        } else if (old.y == p[j].y) {
            p[j].y += dy;
            p[k].x += dx;
        }
    }
    points_ = std::move(p);
    resized();
}

bool QBGraphicsItem::scaleToFit(kit::Size size, bool linear, bool fill, bool expand, float bleed)
{
    const Rect own = boundsWithRotation();
    // The extent, whichever way a mirrored item points: a negative factor
    // would flip the item and throw it off the target.
    const float w = std::fabs(own.size.width);
    const float h = std::fabs(own.size.height);
    const bool hasW = w > 0 && std::isfinite(w);
    const bool hasH = h > 0 && std::isfinite(h);
    if (!hasW && !hasH)
        return false;
    controlPoints();
    const float targetW = size.width + 2 * bleed;
    const float targetH = size.height + 2 * bleed;
    float sx = hasW ? targetW / w : 0;
    float sy = hasH ? targetH / h : 0;
    // An axis without extent takes the other axis's factor: there is nothing
    // along it to fit, and dividing by its zero size would be meaningless.
    if (!hasW)
        sx = sy;
    if (!hasH)
        sy = sx;
    if ((sx > 1 || sy > 1) && !expand)
        return false;
    if (linear) {
        const float s = fill ? std::max(sx, sy) : std::min(sx, sy);
        sx = sy = s;
    }
    const Point s = smallestPoint();
    const float shiftX = (size.width - sx * w) / 2;
    const float shiftY = (size.height - sy * h) / 2;
    for (Point& p : points_) {
        p = Point(s.x + (p.x - s.x) * sx + shiftX, s.y + (p.y - s.y) * sy + shiftY);
    }
    resized();
    return true;
}

Point QBGraphicsItem::smallestPoint() const
{
    const std::vector<Point> p = points();
    if (p.empty())
        return Point();
    Point s = p[0];
    for (const Point& q : p) {
        s.x = std::min(s.x, q.x);
        s.y = std::min(s.y, q.y);
    }
    return s;
}

Point QBGraphicsItem::centerPoint() const
{
    const std::vector<Point> p = points();
    if (p.empty())
        return Point();
    const Point a = p[0];
    const Point b = p[p.size() / 2];
    return Point((a.x + b.x) / 2, (a.y + b.y) / 2);
}

void QBGraphicsItem::setRectControlPointsOrigin(Point origin, Point corner, float degrees)
{
    Point p[4];
    // Beyond kLargestCoordinate the size is capped, from the capped origin;
    // a size the file writes as none is none.
    const Point from(capped(origin.x), capped(origin.y));
    buildCorners(p, from, fileSize(corner.x - origin.x), fileSize(corner.y - origin.y), fileRotation(degrees));
    // One assignment, so resized() sees the finished corners only once.
    setControlPoints(p, 4);
}

void QBGraphicsItem::setRectControlPointsOrigin(Point origin, Point corner)
{
    setRectControlPointsOrigin(origin, corner, 0);
}

Rect QBGraphicsItem::boundsWithRotation(float* rotation) const
{
    // The points as points() gives them, copied only when they are the
    // defaults: the writer asks this of every item.
    std::vector<Point> defaults;
    if (points_.empty())
        defaults = defaultControlPoints();
    const std::vector<Point>& p = points_.empty() ? defaults : points_;
    if (p.size() != 4) {
        if (rotation)
            *rotation = 0;
        return boundsPath().bounds();
    }
    return boundsWithRotationOfCorners(p, rotation);
}

Rect QBGraphicsItem::boundsWithRotationOfCorners(const std::vector<Point>& p, float* rotation)
{
    const float r = rotationOfCorners(p);
    if (rotation)
        *rotation = r;
    const AffineTransform unrotate = rotationTransform(-double(r));
    const Point q0 = unrotate.transformPoint(Point());
    const Point q2 = unrotate.transformPoint(minus(p[2], p[0]));
    return Rect(p[0], kit::Size(q2.x - q0.x, q2.y - q0.y));
}

Rect QBGraphicsItem::drawnBounds() const { return boundsPath().bounds(); }

BezierPath QBGraphicsItem::boundsPath() const
{
    const std::vector<Point> p = points();
    BezierPath path;
    if (p.empty())
        return path;
    path.moveToPoint(p[0]);
    for (size_t i = 1; i < p.size(); ++i)
        path.lineToPoint(p[i]);
    if (p.size() >= 3)
        path.closePath();
    return path;
}

// ---- handles

Rect QBGraphicsItem::handleRect(Point point, float zoom)
{
    return Rect(point.x - 2 * zoom, point.y - 2 * zoom, 5.5f * zoom, 5.5f * zoom);
}

int QBGraphicsItem::controlPointIndexAt(Point point, float zoom) const
{
    const std::vector<Point> p = points();
    for (size_t i = 0; i < p.size(); ++i)
        if (handleRect(p[i], zoom).containsPoint(point))
            return int(i);
    return -1;
}

std::vector<QBGraphicsItem::HandleCursor> QBGraphicsItem::handleCursors() const
{
    const std::vector<Point> p = points();
    std::vector<HandleCursor> cursors;
    cursors.reserve(p.size());
    if (p.size() <= 2) {
        cursors.assign(p.size(), HandleCursor::Move);
        return cursors;
    }
    float r = 0;
    boundsWithRotation(&r);
    const float q = r - 44.99f;
    bool nwse = (q >= 0 && q < 90) || (q >= 180 && q < 270);
    for (size_t i = 0; i < p.size(); ++i) {
        cursors.push_back(nwse ? HandleCursor::ResizeNWSE : HandleCursor::ResizeNESW);
        nwse = !nwse;
    }
    return cursors;
}

void QBGraphicsItem::resetCursorRects(kit::View& view, float zoom)
{
    const std::vector<Point> p = points();
    const std::vector<HandleCursor> cursors = handleCursors();
    for (size_t i = 0; i < p.size(); ++i)
        view.addCursorRect(handleRect(p[i], zoom), cursorFor(cursors[i]));
}

void QBGraphicsItem::setCursorProvider(CursorProvider provider)
{
    std::lock_guard<std::mutex> lock(hooksMutex());
    cursorProviderSlot() = std::move(provider);
}

kit::Cursor QBGraphicsItem::cursorFor(HandleCursor which)
{
    CursorProvider provider;
    {
        std::lock_guard<std::mutex> lock(hooksMutex());
        provider = cursorProviderSlot();
    }
    return provider ? provider(which) : kit::Cursor::crosshairCursor();
}

// ---- drawing

void QBGraphicsItem::drawSelectionOutline(QBDesignElement* element, const kit::Color& color, bool selected)
{
    std::optional<BezierPath> path = selectionOutlinePath(element);
    if (!path)
        return;
    kit::GraphicsContext::saveGraphicsState();
    color.set();
    path->setLineWidth(0.5f);
    path->stroke();
    kit::GraphicsContext::restoreGraphicsState();
}

void QBGraphicsItem::drawSelection(QBDesignElement* element, float zoom)
{
    kit::GraphicsContext* context = kit::GraphicsContext::currentContext();
    if (!context)
        return;
    // The handle frames use the colour the caller set before the outline
    // changes anything.
    const kit::Color handleColor = context->fillColor();
    drawSelectionOutline(element, selectionOutlineColor(), true);
    for (const Point& p : points()) {
        const Rect square = handleRect(p, zoom);
        kit::GraphicsContext::saveGraphicsState();
        kit::Color::whiteColor().set();
        kit::rectFillUsingOperation(square, kit::CompositingOperation::SourceAtop);
        kit::GraphicsContext::restoreGraphicsState();
        handleColor.setFill();
        kit::frameRectWithWidth(square, zoom);
    }
}

void QBGraphicsItem::drawCenterCrossHair() const
{
    const Rect b = boundsPath().bounds();
    const Point c(b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2);
    const float r = b.size.width >= b.size.height ? b.size.height / 2 : b.size.width / 2;
    BezierPath path;
    if (r < 12) {
        path.moveToPoint(Point(c.x - r, c.y));
        path.relativeLineToPoint(Point(2 * r, 0));
        path.moveToPoint(Point(c.x, c.y - 0.75f * r));
        path.relativeLineToPoint(Point(0, 1.5f * r));
    } else {
        // Also taken when r is not a number.
        path.moveToPoint(Point(c.x - 12, c.y));
        path.relativeLineToPoint(Point(24, 0));
        path.moveToPoint(Point(c.x, c.y - 9));
        path.relativeLineToPoint(Point(0, 18));
    }
    path.setLineWidth(0.2f);
    path.stroke();
}

// ---- hit-testing

// Items are always shared; one made on the stack has no owner to hand out
// and is simply not collected.
QBGraphicsItemPtr QBGraphicsItem::self() { return weak_from_this().lock(); }

void QBGraphicsItem::addIfSelected(QBCollector& collector)
{
    if (locked_ || layer_ != collector.layer())
        return;
    const std::optional<Rect> rect = collector.rectArg();
    if (!rect)
        return;
    const Point origin = rect->origin;
    const BezierPath outline = boundsPath();
    static constexpr Point offsets[] = {Point(-2, -2), Point(0, -2), Point(2, -2)};
    for (const Point& offset : offsets) {
        BezierPath shifted = outline;
        AffineTransform t;
        t.translate(offset.x, offset.y);
        shifted.transformUsingAffineTransform(t);
        if (shifted.containsPoint(origin) && hitTest(origin)) {
            collector.addObject(self());
            return;
        }
    }
    if (rect->size.width > 0 && rect->size.height > 0 && rect->intersects(outline.bounds()))
        collector.addObject(self());
}

void QBGraphicsItem::addIfControlPointSelected(QBCollector& collector)
{
    if (locked_ || layer_ != collector.layer())
        return;
    const std::optional<Point> point = collector.pointArg();
    if (point && controlPointIndexAt(*point, collector.zoomFactor()) >= 0)
        collector.addObject(self());
}

void QBGraphicsItem::addIfLocked(QBGraphicsItemList& list)
{
    if (locked_)
        if (QBGraphicsItemPtr item = self())
            list.push_back(std::move(item));
}

void QBGraphicsItem::addIfUnlocked(QBGraphicsItemList& list)
{
    if (!locked_)
        if (QBGraphicsItemPtr item = self())
            list.push_back(std::move(item));
}

// ---- XML

QString QBGraphicsItem::stringRepresentation(QBPackageFiles& context)
{
    const QString name = className();
    QString s = QStringLiteral("<") + name;
    if (const std::optional<QString> arguments = argumentStringRepresentation(context)) {
        s += QLatin1Char(' ');
        s += *arguments;
    }
    if (const std::optional<QString> content = contentStringRepresentation(context)) {
        s += QLatin1Char('>');
        s += escapeString(*content);
        s += QStringLiteral("</") + name + QStringLiteral(">\n");
    } else {
        s += QStringLiteral("/>\n");
    }
    return s;
}

void QBGraphicsItem::appendStringRepresentation(QByteArray& out, QBPackageFiles& context)
{
    // Class names are ASCII: copied as they are, without a conversion and a
    // heap copy for each item.
    const QString className = this->className();
    char ascii[64];
    qsizetype length = 0;
    for (const QChar c : className) {
        if (c.unicode() >= 0x80 || length == qsizetype(sizeof ascii)) {
            length = -1;
            break;
        }
        ascii[length++] = char(c.unicode());
    }
    QByteArray utf8;
    if (length < 0)
        utf8 = className.toUtf8();
    const char* name = length < 0 ? utf8.constData() : ascii;
    const qsizetype nameLength = length < 0 ? utf8.size() : length;
    appendBytes(out, '<');
    appendBytes(out, name, nameLength);
    appendArgumentBytes(out, context);
    // The content goes straight after the '>'; without any, the element is
    // closed empty instead.
    const qsizetype open = out.size();
    appendBytes(out, '>');
    if (appendEscapedContent(out, context)) {
        appendLiteral(out, "</");
        appendBytes(out, name, nameLength);
        appendLiteral(out, ">\n");
    } else {
        out.truncate(open);
        appendLiteral(out, "/>\n");
    }
}

bool QBGraphicsItem::appendEscapedContent(QByteArray& out, QBPackageFiles& context)
{
    const std::optional<QString> content = contentStringRepresentation(context);
    if (!content)
        return false;
    appendBytes(out, escapeString(*content).toUtf8());
    return true;
}

QString QBGraphicsItem::stringRepresentation()
{
    QBPackageFiles scratch;
    return stringRepresentation(scratch);
}

std::optional<QString> QBGraphicsItem::argumentStringRepresentation(QBPackageFiles& context)
{
    if (points().size() != 4)
        return std::nullopt;
    float r = 0;
    const Rect b = boundsWithRotation(&r);
    QString s = format(kGeometryFormat, fileNumber(b.origin.x), fileNumber(b.origin.y), fileNumber(b.size.width),
                       fileNumber(b.size.height));
    if (r != 0 && r != 360)
        s += format(kRotationFormat, fileNumber(r));
    s += defaultArgumentStringRepresentation();
    return s;
}

bool QBGraphicsItem::appendArgumentBytes(QByteArray& out, QBPackageFiles& context)
{
    const std::optional<QString> arguments = argumentStringRepresentation(context);
    if (!arguments)
        return false;
    appendBytes(out, ' ');
    appendBytes(out, arguments->toUtf8());
    return true;
}

bool QBGraphicsItem::hasFourPoints() const
{
    // An item whose points were never set has its kind's default points, as
    // points() gives them; without copying them when they were set.
    return points_.empty() ? defaultControlPoints().size() == 4 : points_.size() == 4;
}

bool QBGraphicsItem::appendBaseArgumentBytes(QByteArray& out) const
{
    if (!hasFourPoints())
        return false;
    float r = 0;
    const Rect b = boundsWithRotation(&r);
    // kGeometryFormat and kRotationFormat, piece by piece.
    appendLiteral(out, "x=\"");
    appendTwoDecimals(out, fileNumber(b.origin.x));
    appendLiteral(out, "\" y =\"");
    appendTwoDecimals(out, fileNumber(b.origin.y));
    appendLiteral(out, "\" w=\"");
    appendTwoDecimals(out, fileNumber(b.size.width));
    appendLiteral(out, "\" h=\"");
    appendTwoDecimals(out, fileNumber(b.size.height));
    appendLiteral(out, "\" ");
    if (r != 0 && r != 360) {
        appendLiteral(out, " rotation=\"");
        appendTwoDecimals(out, fileNumber(r));
        appendLiteral(out, "\" ");
    }
    appendDefaultArgumentBytes(out);
    return true;
}

void QBGraphicsItem::appendDefaultArgumentBytes(QByteArray& out) const
{
    if (locked_) {
        appendLiteral(out, kLockedText);
        appendBytes(out, ' ');
    }
    // kLayerFormat.
    appendLiteral(out, "layer=\"");
    appendWritten<16>(out, [this](char* at) { return qsizetype(std::to_chars(at, at + 16, layer_).ptr - at); });
    appendBytes(out, '"');
}

QString QBGraphicsItem::defaultArgumentStringRepresentation() const
{
    QString s;
    if (locked_)
        s = QString::fromLatin1(kLockedText);
    if (!s.isEmpty())
        s += QLatin1Char(' ');
    s += format(kLayerFormat, layer_);
    return s;
}

// ---- copying

QBGraphicsItemPtr QBGraphicsItem::makeInstance() const { return std::make_shared<QBGraphicsItem>(); }

void QBGraphicsItem::copyBaseTo(QBGraphicsItem& target) const
{
    target.setControlPoints(points_);
    target.locked_ = locked_;
    target.layer_ = layer_;
}

QBGraphicsItemPtr QBGraphicsItem::copy() const
{
    QBGraphicsItemPtr item = makeInstance();
    copyBaseTo(*item);
    return item;
}

// ---- canvas refresh

void QBGraphicsItem::updateDisplay()
{
    if (QBDesignFocusViewInterface* canvas = QBDesignFocusViewInterface::designFocusView())
        canvas->refreshIfDisplaysItem(this);
}

// ---- scripting

float QBGraphicsItem::xPosition() const { return points()[0].x; }
float QBGraphicsItem::yPosition() const { return points()[0].y; }
float QBGraphicsItem::width() const { return boundsWithRotation().size.width; }
float QBGraphicsItem::height() const { return boundsWithRotation().size.height; }

float QBGraphicsItem::rotation() const
{
    float r = 0;
    boundsWithRotation(&r);
    return r;
}

void QBGraphicsItem::setXPosition(float x)
{
    controlPoints();
    const Rect b = boundsWithRotation();
    AffineTransform t;
    t.translate(x - b.origin.x, 0);
    transform(t);
    updateDisplay();
}

void QBGraphicsItem::setYPosition(float y)
{
    controlPoints();
    const Rect b = boundsWithRotation();
    AffineTransform t;
    t.translate(0, y - b.origin.y);
    transform(t);
    updateDisplay();
}

void QBGraphicsItem::setRotation(float degrees)
{
    const Rect b = boundsWithRotation();
    setRectControlPointsOrigin(b.origin, Point(b.maxX(), b.maxY()), degrees);
    updateDisplay();
}

void QBGraphicsItem::setWidth(float width)
{
    float r = 0;
    const Rect b = boundsWithRotation(&r);
    setRectControlPointsOrigin(b.origin, Point(b.origin.x + width, b.maxY()), r);
    updateDisplay();
}

void QBGraphicsItem::setHeight(float height)
{
    float r = 0;
    const Rect b = boundsWithRotation(&r);
    setRectControlPointsOrigin(b.origin, Point(b.maxX(), b.origin.y + height), r);
    updateDisplay();
}

// ---- number fields

namespace {

// The leading number of a NUL-terminated field (see floatValue).
float leadingFloat(const char* s)
{
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r')
        ++s;
    const char* p = s;
    if (*p == '+' || *p == '-')
        ++p;
    const char* digits = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
    }
    if (p == digits || (p == digits + 1 && *digits == '.'))
        return 0;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-')
            ++e;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9')
                ++e;
            p = e;
        }
    }
    // std::from_chars reads with a point whatever the process locale says;
    // it takes no '+'.
    const char* first = *s == '+' ? s + 1 : s;
    double v = 0;
    const auto [end, ec] = std::from_chars(first, p, v);
    if (ec != std::errc() || end != p || !std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<float>::max()))
        return 0;
    return float(v);
}

} // namespace


double QBGraphicsItem::fileNumber(double value)
{
    constexpr double kLargest = double(std::numeric_limits<float>::max());
    if (std::isnan(value))
        return 0;
    value = std::clamp(value, -kLargest, kLargest);
    // "%.2f" writes anything nearer to 0 than this as "0.00" or "-0.00".
    if (std::fabs(value) < 0.005)
        return 0;
    return value;
}

float QBGraphicsItem::floatValue(const QString& string)
{
    // Only the leading number counts, as the format's readers always took it.
    // Short fields (all real ones) are looked at without a heap copy.
    char buffer[64];
    QByteArray longer;
    const char* s = buffer;
    if (string.size() >= qsizetype(sizeof buffer)) {
        longer = string.toLatin1();
        s = longer.constData();
    } else {
        for (qsizetype k = 0; k < string.size(); ++k) {
            const char16_t c = string[k].unicode();
            buffer[k] = c < 0x80 ? char(c) : '?';
        }
        buffer[string.size()] = '\0';
    }
    return leadingFloat(s);
}

float QBGraphicsItem::floatValue(QUtf8StringView utf8)
{
    // The same reading on the UTF-8 bytes: anything beyond ASCII ends the
    // number there, as it does in the string.
    char buffer[64];
    QByteArray longer;
    char* s = buffer;
    if (utf8.size() >= qsizetype(sizeof buffer)) {
        longer.resize(utf8.size());
        s = longer.data();
    }
    for (qsizetype k = 0; k < utf8.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(utf8.data()[k]);
        s[k] = c < 0x80 && c != 0 ? char(c) : '?';
    }
    s[utf8.size()] = '\0';
    return leadingFloat(s);
}

namespace {

// Leading white space skipped, the decimal integer read as far as it goes,
// clamped to the int range.
int clampedInt(const char* s)
{
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r')
        ++s;
    char* end = nullptr;
    const long long v = std::strtoll(s, &end, 10);
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(v);
}

} // namespace

int QBGraphicsItem::intValue(const QString& string)
{
    const QByteArray bytes = string.toLatin1();
    return clampedInt(bytes.constData());
}

int QBGraphicsItem::intValue(QUtf8StringView utf8)
{
    char buffer[64];
    if (utf8.size() >= qsizetype(sizeof buffer))
        return intValue(utf8.toString());
    for (qsizetype k = 0; k < utf8.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(utf8.data()[k]);
        buffer[k] = c < 0x80 && c != 0 ? char(c) : '?';
    }
    buffer[utf8.size()] = '\0';
    return clampedInt(buffer);
}

float QBGraphicsItem::floatAttribute(const Attributes& attributes, QAnyStringView key, float missing)
{
    const std::optional<QUtf8StringView> v = attributes.find(key);
    return v ? floatValue(*v) : missing;
}

namespace {

// printf of the conversions item formats use, "%d", "%f" and "%.<n>f", with
// std::to_chars, which gives the very same digits (exact value, rounded as
// printf rounds) without a locale and far faster. Answers false, having
// written nothing of use, for any other conversion.
bool formatFast(QByteArray& out, const char* fmt, va_list args)
{
    // The text is put together here and appended to `out` once: an append
    // per fragment cost more than the formatting itself.
    char text[512];
    qsizetype used = 0;
    const auto roomFor = [&](qsizetype more) {
        if (used + more > qsizetype(sizeof text)) {
            appendBytes(out, text, used);
            used = 0;
        }
    };
    char number[400];
    for (const char* f = fmt; *f; ++f) {
        if (*f != '%') {
            // The text up to the next conversion, at once.
            const char* segment = f;
            while (f[1] && f[1] != '%')
                ++f;
            const qsizetype length = f - segment + 1;
            if (length > qsizetype(sizeof text)) {
                appendBytes(out, text, used);
                used = 0;
                appendBytes(out, segment, length);
            } else {
                roomFor(length);
                for (qsizetype k = 0; k < length; ++k)
                    text[used + k] = segment[k];
                used += length;
            }
            continue;
        }
        ++f;
        if (*f == '%') {
            roomFor(1);
            text[used++] = '%';
            continue;
        }
        if (*f == 'd') {
            roomFor(16);
            const auto r = std::to_chars(text + used, text + sizeof text, va_arg(args, int));
            used = r.ptr - text;
            continue;
        }
        int precision = 6;
        if (*f == '.') {
            ++f;
            if (*f < '0' || *f > '9')
                return false;
            precision = 0;
            while (*f >= '0' && *f <= '9')
                precision = precision * 10 + (*f++ - '0');
            if (precision > 20)
                return false;
        }
        if (*f != 'f')
            return false;
        // Coordinates and widths; anything huge is left to printf.
        const double value = va_arg(args, double);
        if (!(std::fabs(value) < 1e15))
            return false;
        roomFor(kFixedDecimalMaxLength);
        if (const int length = writeFixedDecimal(text + used, value, precision); length >= 0) {
            used += length;
            continue;
        }
        const auto r = std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, precision);
        if (r.ec != std::errc())
            return false;
        appendBytes(out, text, used);
        used = 0;
        appendBytes(out, number, r.ptr - number);
    }
    appendBytes(out, text, used);
    return true;
}

} // namespace

namespace {

// The formatted text appended to `out`: the fast path when it knows every
// conversion, printf in the C locale otherwise.
void appendFormattedV(QByteArray& out, const char* fmt, va_list args)
{
    const qsizetype start = out.size();
    {
        va_list fast;
        va_copy(fast, args);
        const bool done = formatFast(out, fmt, fast);
        va_end(fast);
        if (done)
            return;
    }
    out.truncate(start);
    // The process locale may use a decimal comma; files never do.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const locale_t previous = uselocale(cLocale);
    char buffer[512];
    va_list first;
    va_copy(first, args);
    const int n = std::vsnprintf(buffer, sizeof buffer, fmt, first);
    va_end(first);
    if (n >= int(sizeof buffer)) {
        out.resize(start + n + 1);
        va_list second;
        va_copy(second, args);
        std::vsnprintf(out.data() + start, size_t(n) + 1, fmt, second);
        va_end(second);
        out.resize(start + n);
    } else if (n > 0) {
        out.append(buffer, n);
    }
    uselocale(previous);
}

} // namespace

QString QBGraphicsItem::format(const char* fmt, ...)
{
    QByteArray text;
    text.reserve(64);
    va_list args;
    va_start(args, fmt);
    appendFormattedV(text, fmt, args);
    va_end(args);
    return QString::fromLatin1(text);
}

void QBGraphicsItem::appendTwoDecimals(QByteArray& out, double value)
{
    if (!appendFixedDecimal(out, value, 2))
        appendFormatted(out, "%.2f", value);
}

void QBGraphicsItem::appendFormatted(QByteArray& out, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    appendFormattedV(out, fmt, args);
    va_end(args);
}

kit::AffineTransform QBGraphicsItem::rotationTransform(double degrees) { return turnMatrix(degrees); }

QStringList QBGraphicsItem::colorComponentsForScript(const kit::Color& color)
{
    return colorString(color).split(QStringLiteral(", "));
}

std::optional<kit::Color> QBGraphicsItem::colorFromScriptComponents(const QStringList& components)
{
    if (components.size() < 3)
        return std::nullopt;
    QStringList parts = components;
    if (parts.size() == 3)
        parts << QStringLiteral("1");
    return colorWithString(parts.join(QStringLiteral(", ")));
}
