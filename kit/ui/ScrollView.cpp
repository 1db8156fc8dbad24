/*
 * Scrolls a document view by moving the bounds origin of the clip view that holds it. User input
 * reaches ScrollView as a scroller part, a knob value or a wheel event, becomes a new origin, is
 * constrained to the document and set on the clip view. The clip view then reports back through
 * reflectScrolledClipView, which sets knob size and position, so scrollers follow the origin and
 * do not hold a position of their own. tile lays out ruler, scrollers and clip view, and with
 * autohiding on, the report can trigger another tile.
 */
#include "kit/ui/ScrollView.h"
#include "kit/ui/RulerView.h"

#include "kit/foundation/NotificationCenter.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/Event.h"
#include "kit/ui/Window.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <cmath>

namespace kit {

namespace {

// Steps of the scroller model handed to the style: fine enough that the knob
// lands on the pixel.
constexpr int kScrollerRange = 100000;
// Auto-repeat of a held scroller arrow or page area.
constexpr double kRepeatDelay = 0.35;
constexpr double kRepeatInterval = 0.05;

// Widget styles exist only under a QApplication; with a plainer application object, or none, this
// is null and callers need a fallback.
QStyle* appStyle()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::style() : nullptr;
}

} // namespace

// ---------------------------------------------------------------- ClipView

ClipView::ClipView(Rect frame) : View(frame), background_(Color::controlBackgroundColor())
{
    // The document keeps its own size when the clip view is resized; that size is what the scroll
    // range is computed from.
    setAutoresizesSubviews(false);
}

