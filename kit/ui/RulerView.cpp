/*
 * Draws a ruler for a text view and turns clicks and drags on it into paragraph style changes. The
 * style at the client's selection is cached in style_, from which both drawing and hit testing
 * place the markers, using the same position helpers so that they agree. Edits go through
 * change(), which hands a function to the client and then reads the style back; notifications
 * renew the cache when the selection or text changes by other means. Without a client the ruler
 * still draws the default style, but edits do nothing.
 */
#include "kit/ui/RulerView.h"

#include "kit/foundation/NotificationCenter.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/textsystem/TextContainer.h"
#include "kit/ui/Event.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TextView.h"
#include "kit/ui/Window.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace kit {

namespace {
// Serves both as the half width of a drawn triangle and as the reach of a click to either side of
// a marker.
constexpr float kMarkerHalfWidth = 5.0f;
constexpr float kButtonWidth = 22.0f;
constexpr float kButtonGap = 2.0f;
// A whole multiple of the minor tick (8 steps of 9), so every eighth tick in drawRect lands on a
// major one.
constexpr float kMajorTick = 72.0f;
constexpr float kMinorTick = 9.0f;
} // namespace

RulerView::RulerView(ScrollView* scrollView)
    : View(Rect(0, 0, 100, kRuleHeight + kAccessoryHeight))
    , scrollView_(scrollView)
{
}

// The registered handlers capture this, so they have to be removed before the object goes away.
RulerView::~RulerView()
{
    observe(false);
}

// Removing first makes repeated calls harmless: a handler is not registered twice, and those for a
// former client are dropped. The new registration reads client_, which must therefore be set
// beforehand.
void RulerView::observe(bool on)
{
    NotificationCenter& nc = NotificationCenter::defaultCenter();
    nc.removeObserver(this);
    if (!on || !client_)
        return;
    nc.addObserver(this, [this](const Notification&) { refresh(); },
                   QString::fromLatin1(TextViewDidChangeSelectionNotification), client_);
    // An edit made by the ruler itself is skipped here, since change() refreshes once when the
    // client is done.
    nc.addObserver(this, [this](const Notification&) {
        if (!changing_)
            refresh();
    }, QString::fromLatin1(TextDidChangeNotification), client_);
}

// A null client ends the observation and puts the default paragraph style back on the ruler.
void RulerView::setClientView(TextView* client)
{
    client_ = client;
    observe(client != nullptr);
    refresh();
}

void RulerView::refresh()
{
    style_ = client_ ? client_->paragraphStyleAtSelection() : ParagraphStyle::defaultParagraphStyle();
    setNeedsDisplay(true);
}

// Maps a distance from the text container's leading edge to an x in this view. Asking the client
// for its origin on each call keeps the scale lined up with the text wherever the container
// currently lies.
float RulerView::xForLocation(float location) const
{
    if (!client_)
        return location;
    const Point origin = client_->convertPointToView(client_->textContainerOrigin(), this);
    return origin.x + location;
}

// Inverse of xForLocation: if location 0 lies at x = 30, an x of 102 gives 72.
float RulerView::locationForX(float x) const
{
    return x - xForLocation(0);
}

float RulerView::containerWidth() const
{
    if (client_ && client_->textContainer())
        return client_->textContainer()->containerSize().width;
    return bounds().size.width;
}

// A positive tail indent counts from the leading edge, zero or a negative one from the trailing
// edge. In a container 400 wide, -20 is drawn at location 380 and 0 at 400.
float RulerView::tailX() const
{
    const float tail = style_.tailIndent();
    return xForLocation(tail > 0 ? tail : containerWidth() + tail);
}

// The common path of all edits. The style is read back from the client instead of being patched
// here, so style_ shows what the client holds after the edit.
void RulerView::change(const std::function<void(ParagraphStyle&)>& fn)
{
    if (!client_)
        return;
    changing_ = true;
    client_->changeParagraphStyleForUser(fn);
    changing_ = false;
    refresh();
}

void RulerView::setFirstLineHeadIndent(float location)
{
    location = std::max(0.0f, location);
    change([location](ParagraphStyle& p) { p.setFirstLineHeadIndent(location); });
}

void RulerView::setHeadIndent(float location)
{
    location = std::max(0.0f, location);
    change([location](ParagraphStyle& p) { p.setHeadIndent(location); });
}

// In a container 400 wide, location 380 is stored as -20. A location past the edge is capped to 0,
// because a positive value would be read as counting from the leading edge.
void RulerView::setTailIndent(float location)
{
    // Kept from the trailing margin, so the text keeps its right edge when
    // the container widens.
    const float fromEnd = std::min(0.0f, location - containerWidth());
    change([fromEnd](ParagraphStyle& p) { p.setTailIndent(fromEnd); });
}

void RulerView::addTabStop(float location)
{
    location = std::max(0.0f, location);
    change([location](ParagraphStyle& p) { p.addTabStop(TextTab{LeftTabStopType, location}); });
}

