/*
 * Draws, hit-tests, reads, writes and copies a shape that is either filled or outlined in one
 * colour. Drawing and hit testing both start from the virtual getDrawingPath, so a subclass that
 * overrides it changes what is drawn and what can be clicked together. The attributes are written
 * by two parallel methods, one building a string and one appending bytes, and a new attribute has
 * to go into both as well as into setAttributes and copy.
 */
#include "model/QBRectItem.h"

#include "common/ByteAppend.h"
#include "common/QBNSColorExtensions.h"
#include "kit/graphics/GraphicsContext.h"
#include "model/ShapeExtensions.h"

#include <cmath>

namespace {

constexpr char kAttrColor[] = "color";
constexpr char kAttrFill[] = "fill";
constexpr char kAttrStrokeWidth[] = "strokeWidth";
constexpr char kTrue[] = "TRUE";
constexpr char kColorPrefix[] = "color=\"";
constexpr char kFillText[] = "fill=\"TRUE\"";
constexpr char kStrokeWidthFormat[] = "strokeWidth=\"%.2f\"";

} // namespace

QBRectItem::QBRectItem() : color_(kit::Color::calibratedRGB(0, 0, 0, 1)) {}

QBRectItem::QBRectItem(const kit::Rect& rect) : QBRectItem()
{
    setRectControlPointsOrigin(rect.origin, kit::Point(rect.maxX(), rect.maxY()));
}

void QBRectItem::setColor(const std::optional<kit::Color>& color)
{
    color_ = color ? *color : kit::Color::calibratedRGB(0, 0, 0, 1);
}

void QBRectItem::setStrokeWidth(float width)
{
    if (!std::isfinite(width))
        return;
    strokeWidth_ = width;
    // The flag follows the width at this moment only: after a width of 0, setFill(false) leaves an
    // outline whose stored width is still 0.
    doFill_ = width == 0;
}

kit::BezierPath QBRectItem::getDrawingPath() const { return boundsPath(); }

kit::BezierPath QBRectItem::getSelectingPath() const { return bezierPathSelectingPath(getDrawingPath()); }

void QBRectItem::drawIn(kit::View* view, QBDesignElement* element)
{
    color_.set();
    kit::BezierPath path = getDrawingPath();
    if (doFill_) {
        path.fill();
    } else {
        path.setLineWidth(strokeWidth_);
        path.stroke();
    }
}

bool QBRectItem::hitTest(kit::Point point) const
{
    return doFill_ ? getDrawingPath().containsPoint(point) : getSelectingPath().containsPoint(point);
}

void QBRectItem::setAttributes(const Attributes& attributes)
{
    QBGraphicsItem::setAttributes(attributes);
    setColor(colorWithString(attributes.value(kAttrColor)));
    const std::optional<QUtf8StringView> fill = attributes.find(kAttrFill);
    // A fill of TRUE, in either case, wins over any width given beside it; the width is then not
    // read and the item keeps the one it had.
    if (fill && QAnyStringView::compare(*fill, QLatin1StringView(kTrue), Qt::CaseInsensitive) == 0) {
        doFill_ = true;
        return;
    }
    if (const std::optional<QUtf8StringView> width = attributes.find(kAttrStrokeWidth))
        strokeWidth_ = floatValue(*width);
    doFill_ = false;
}

std::optional<QString> QBRectItem::argumentStringRepresentation(QBPackageFiles& context)
{
    QString s;
    if (const std::optional<QString> base = QBGraphicsItem::argumentStringRepresentation(context))
        s = *base + QLatin1Char(' ');
    // color="<colour string>", put together without QString::arg.
    s += QLatin1StringView(kColorPrefix);
    s += colorString(color_);
    s += QLatin1Char('"');
    s += QLatin1Char(' ');
    // A filled item writes no width, so reading it into a new item gives the default 0.5, whatever
    // outline width was stored.
    s += doFill_ ? QString::fromLatin1(kFillText) : format(kStrokeWidthFormat, fileNumber(strokeWidth_));
    return s;
}

bool QBRectItem::appendArgumentBytes(QByteArray& out, QBPackageFiles&)
{
    // Unlike the string form, this one begins with the separating space itself.
    appendBytes(out, ' ');
    if (appendBaseArgumentBytes(out))
        appendBytes(out, ' ');
    appendLiteral(out, kColorPrefix);
    appendColorString(out, color_);
    appendLiteral(out, "\" ");
    if (doFill_) {
        appendLiteral(out, kFillText);
    } else {
        // kStrokeWidthFormat.
        appendLiteral(out, "strokeWidth=\"");
        appendTwoDecimals(out, fileNumber(strokeWidth_));
        appendBytes(out, '"');
    }
    return true;
}

QBGraphicsItemPtr QBRectItem::copy() const
{
    QBGraphicsItemPtr item = QBGraphicsItem::copy();
    // The cast needs the base copy to yield a QBRectItem or a subclass of it, which is what
    // makeInstance gives.
    auto* rect = static_cast<QBRectItem*>(item.get());
    rect->color_ = color_;
    // Width first, then the flag: the copy keeps the flag even when the
    // width is 0 and the flag was turned off on its own. The stored width is
    // copied, not strokeWidth() (0 while filled), so that a filled copy
    // unfilled later gets the outline width the original would get.
    rect->setStrokeWidth(strokeWidth_);
    rect->setFill(doFill_);
    return item;
}

void QBRectItem::setColorFromScript(const QStringList& components)
{
    if (const std::optional<kit::Color> color = colorFromScriptComponents(components)) {
        setColor(color);
        updateDisplay();
    }
}

void QBRectItem::setStrokeWidthFromScript(float width)
{
    // A refused width still asks for a redraw, whereas unreadable colour components do not.
    setStrokeWidth(width);
    updateDisplay();
}

void QBRectItem::setFillFromScript(bool fill)
{
    setFill(fill);
    updateDisplay();
}