ClipView::~ClipView()
{
    // The observer's lambda captures this, so it must not outlive the clip view.
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Takes ownership of the view and destroys the previous document. Setting the same view again does
// nothing and keeps the scroll position.
void ClipView::setDocumentView(View* view)
{
    if (view == document_)
        return;
    if (document_) {
        NotificationCenter::defaultCenter().removeObserver(this);
        View* old = document_;
        // Cleared before the removal, so code that runs while the old view goes away finds no
        // document instead of a dying one.
        document_ = nullptr;
        old->removeFromSuperview(); // deleted: the clip view owned it
    }
    document_ = view;
    if (view) {
        addSubview(view);
        view->setPostsFrameChangedNotifications(true);
        // Registered for this one sender, so frame changes of other views do not move the clip.
        NotificationCenter::defaultCenter().addObserver(
            this, [this](const Notification&) { documentFrameChanged(); },
            QString::fromLatin1(ViewFrameDidChangeNotification), static_cast<const View*>(view));
        // Starts at the top of the document. Unflipped, the top is at maxY: a document from 0 to
        // 500 in a clip 200 high starts at y 300. isFlipped() already answers for the new
        // document, because document_ was set above.
        setBoundsOrigin(constrainScrollPoint(isFlipped() ? view->frame().origin
                                                         : Point(view->frame().origin.x, view->frame().maxY()
                                                                                            - bounds().size.height)));
    }
    setNeedsDisplay(true);
    reflect();
}

// Gives the document back to the caller instead of destroying it. The final reflect sees an empty
// document rectangle, which resets the scrollers.
std::unique_ptr<View> ClipView::takeDocumentView()
{
    if (!document_)
        return nullptr;
    NotificationCenter::defaultCenter().removeObserver(this);
    View* doc = document_;
    document_ = nullptr;
    auto owned = doc->removeFromSuperview();
    reflect();
    return owned;
}

Rect ClipView::documentRect() const
{
    return document_ ? document_->frame() : ZeroRect;
}

// The intersection is taken in clip coordinates, where the document's frame lives, and then
// converted to the document's own.
Rect ClipView::documentVisibleRect() const
{
    if (!document_)
        return ZeroRect;
    const Rect visible = bounds().intersection(document_->frame());
    return document_->convertRect(visible, this);
}

// Returns the nearest origin that keeps the clip inside the document. With a document from 0 to
// 500 and 200 visible, the limit is 300: 350 becomes 300 and -20 becomes 0. Without a document the
// point passes unchanged.
Point ClipView::constrainScrollPoint(Point proposed) const
{
    if (!document_)
        return proposed;
    const Rect doc = documentRect();
    const Size size = bounds().size;
    auto clampAxis = [](float v, float lo, float extent, float visible) {
        const float hi = lo + extent - visible;
        // A document smaller than the clip pins to its low edge; returning here also keeps
        // std::clamp from getting a lower bound above the upper one, which is undefined.
        if (hi <= lo)
            return lo;
        return std::clamp(v, lo, hi);
    };
    Point p;
    p.x = clampAxis(proposed.x, doc.minX(), doc.size.width, size.width);
    if (isFlipped() || doc.size.height >= size.height)
        p.y = clampAxis(proposed.y, doc.minY(), doc.size.height, size.height);
    else
        p.y = doc.minY(); // a short unflipped document sits at the bottom
    return p;
}

// Does not constrain the point; callers that need it inside the document pass it through
// constrainScrollPoint first, as ScrollView::scrollTo does.
void ClipView::scrollToPoint(Point newOrigin)
{
    setBoundsOrigin(newOrigin);
}

// Scrolls by the distance the pointer lies outside the bounds, so 15 points past the right edge
// moves the origin 15 to the right. Answers false when the pointer is inside or the document is
// already at its limit, which tells a drag loop that nothing moved.
bool ClipView::autoscroll(const Event& e)
{
    const Point p = convertPoint(e.locationInWindow(), nullptr);
    const Rect b = bounds();
    float dx = 0, dy = 0;
    if (p.x < b.minX())
        dx = p.x - b.minX();
    else if (p.x > b.maxX())
        dx = p.x - b.maxX();
    if (p.y < b.minY())
        dy = p.y - b.minY();
    else if (p.y > b.maxY())
        dy = p.y - b.maxY();
    if (dx == 0 && dy == 0)
        return false;
    const Point target = constrainScrollPoint(Point(b.origin.x + dx, b.origin.y + dy));
    if (target == b.origin)
        return false;
    scrollToPoint(target);
    return true;
}

// Follows the document so that both share one y direction; the scrolling code asks the clip view,
// not the document, which way is down.
bool ClipView::isFlipped() const
{
    return document_ ? document_->isFlipped() : false;
}

void ClipView::setDrawsBackground(bool draws)
{
    drawsBackground_ = draws;
    setNeedsDisplay(true);
}

void ClipView::setBackgroundColor(const Color& color)
{
    background_ = color;
    setNeedsDisplay(true);
}

void ClipView::setDocumentCursor(const std::optional<Cursor>& cursor)
{
    documentCursor_ = cursor;
    // The window holds cursor rectangles from the last resetCursorRects, so they must be rebuilt
    // for the new cursor to count.
    if (Window* w = window())
        w->invalidateCursorRectsForView(this);
}

void ClipView::drawRect(Rect dirtyRect)
{
    if (!drawsBackground_)
        return;
    background_.setFill();
    rectFill(dirtyRect);
}

void ClipView::resetCursorRects()
{
    if (documentCursor_)
        addCursorRect(visibleRect(), *documentCursor_);
}

void ClipView::scrollWheel(const Event& e)
{
    View::scrollWheel(e);
}

void ClipView::boundsDidChange(Rect oldBounds)
{
    reflect();
}

void ClipView::frameDidChange(Rect oldFrame)
{
    // A larger clip can leave the origin past its new limit: at origin 300 in a 500-point
    // document, growing from 200 to 250 points pulls it back to 250. If the origin stays, reflect
    // is still needed, because the knob proportion changed.
    const Point c = constrainScrollPoint(bounds().origin);
    if (c != bounds().origin)
        setBoundsOrigin(c);
    else
        reflect();
}

void ClipView::documentFrameChanged()
{
    // Same correction for a document that shrank: from 500 to 400 points with 200 visible, an
    // origin of 300 becomes 200.
    const Point c = constrainScrollPoint(bounds().origin);
    if (c != bounds().origin)
        setBoundsOrigin(c);
    else
        reflect();
}

void ClipView::reflect()
{
    // A clip view used outside a ScrollView has nobody to tell, and the cast then yields null.
    if (auto* sv = dynamic_cast<ScrollView*>(superview()))
        sv->reflectScrolledClipView(this);
}

// ---------------------------------------------------------------- Scroller

namespace {

// Describes the scroller to the Qt style. Drawing, hit testing and knob dragging share it so that
// the part under the pointer matches the part on screen.
void fillOption(QStyleOptionSlider& opt, const Scroller& s, Scroller::Part pressed)
{
    const Rect b = s.bounds();
    opt.rect = QRect(0, 0, int(std::lround(b.size.width)), int(std::lround(b.size.height)));
    opt.orientation = s.orientation();
    opt.minimum = 0;
    const float proportion = std::clamp(s.knobProportion(), 0.0f, 1.0f);
    const bool usable = s.isEnabled() && proportion < 1.0f;
    if (usable) {
        opt.maximum = kScrollerRange;
        // Qt styles size the knob as pageStep / (range + pageStep), and this solves that for
        // pageStep. A proportion of 0.25 gives 33333, and 33333 / 133333 is 0.25 again. The lower
        // bound on the divisor keeps proportions just under 1 from blowing up.
        opt.pageStep = std::max(1, int(std::lround(kScrollerRange * proportion / std::max(1e-4f, 1.0f - proportion))));
    } else {
        // An empty range leaves nothing to scroll; together with the missing State_Enabled flag it
        // makes testPart answer NoPart.
        opt.maximum = 0;
        opt.pageStep = 1;
    }
    opt.singleStep = 1;
    opt.sliderPosition = usable ? int(std::lround(std::clamp(s.floatValue(), 0.0f, 1.0f) * kScrollerRange)) : 0;
    opt.sliderValue = opt.sliderPosition;
    opt.upsideDown = false;
    opt.state = QStyle::State_None;
    if (usable)
        opt.state |= QStyle::State_Enabled;
    if (s.orientation() == Qt::Horizontal)
        opt.state |= QStyle::State_Horizontal;
    if (s.controlSize() == ControlSize::Small)
        opt.state |= QStyle::State_Small;
    else if (s.controlSize() == ControlSize::Mini)
        opt.state |= QStyle::State_Mini;
    opt.subControls = QStyle::SC_All;
    switch (pressed) {
    case Scroller::Knob: opt.activeSubControls = QStyle::SC_ScrollBarSlider; opt.state |= QStyle::State_Sunken; break;
    case Scroller::DecrementLine: opt.activeSubControls = QStyle::SC_ScrollBarSubLine; opt.state |= QStyle::State_Sunken; break;
    case Scroller::IncrementLine: opt.activeSubControls = QStyle::SC_ScrollBarAddLine; opt.state |= QStyle::State_Sunken; break;
    case Scroller::DecrementPage: opt.activeSubControls = QStyle::SC_ScrollBarSubPage; opt.state |= QStyle::State_Sunken; break;
    case Scroller::IncrementPage: opt.activeSubControls = QStyle::SC_ScrollBarAddPage; opt.state |= QStyle::State_Sunken; break;
    default: opt.activeSubControls = QStyle::SC_None; break;
    }
}

} // namespace

Scroller::Scroller(Rect frame, Qt::Orientation orientation) : View(frame), orientation_(orientation) {}

float Scroller::scrollerWidth(ControlSize size)
{
    switch (size) {
    case ControlSize::Small: return 11;
    case ControlSize::Mini: return 9;
    default: return 15;
    }
}

void Scroller::setFloatValue(float value)
{
    // The finite check comes first because std::clamp would let a NaN through. Redrawing only on a
    // real change matters, since the scroll view sets this value on each reflect.
    value = std::clamp(std::isfinite(value) ? value : 0.0f, 0.0f, 1.0f);
    if (value != value_) {
        value_ = value;
        setNeedsDisplay(true);
    }
}

void Scroller::setKnobProportion(float proportion)
{
    // A non-finite proportion counts as 1, a full-length knob, which fillOption treats as nothing
    // to scroll.
    proportion = std::clamp(std::isfinite(proportion) ? proportion : 1.0f, 0.0f, 1.0f);
    if (proportion != proportion_) {
        proportion_ = proportion;
        setNeedsDisplay(true);
    }
}

void Scroller::setControlSize(ControlSize size)
{
    if (size == controlSize_)
        return;
    controlSize_ = size;
    // The size decides the scroller's width, so the clip view beside it has to be laid out again.
    if (auto* sv = dynamic_cast<ScrollView*>(superview()))
        sv->tile();
    setNeedsDisplay(true);
}

void Scroller::setEnabled(bool enabled)
{
    enabled_ = enabled;
    setNeedsDisplay(true);
}

void Scroller::drawRect(Rect dirtyRect)
{
    GraphicsContext* ctx = GraphicsContext::currentContext();
    QPainter* painter = ctx ? ctx->painter() : nullptr;
    if (!painter)
        return;
    QStyleOptionSlider opt;
    fillOption(opt, *this, pressedPart_);
    if (QStyle* style = appStyle()) {
        style->drawComplexControl(QStyle::CC_ScrollBar, &opt, painter, nullptr);
        return;
    }
    // Without a widget style (no QApplication): a plain track and knob.
    painter->fillRect(opt.rect, QColor(230, 230, 230));
    if (opt.maximum > 0) {
        const bool vertical = orientation_ == Qt::Vertical;
        const double len = vertical ? opt.rect.height() : opt.rect.width();
        // The knob is at least 12 long, and its travel is what remains of the track. On a
        // 200-point track with proportion 0.25 and value 0.5 the knob is 50 long and starts at 75.
        const double knob = std::max(12.0, len * proportion_);
        const double pos = (len - knob) * value_;
        const QRectF k = vertical ? QRectF(2, pos, opt.rect.width() - 4, knob) : QRectF(pos, 2, knob, opt.rect.height() - 4);
        painter->fillRect(k, QColor(160, 160, 160));
    }
}

// Answers NoPart without a widget style or when the scroller is unusable, so mouseDown ignores the
// click in both cases.
Scroller::Part Scroller::testPart(Point p) const
{
    QStyle* style = appStyle();
    if (!style)
        return NoPart;
    QStyleOptionSlider opt;
    fillOption(opt, *this, NoPart);
    if (!(opt.state & QStyle::State_Enabled))
        return NoPart;
    switch (style->hitTestComplexControl(QStyle::CC_ScrollBar, &opt, QPoint(int(p.x), int(p.y)), nullptr)) {
    case QStyle::SC_ScrollBarAddLine: return IncrementLine;
    case QStyle::SC_ScrollBarSubLine: return DecrementLine;
    case QStyle::SC_ScrollBarAddPage: return IncrementPage;
    case QStyle::SC_ScrollBarSubPage: return DecrementPage;
    case QStyle::SC_ScrollBarSlider: return Knob;
    case QStyle::SC_ScrollBarGroove: return KnobSlot;
    default: return NoPart;
    }
}

// Turns a pointer position into a value from 0 to 1; grabOffset is the distance from the knob's
// leading edge to where it was gripped. With the groove starting at 15, 170 long, and a knob of
// 50, the travel is 120; a pointer at 85 gripping at 10 gives 60 / 120 = 0.5.
float Scroller::knobValueForPoint(Point p, float grabOffset) const
{
    QStyle* style = appStyle();
    if (!style)
        return value_;
    QStyleOptionSlider opt;
    fillOption(opt, *this, NoPart);
    const QRect groove = style->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarGroove, nullptr);
    const QRect knob = style->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, nullptr);
    const bool vertical = orientation_ == Qt::Vertical;
    const float start = float(vertical ? groove.top() : groove.left());
    const float span = float(vertical ? groove.height() - knob.height() : groove.width() - knob.width());
    // The knob fills the groove, so there is no travel to divide by.
    if (span <= 0)
        return 0;
    const float pos = (vertical ? p.y : p.x) - grabOffset - start;
    return std::clamp(pos / span, 0.0f, 1.0f);
}