// The index refers to the tabs now in style_ and is ignored when out of range. The old tab is
// captured by value, as change() replaces style_; its type is kept for the new location.
void RulerView::moveTabStop(int index, float location)
{
    if (index < 0 || index >= style_.tabStops().size())
        return;
    const TextTab old = style_.tabStops().at(index);
    location = std::max(0.0f, location);
    change([old, location](ParagraphStyle& p) {
        p.removeTabStop(old);
        p.addTabStop(TextTab{old.type, location});
    });
}

void RulerView::removeTabStop(int index)
{
    if (index < 0 || index >= style_.tabStops().size())
        return;
    const TextTab old = style_.tabStops().at(index);
    change([old](ParagraphStyle& p) { p.removeTabStop(old); });
}

void RulerView::setAlignment(TextAlignment alignment)
{
    change([alignment](ParagraphStyle& p) { p.setAlignment(alignment); });
}

// Clamping here lets mouseDown subtract a step without checking, so repeated presses of the minus
// button stop at 0.
void RulerView::setLineSpacing(float spacing)
{
    spacing = std::max(0.0f, spacing);
    change([spacing](ParagraphStyle& p) { p.setLineSpacing(spacing); });
}

// Buttons lie 24 points apart, so button 2 starts at x = 52. Used for both drawing and clicks.
Rect RulerView::alignmentButtonRect(int alignment) const
{
    return Rect(4 + alignment * (kButtonWidth + kButtonGap), 2, kButtonWidth, kAccessoryHeight - 4);
}

// The pair follows the four alignment buttons after a gap of 10: minus starts at x = 110, plus at
// 134.
Rect RulerView::spacingButtonRect(bool up) const
{
    const float x = 4 + 4 * (kButtonWidth + kButtonGap) + 10 + (up ? kButtonWidth + kButtonGap : 0);
    return Rect(x, 2, kButtonWidth, kAccessoryHeight - 4);
}

// The order of the tests decides between overlapping markers: an indent wins over the tail, and
// both win over a tab under the same point. Of two close tabs the first in the list is taken.
// tabIndex is written only when the result is Tab.
RulerView::Marker RulerView::markerAt(Point p, int* tabIndex) const
{
    if (p.y < kAccessoryHeight)
        return Marker::None;
    const float ruleMid = kAccessoryHeight + kRuleHeight / 2;
    auto near = [&](float x) { return std::abs(p.x - x) <= kMarkerHalfWidth; };
    // Tab stops lie over the lower half, the indents on their own edges.
    if (p.y < ruleMid) {
        if (near(xForLocation(style_.firstLineHeadIndent())))
            return Marker::FirstLine;
        if (near(tailX()))
            return Marker::Tail;
    } else {
        if (near(xForLocation(style_.headIndent())))
            return Marker::Head;
        if (near(tailX()))
            return Marker::Tail;
        const QList<TextTab>& tabs = style_.tabStops();
        for (int i = 0; i < tabs.size(); ++i) {
            if (near(xForLocation(tabs.at(i).location))) {
                if (tabIndex)
                    *tabIndex = i;
                return Marker::Tab;
            }
        }
    }
    return Marker::None;
}

void RulerView::mouseDown(const Event& e)
{
    const Point p = convertPoint(e.locationInWindow(), nullptr);
    // The button number is cast straight to TextAlignment, so the order of the buttons must follow
    // the enum's values 0 to 3; drawRect relies on the same match.
    for (int a = 0; a < 4; ++a) {
        if (alignmentButtonRect(a).containsPoint(p)) {
            setAlignment(TextAlignment(a));
            return;
        }
    }
    for (bool up : {false, true}) {
        if (spacingButtonRect(up).containsPoint(p)) {
            setLineSpacing(style_.lineSpacing() + (up ? kLineSpacingStep : -kLineSpacingStep));
            return;
        }
    }
    int tab = -1;
    const Marker marker = markerAt(p, &tab);
    // A press on the bare rule adds a left tab at once, without following a drag; one between the
    // accessory buttons does nothing.
    if (marker == Marker::None) {
        if (p.y >= kAccessoryHeight)
            addTabStop(std::round(locationForX(p.x)));
        return;
    }
    // Follow the drag; the change is made once, at the release.
    Point last = p;
    // A nested loop takes the drag and release events straight from the window until the button
    // goes up. If no event comes back, the last known point counts; without a window that is the
    // point of the press.
    if (Window* w = window()) {
        for (;;) {
            std::optional<Event> next = w->nextEventMatchingMask(LeftMouseDraggedMask | LeftMouseUpMask);
            if (!next)
                break;
            last = convertPoint(next->locationInWindow(), nullptr);
            if (next->type() == LeftMouseUp)
                break;
        }
    }
    const float location = std::round(locationForX(last.x));
    switch (marker) {
    case Marker::FirstLine:
        setFirstLineHeadIndent(location);
        break;
    case Marker::Head:
        setHeadIndent(location);
        break;
    case Marker::Tail:
        setTailIndent(location);
        break;
    case Marker::Tab:
        // Only the vertical distance removes a tab. Dragging it sideways past the ruler still
        // moves it, with the location held at 0 or more.
        if (last.y < -kDragOffDistance || last.y > bounds().size.height + kDragOffDistance)
            removeTabStop(tab);
        else
            moveTabStop(tab, location);
        break;
    case Marker::None:
        break;
    }
}