// Only reports the action. The scroller does not change its own value: the scroll view moves the
// document and sets the value that results, and outside a scroll view nothing happens.
void Scroller::act(Part part, float knobValue)
{
    if (auto* sv = dynamic_cast<ScrollView*>(superview()))
        sv->scrollerDidAct(this, part, knobValue);
}

void Scroller::mouseDown(const Event& e)
{
    Point p = convertPoint(e.locationInWindow(), nullptr);
    const Part part = testPart(p);
    if (part == NoPart || part == KnobSlot)
        return;
    // The pressed part is recorded before tracking starts so that it is drawn sunken while the
    // button is held.
    hitPart_ = part;
    pressedPart_ = part;
    setNeedsDisplay(true);
    Window* w = window();
    if (part == Knob) {
        QStyleOptionSlider opt;
        fillOption(opt, *this, NoPart);
        // appStyle() cannot be null here, because testPart answers Knob only when there is a
        // style.
        const QRect knob = appStyle()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, nullptr);
        // Keeping the grip point stops the knob from jumping so that its edge meets the pointer at
        // the first move.
        const float grab = orientation_ == Qt::Vertical ? p.y - float(knob.top()) : p.x - float(knob.left());
        // Follow the mouse until it goes up.
        while (w) {
            std::optional<Event> next = w->nextEventMatchingMask(LeftMouseDraggedMask | LeftMouseUpMask);
            if (!next || !View::isLive(this))
                break;
            p = convertPoint(next->locationInWindow(), nullptr);
            act(Knob, knobValueForPoint(p, grab));
            if (next->type() == LeftMouseUp)
                break;
        }
    } else {
        // The first step happens at once, so a short click scrolls exactly one line or page.
        act(part);
        // Held arrows and page areas repeat until the mouse goes up.
        double wait = kRepeatDelay;
        while (w) {
            // The deadline makes the wait end without an event, and that empty result is what
            // triggers a repeat below.
            std::optional<Event> next =
                w->nextEventMatchingMask(LeftMouseDraggedMask | LeftMouseUpMask, Event::now() + wait);
            // Handling events can destroy the scroller, so it returns here without touching its
            // members.
            if (!View::isLive(this))
                return;
            if (next && next->type() == LeftMouseUp)
                break;
            if (next) {
                p = convertPoint(next->locationInWindow(), nullptr);
                continue;
            }
            // Repeats only while the pointer is over the part first pressed. In a page area this
            // stops the scrolling once the knob arrives under the pointer, since testPart uses the
            // current value.
            if (testPart(p) == part)
                act(part);
            // The longer delay applies before the first repeat only.
            wait = kRepeatInterval;
        }
    }
    pressedPart_ = NoPart;
    setNeedsDisplay(true);
}

// ---------------------------------------------------------------- ScrollView

ScrollView::ScrollView(Rect frame) : View(frame)
{
    // The scrollers are created once and kept as hidden subviews; from here on tile decides
    // whether they show, so the rest of the class uses all three pointers without null checks.
    clip_ = new ClipView(Rect(Point(), frame.size));
    addSubview(clip_);
    vScroller_ = new Scroller(Rect(0, 0, Scroller::scrollerWidth(), 0), Qt::Vertical);
    hScroller_ = new Scroller(Rect(0, 0, 0, Scroller::scrollerWidth()), Qt::Horizontal);
    vScroller_->setHidden(true);
    hScroller_->setHidden(true);
    addSubview(vScroller_);
    addSubview(hScroller_);
    tile();
}

ScrollView::~ScrollView() = default;

View* ScrollView::documentView() const
{
    return clip_->documentView();
}

void ScrollView::setDocumentView(View* view)
{
    clip_->setDocumentView(view);
    // With autohiding, the new document's size decides which scrollers are needed.
    tile();
}

std::unique_ptr<View> ScrollView::takeDocumentView()
{
    auto doc = clip_->takeDocumentView();
    tile();
    return doc;
}

Rect ScrollView::documentVisibleRect() const
{
    return clip_->documentVisibleRect();
}