// Repaints the whole ruler whatever area is asked for, and draws nothing when there is no current
// painter.
void RulerView::drawRect(Rect)
{
    GraphicsContext* ctx = GraphicsContext::currentContext();
    QPainter* painter = ctx ? ctx->painter() : nullptr;
    if (!painter)
        return;
    const Rect b = bounds();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->fillRect(QRectF(b.origin.x, b.origin.y, b.size.width, b.size.height), QColor(236, 236, 236));
    painter->setPen(QColor(150, 150, 150));
    painter->drawLine(QPointF(b.origin.x, kAccessoryHeight), QPointF(b.origin.x + b.size.width, kAccessoryHeight));
    painter->drawLine(QPointF(b.origin.x, b.size.height - 0.5), QPointF(b.origin.x + b.size.width, b.size.height - 0.5));

    // Accessory: the four alignments, the current one pressed; line spacing.
    const int current = int(style_.alignment());
    for (int a = 0; a < 4; ++a) {
        const Rect r = alignmentButtonRect(a);
        const QRectF q(r.origin.x, r.origin.y, r.size.width, r.size.height);
        painter->fillRect(q, a == current ? QColor(180, 196, 220) : QColor(250, 250, 250));
        painter->setPen(QColor(120, 120, 120));
        painter->drawRect(q);
        // Three strokes stand for lines of text: in a button 22 wide the outer ones are 14 long
        // and the middle one 10, except for button 3, where all are equal. The start x then shows
        // the alignment.
        for (int line = 0; line < 3; ++line) {
            const float w = (line == 1 && a != 3) ? r.size.width - 12 : r.size.width - 8;
            float x = r.origin.x + 4;
            if (a == 1)
                x = r.origin.x + r.size.width - 4 - w;
            else if (a == 2)
                x = r.origin.x + (r.size.width - w) / 2;
            const float y = r.origin.y + 4 + line * 4;
            painter->drawLine(QPointF(x, y), QPointF(x + w, y));
        }
    }
    for (bool up : {false, true}) {
        const Rect r = spacingButtonRect(up);
        const QRectF q(r.origin.x, r.origin.y, r.size.width, r.size.height);
        painter->fillRect(q, QColor(250, 250, 250));
        painter->drawRect(q);
        painter->drawText(q, Qt::AlignCenter, up ? QStringLiteral("+") : QStringLiteral("\u2212"));
    }

    // Ticks every 9 points, numbered every inch.
    const float zero = xForLocation(0);
    const float width = containerWidth();
    QFont small = painter->font();
    small.setPointSizeF(7);
    painter->setFont(small);
    // Ticks start at the container's leading edge, not at the ruler's. Location 0 gets a long tick
    // but no number; 144 is labelled 2.
    for (float loc = 0; loc <= width; loc += kMinorTick) {
        const float x = zero + loc;
        const bool major = std::fmod(loc, kMajorTick) < 0.5f;
        const float h = major ? 8 : 3;
        painter->drawLine(QPointF(x, b.size.height - h), QPointF(x, b.size.height));
        if (major && loc > 0)
            painter->drawText(QPointF(x + 2, b.size.height - 8), QString::number(int(loc / kMajorTick)));
    }

    // Markers: first-line indent above, head indent below, the tail on both.
    const float top = kAccessoryHeight;
    const float mid = kAccessoryHeight + kRuleHeight / 2;
    // The flat side lies at y0 and the tip at y1, so the order of the two decides whether the
    // triangle points down or up.
    auto triangle = [&](float x, float y0, float y1) {
        QPainterPath path;
        path.moveTo(x - kMarkerHalfWidth, y0);
        path.lineTo(x + kMarkerHalfWidth, y0);
        path.lineTo(x, y1);
        path.closeSubpath();
        painter->fillPath(path, QColor(70, 90, 130));
    };
    triangle(xForLocation(style_.firstLineHeadIndent()), top + 1, mid - 1);
    triangle(xForLocation(style_.headIndent()), b.size.height - 1, mid + 1);
    triangle(tailX(), b.size.height - 1, mid + 1);
    painter->setPen(QPen(QColor(30, 30, 30), 1.5));
    // Tabs are drawn within the lower half, where markerAt looks for them.
    for (const TextTab& tab : style_.tabStops()) {
        const float x = xForLocation(tab.location);
        painter->drawLine(QPointF(x, mid + 2), QPointF(x, b.size.height - 3));
        painter->drawLine(QPointF(x, b.size.height - 3), QPointF(x + 4, b.size.height - 3));
    }
    painter->restore();
}

} // namespace kit