Size ScrollView::contentSize() const
{
    return clip_->frame().size;
}

float ScrollView::borderWidth(BorderType type)
{
    switch (type) {
    case LineBorder:
    case BezelBorder: return 1;
    case GrooveBorder: return 2;
    default: return 0;
    }
}

// The space left for the document view after border and scrollers. A 200 x 100 frame with a bezel
// border and only a regular vertical scroller gives 200 - 2 - 15 = 183 by 100 - 2 = 98. Frames too
// small for their parts give zero, not a negative size.
Size ScrollView::contentSizeForFrameSize(Size frameSize, bool hasH, bool hasV, BorderType borderType,
                                         ControlSize controlSize)
{
    const float b = 2 * borderWidth(borderType);
    const float s = Scroller::scrollerWidth(controlSize);
    return Size(std::max(0.0f, frameSize.width - b - (hasV ? s : 0)),
                std::max(0.0f, frameSize.height - b - (hasH ? s : 0)));
}

// The reverse sum: 183 x 98 with the same settings gives back 200 x 100. No ruler height is
// included in either direction.
Size ScrollView::frameSizeForContentSize(Size contentSize, bool hasH, bool hasV, BorderType borderType,
                                         ControlSize controlSize)
{
    const float b = 2 * borderWidth(borderType);
    const float s = Scroller::scrollerWidth(controlSize);
    return Size(contentSize.width + b + (hasV ? s : 0), contentSize.height + b + (hasH ? s : 0));
}

void ScrollView::setHasVerticalScroller(bool has)
{
    if (has == hasV_)
        return;
    hasV_ = has;
    tile();
}

void ScrollView::setHasHorizontalScroller(bool has)
{
    if (has == hasH_)
        return;
    hasH_ = has;
    tile();
}

void ScrollView::setAutohidesScrollers(bool autohides)
{
    if (autohides == autohides_)
        return;
    autohides_ = autohides;
    tile();
}

// Tells what the last tile decided, which under autohiding can differ from whether the scroller
// was asked for.
bool ScrollView::isVerticalScrollerShown() const
{
    return vShown_;
}

bool ScrollView::isHorizontalScrollerShown() const
{
    return hShown_;
}

void ScrollView::setBorderType(BorderType type)
{
    if (type == border_)
        return;
    border_ = type;
    tile();
    setNeedsDisplay(true);
}

// Background and cursor are kept in the clip view alone, so these calls just pass through.
bool ScrollView::drawsBackground() const { return clip_->drawsBackground(); }
void ScrollView::setDrawsBackground(bool draws) { clip_->setDrawsBackground(draws); }
Color ScrollView::backgroundColor() const { return clip_->backgroundColor(); }
void ScrollView::setBackgroundColor(const Color& color) { clip_->setBackgroundColor(color); }
std::optional<Cursor> ScrollView::documentCursor() const { return clip_->documentCursor(); }
void ScrollView::setDocumentCursor(const std::optional<Cursor>& cursor) { clip_->setDocumentCursor(cursor); }

namespace {
// One factory shared by every scroll view; as a function-local static it is built on first use,
// whatever the order of static initialization.
ScrollView::RulerViewFactory& rulerFactory()
{
    static ScrollView::RulerViewFactory factory;
    return factory;
}
} // namespace

void ScrollView::setRulerViewFactory(RulerViewFactory factory)
{
    // Affects only rulers created from now on; scroll views that already have one keep it.
    rulerFactory() = std::move(factory);
}

ScrollView::RulerViewFactory ScrollView::rulerViewFactory()
{
    return rulerFactory();
}

void ScrollView::setHasHorizontalRuler(bool has)
{
    hasHRuler_ = has;
    // The ruler is made on first demand and then kept. Switching it off only hides it, so
    // switching it on again brings back the same object.
    if (has && !hRuler_) {
        const RulerViewFactory& factory = rulerFactory();
        hRuler_ = factory ? factory(this) : new RulerView(this);
        // Set here as well because a ruler from the factory need not have taken the scroll view it
        // was passed.
        hRuler_->setScrollView(this);
        addSubview(hRuler_);
    }
    tile();
}

void ScrollView::setRulersVisible(bool visible)
{
    rulersVisible_ = visible;
    tile();
}

// Lays out from the outside in: border, ruler, scrollers, then the clip view in what remains. Must
// run after each change to something that takes up room.
void ScrollView::tile()
{
    // Keeps reflectScrolledClipView from starting another tile while frames are half updated. It
    // is a counter because tile calls can nest.
    ++tiling_;
    const float b = borderWidth(border_);
    Rect inner = bounds().insetBy(b, b);
    if (hRuler_) {
        // The ruler sits above the clip view and scrollers, across the width.
        const bool show = rulersVisible_ && hasHRuler_;
        hRuler_->setHidden(!show);
        if (show) {
            // A ruler taller than the view is cut to the available height, so the remaining height
            // does not go negative.
            const float rh = std::min(inner.size.height, hRuler_->ruleThickness());
            inner.size.height -= rh;
            hRuler_->setFrame(Rect(inner.minX(), isFlipped() ? inner.minY() : inner.minY() + inner.size.height,
                                   inner.size.width, rh));
            if (isFlipped())
                inner.origin.y += rh;
        }
    }
    const float sv = Scroller::scrollerWidth(vScroller_->controlSize());
    const float sh = Scroller::scrollerWidth(hScroller_->controlSize());
    bool showV = hasV_;
    bool showH = hasH_;
    if (autohides_) {
        // Scrollers show only when the document does not fit; one taking
        // room can make the other necessary.
        const Size doc = documentView() ? documentView()->frame().size : ZeroSize;
        float availW = inner.size.width;
        float availH = inner.size.height;
        // In a 100 x 100 area with 15-point scrollers, a 90 x 120 document first needs the
        // vertical one; that leaves a width of 85, so the horizontal one is needed too.
        showV = hasV_ && doc.height > availH;
        if (showV)
            availW -= sv;
        showH = hasH_ && doc.width > availW;
        if (showH) {
            availH -= sh;
            // The other way round: a 120 x 90 document first needs only the horizontal scroller,
            // which leaves a height of 85 and so calls for the vertical one after all.
            if (!showV && hasV_ && doc.height > availH) {
                showV = true;
                availW -= sv;
            }
        }
    }
    vShown_ = showV;
    hShown_ = showH;
    const float clipW = std::max(0.0f, inner.size.width - (showV ? sv : 0));
    const float clipH = std::max(0.0f, inner.size.height - (showH ? sh : 0));
    // Unflipped, the horizontal scroller lies at the low y edge, so the clip view starts above it.
    const float clipY = isFlipped() ? inner.minY() : inner.minY() + (showH ? sh : 0);
    vScroller_->setHidden(!showV);
    hScroller_->setHidden(!showH);
    if (showV)
        vScroller_->setFrame(Rect(inner.minX() + clipW, clipY, sv, clipH));
    if (showH)
        hScroller_->setFrame(Rect(inner.minX(), isFlipped() ? inner.minY() + clipH : inner.minY(), clipW, sh));
    // The clip view comes last: its new frame makes it reflect, and an
    // override that adds or removes scrollers there tiles again; nothing of
    // that inner tiling may be overwritten here afterwards.
    clip_->setFrame(Rect(inner.minX(), clipY, clipW, clipH));
    // Lowered before the last reflect, so that this call is again free to check whether the
    // scrollers still fit the document.
    --tiling_;
    reflectScrolledClipView(clip_);
}

// Sets both scrollers from the clip view's current origin and size; it is the counterpart of the
// knob case in scrollerDidAct. Reports from a clip view other than its own are ignored.
void ScrollView::reflectScrolledClipView(ClipView* clip)
{
    if (clip != clip_)
        return;
    const Rect doc = clip->documentRect();
    const Rect b = clip->bounds();
    // Vertical: 0 shows the top of the document.
    if (doc.size.height > b.size.height && doc.size.height > 0) {
        const float range = doc.size.height - b.size.height;
        // For a 500-point document with 200 visible, an origin of 75 gives 75 / 300 = 0.25 and a
        // knob proportion of 0.4. Unflipped, the same origin is nearer the bottom and gives 0.75.
        float v = (b.origin.y - doc.minY()) / range;
        if (!clip->isFlipped())
            v = 1.0f - v;
        vScroller_->setKnobProportion(b.size.height / doc.size.height);
        vScroller_->setFloatValue(v);
    } else {
        // A full knob at 0 marks a document that fits, and the scroller then takes no clicks.
        vScroller_->setKnobProportion(1);
        vScroller_->setFloatValue(0);
    }
    if (doc.size.width > b.size.width && doc.size.width > 0) {
        const float range = doc.size.width - b.size.width;
        hScroller_->setKnobProportion(b.size.width / doc.size.width);
        hScroller_->setFloatValue((b.origin.x - doc.minX()) / range);
    } else {
        hScroller_->setKnobProportion(1);
        hScroller_->setFloatValue(0);
    }
    if (autohides_ && tiling_ == 0) {
        // Show or hide scrollers when the document's fit changed.
        const Size docSize = doc.size;
        const float bw = borderWidth(border_);
        const Size inner(bounds().size.width - 2 * bw, bounds().size.height - 2 * bw);
        const bool wantV = hasV_ && (docSize.height > inner.height
                                     || (hShown_ && docSize.height > inner.height - Scroller::scrollerWidth(hScroller_->controlSize())));
        const bool wantH = hasH_ && (docSize.width > inner.width
                                     || (vShown_ && docSize.width > inner.width - Scroller::scrollerWidth(vScroller_->controlSize())));
        if (wantV != vShown_ || wantH != hShown_)
            tile();
    }
}

float ScrollView::pageAmount(Qt::Orientation o) const
{
    const Size visible = clip_->bounds().size;
    const float extent = o == Qt::Vertical ? visible.height : visible.width;
    const float overlap = o == Qt::Vertical ? vPage_ : hPage_;
    // Part of the old page stays in view: 200 visible with an overlap of 10 moves by 190. The
    // minimum of 1 keeps paging moving forward when the overlap is larger than the view.
    return std::max(1.0f, extent - overlap);
}

// Lines, pages, knob and precise wheel deltas all come through here, so none of them can move past
// the document's ends.
void ScrollView::scrollTo(Point origin)
{
    clip_->scrollToPoint(clip_->constrainScrollPoint(origin));
}

void ScrollView::scrollByLines(Qt::Orientation o, float lines)
{
    const Point origin = clip_->bounds().origin;
    if (o == Qt::Vertical) {
        // Positive lines go down the document.
        const float dy = lines * vLine_;
        scrollTo(Point(origin.x, clip_->isFlipped() ? origin.y + dy : origin.y - dy));
    } else {
        scrollTo(Point(origin.x + lines * hLine_, origin.y));
    }
}

void ScrollView::scrollByPages(Qt::Orientation o, float pages)
{
    const Point origin = clip_->bounds().origin;
    // A negative count pages towards the start, and fractions move by part of a page.
    const float amount = pages * pageAmount(o);
    if (o == Qt::Vertical)
        scrollTo(Point(origin.x, clip_->isFlipped() ? origin.y + amount : origin.y - amount));
    else
        scrollTo(Point(origin.x + amount, origin.y));
}

// Turns a scroller's action into a scroll. The scroller's own value changes afterwards, when the
// clip view reports its new origin.
void ScrollView::scrollerDidAct(Scroller* scroller, Scroller::Part part, float knobValue)
{
    const Qt::Orientation o = scroller->orientation();
    switch (part) {
    case Scroller::DecrementLine: scrollByLines(o, -1); break;
    case Scroller::IncrementLine: scrollByLines(o, 1); break;
    case Scroller::DecrementPage: scrollByPages(o, -1); break;
    case Scroller::IncrementPage: scrollByPages(o, 1); break;
    case Scroller::Knob: {
        const Rect doc = clip_->documentRect();
        const Rect b = clip_->bounds();
        const float v = std::clamp(knobValue, 0.0f, 1.0f);
        if (o == Qt::Vertical) {
            const float range = std::max(0.0f, doc.size.height - b.size.height);
            // Undoes the calculation in reflectScrolledClipView: a value of 0.25 over a range of
            // 300 gives y 75 in a flipped document and 225 in an unflipped one.
            const float y = doc.minY() + (clip_->isFlipped() ? v : 1.0f - v) * range;
            scrollTo(Point(b.origin.x, y));
        } else {
            const float range = std::max(0.0f, doc.size.width - b.size.width);
            scrollTo(Point(doc.minX() + v * range, b.origin.y));
        }
        break;
    }
    default:
        break;
    }
}

void ScrollView::drawRect(Rect dirtyRect)
{
    // Only the border is drawn here, with the same width that tile insets by, so the subviews do
    // not cover it; the clip view fills the background.
    const float b = borderWidth(border_);
    if (b <= 0)
        return;
    (border_ == LineBorder ? Color::blackColor() : Color::grayColor()).setFill();
    frameRectWithWidth(bounds(), b);
}

void ScrollView::resizeSubviewsWithOldSize(Size oldSize)
{
    // Replaces the usual resizing of subviews, because their frames follow from the layout rules
    // and not from the old size.
    tile();
}

void ScrollView::scrollWheel(const Event& e)
{
    // Remembered to find out at the end whether the event moved anything.
    const Point before = clip_->bounds().origin;
    if (e.hasPreciseScrollingDeltas()) {
        const Point o = before;
        const float dy = e.deltaY();
        // Precise deltas are used directly as distances, while the other branch counts lines and
        // multiplies them by the line height. In both, a positive deltaY moves towards the top of
        // the document.
        scrollTo(Point(o.x - e.deltaX(), clip_->isFlipped() ? o.y - dy : o.y + dy));
    } else {
        // A wheel turned away from the user (positive) shows what lies above.
        if (e.deltaY() != 0)
            scrollByLines(Qt::Vertical, -e.deltaY());
        if (e.deltaX() != 0)
            scrollByLines(Qt::Horizontal, -e.deltaX());
    }
    if (clip_->bounds().origin == before)
        View::scrollWheel(e); // nothing to scroll here: an outer scroll view may
}

} // namespace kit
