/*
 * Implements a tree of nested rectangular views that draw themselves, find the view under a point
 * and scroll. Each view has a frame in its superview's space and bounds in its own, and
 * transformToSuperview() links the two; conversions, invalidation, drawing and hit testing are all
 * built from it. Only the root knows its host, so host and window are found by climbing the tree.
 * Changes mark areas dirty on the host, and drawTree() later paints a view and then its subviews,
 * clipped to its bounds. A superview owns its subviews and deletes them with itself; detaching a
 * view hands that ownership back.
 */
#include "kit/ui/View.h"

#include "kit/foundation/NotificationCenter.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/Event.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/Window.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPolygonF>
#include <poppler-qt6.h>
#include <cmath>
#include <unordered_set>

namespace kit {

namespace {

// The view whose drawRect() is running on this thread, or null outside drawing. FocusGuard sets it
// and puts the earlier value back, so one drawing may nest inside another.
thread_local View* tFocusView = nullptr;

// Holds the address of every view from constructor to destructor. isLive() only looks the address
// up and does not read through it, so it can be asked about a view that may have been deleted.
std::unordered_set<const View*>& liveViews()
{
    static std::unordered_set<const View*> views;
    return views;
}
int gNextTrackingTag = 1;

QPolygonF rectPolygon(const Rect& r)
{
    return QPolygonF(QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height));
}

// Clips the painter (its world transform the identity) to a view's bounds
// mapped to the device. Qt rasterises every clip path and then blends all
// drawing through the clip's spans; bounds that an axis-aligned transform
// puts exactly on device pixels cover the very same pixels as a rectangle,
// which Qt keeps as one.
void clipToBounds(QPainter* painter, const QTransform& toDevice, const QPolygonF& boundsDevice)
{
    // Intersecting keeps the clip of the enclosing views in force; a painter without a clip has
    // nothing to intersect with and gets this one as its first.
    const Qt::ClipOperation op = painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip;
    const QRectF box = boundsDevice.boundingRect();
    // The size limit keeps toRect() within int. At scale 1.5 a width of 100 ends on pixel 150 and
    // can use the rectangle, while a width of 33 ends at 49.5 and needs the path.
    const auto whole = [](qreal v) { return std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 1e9; };
    if (toDevice.type() <= QTransform::TxScale && whole(box.left()) && whole(box.top()) && whole(box.right())
        && whole(box.bottom())) {
        painter->setClipRect(box.toRect(), op);
        return;
    }
    QPainterPath clip;
    clip.addPolygon(boundsDevice);
    clip.closeSubpath();
    painter->setClipPath(clip, op);
}

Rect rectFromQ(const QRectF& r)
{
    return Rect(float(r.x()), float(r.y()), float(r.width()), float(r.height()));
}

// Restores the focus view after drawing one view.
struct FocusGuard {
    View* saved;
    explicit FocusGuard(View* v) : saved(tFocusView) { tFocusView = v; }
    ~FocusGuard() { tFocusView = saved; }
};

} // namespace

View::View(Rect frame) : frame_(frame), bounds_(Point(0, 0), frame.size)
{
    liveViews().insert(this);
}

bool View::isLive(const View* view)
{
    return view && liveViews().count(view) > 0;
}

View::~View()
{
    liveViews().erase(this);
    // The window is found through the superview and host links, so it has to be told before they
    // are cut below.
    if (Window* w = window())
        w->viewWillLeaveWindow(this);
    if (superview_) {
        auto& list = superview_->subviewList_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        // The conversion climbs through superview_, so the link is cleared only after the vacated
        // area has been marked.
        superview_->setNeedsDisplayInRect(superview_->convertRect(bounds_, this));
        superview_ = nullptr;
    }
    if (host_) {
        if (host_->root_ == this)
            host_->root_ = nullptr;
        host_ = nullptr;
    }
    std::vector<View*> children;
    // The list is emptied first and each child's link cut before its deletion, so that a child's
    // destructor does not search this list or ask a half-destroyed parent to redraw.
    children.swap(subviewList_);
    for (View* child : children) {
        child->superview_ = nullptr;
        delete child;
    }
}

// ---- hierarchy

ViewHost* View::host() const
{
    // Only the root's host_ counts; a view inside a tree reaches it through its superviews.
    const View* v = this;
    while (v->superview_)
        v = v->superview_;
    return v->host_;
}

Window* View::window() const
{
    ViewHost* h = host();
    return h ? Window::forWidget(h) : nullptr;
}

Responder* View::nextResponder() const
{
    // A responder set explicitly takes precedence over the place in the tree.
    if (Responder* n = explicitNextResponder())
        return n;
    if (superview_)
        return superview_;
    if (host_) {
        // A root view leads to the nearest responder widget around its host,
        // then to the window.
        for (QWidget* w = host_->parentWidget(); w; w = w->parentWidget()) {
            if (auto* r = dynamic_cast<Responder*>(w))
                return r;
        }
        return Window::forWidget(host_);
    }
    return nullptr;
}

bool View::isDescendantOf(const View* view) const
{
    // A view counts as its own descendant, which insertSubview() relies on to refuse cycles. Null
    // gives false.
    for (const View* v = this; v; v = v->superview_)
        if (v == view)
            return true;
    return false;
}

View* View::ancestorSharedWithView(const View* view) const
{
    // Climbing from this view makes the first match the nearest one. It may be this view or the
    // other view itself, and it is null when the two are in different trees.
    for (const View* v = this; v; v = v->superview_)
        if (view && view->isDescendantOf(v))
            return const_cast<View*>(v);
    return nullptr;
}

void View::notifyWindowChange(Window* oldWindow, Window* newWindow, bool will)
{
    // Moving within one window sends nothing to the whole subtree.
    if (oldWindow == newWindow)
        return;
    if (will)
        viewWillMoveToWindow(newWindow);
    else
        viewDidMoveToWindow();
    // Parents hear before their children. The loop runs over a copy because the callbacks may add
    // or remove subviews.
    for (View* child : std::vector<View*>(subviewList_))
        child->notifyWindowChange(oldWindow, newWindow, will);
}

// Takes ownership of the view and places it at the index, counted from the back. A view that
// already has this parent is only reordered, without move callbacks. Otherwise the "will"
// callbacks run while it is still in its old place, then it is unlinked there and linked here, and
// the "did" callbacks follow. When the call is refused by the first check, nothing changes hands.
void View::insertSubview(View* view, std::size_t index)
{
    if (!view || view == this || isDescendantOf(view))
        return; // a view cannot contain itself or an ancestor
    Window* oldWindow = view->window();
    Window* newWindow = window();
    const bool sameParent = view->superview_ == this;
    if (sameParent) {
        auto& list = subviewList_;
        auto it = std::find(list.begin(), list.end(), view);
        const std::size_t oldIndex = std::size_t(it - list.begin());
        list.erase(it);
        // Removing the view shifts later positions down by one. In A B C, moving A to index 2, in
        // front of C, erases A, lowers the index to 1 and gives B A C.
        if (index > oldIndex)
            --index;
        list.insert(list.begin() + std::ptrdiff_t(std::min(index, list.size())), view);
        view->setNeedsDisplay(true);
        return;
    }
    view->viewWillMoveToSuperview(this);
    view->notifyWindowChange(oldWindow, newWindow, true);
    // The old parent or host must give the view up first, or two owners would hold it. The old
    // window is told only when the view really leaves it.
    if (view->superview_ || view->host_) {
        if (oldWindow && oldWindow != newWindow)
            oldWindow->viewWillLeaveWindow(view);
        (void)view->detach(true).release(); // we take it over below
    }
    // Limited here and not earlier, because the callbacks above may have shortened the list.
    index = std::min(index, subviewList_.size());
    subviewList_.insert(subviewList_.begin() + std::ptrdiff_t(index), view);
    view->superview_ = this;
    view->setNeedsDisplay(true);
    didAddSubview(view);
    view->viewDidMoveToSuperview();
    view->notifyWindowChange(oldWindow, newWindow, false);
    if (newWindow)
        newWindow->invalidateCursorRectsForView(view);
}

void View::addSubview(View* view)
{
    insertSubview(view, subviewList_.size());
}

void View::addSubview(View* view, WindowOrderingMode place, View* relativeTo)
{
    // Position 0 is drawn first and so lies behind the others; the end of the list is in front.
    // This default also stands when relativeTo is not a subview of this view.
    std::size_t index = place == WindowOrderingMode::Below ? 0 : subviewList_.size();
    if (relativeTo) {
        auto it = std::find(subviewList_.begin(), subviewList_.end(), relativeTo);
        if (it != subviewList_.end()) {
            index = std::size_t(it - subviewList_.begin());
            if (place != WindowOrderingMode::Below)
                ++index;
        }
    }
    insertSubview(view, index);
}

// Only unlinks the view from its parent or host; telling the window and the view itself is left to
// the callers. The returned pointer owns the view, so a caller that passes it on to another parent
// has to release it.
std::unique_ptr<View> View::detach(bool markDisplay)
{
    if (superview_) {
        View* parent = superview_;
        // Marked while the link is still there, since the conversion needs it.
        if (markDisplay && !hidden_)
            parent->setNeedsDisplayInRect(parent->convertRect(bounds_, this));
        parent->willRemoveSubview(this);
        auto& list = parent->subviewList_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        superview_ = nullptr;
    } else if (host_) {
        if (host_->root_ == this) {
            host_->root_ = nullptr;
            if (markDisplay)
                host_->update();
        }
        host_ = nullptr;
    }
    return std::unique_ptr<View>(this);
}

// Takes the view out of its tree and gives it to the caller. A caller that ignores the result
// thereby deletes the view.
std::unique_ptr<View> View::removeFromSuperview()
{
    if (!superview_ && !host_)
        return nullptr; // not in a tree: the caller owns it already
    // Remembered now, because window() no longer finds it after detach() and the later callbacks
    // still need it.
    Window* oldWindow = window();
    viewWillMoveToSuperview(nullptr);
    notifyWindowChange(oldWindow, nullptr, true);
    if (oldWindow)
        oldWindow->viewWillLeaveWindow(this);
    auto self = detach(true);
    viewDidMoveToSuperview();
    notifyWindowChange(oldWindow, nullptr, false);
    return self;
}

// Follows the same steps as removeFromSuperview(), but leaves the vacated area unmarked, for
// callers that redraw it anyway.
std::unique_ptr<View> View::removeFromSuperviewWithoutNeedingDisplay()
{
    if (!superview_ && !host_)
        return nullptr;
    Window* oldWindow = window();
    viewWillMoveToSuperview(nullptr);
    notifyWindowChange(oldWindow, nullptr, true);
    if (oldWindow)
        oldWindow->viewWillLeaveWindow(this);
    auto self = detach(false);
    viewDidMoveToSuperview();
    notifyWindowChange(oldWindow, nullptr, false);
    return self;
}

void View::replaceSubview(View* oldView, View* newView)
{
    auto it = std::find(subviewList_.begin(), subviewList_.end(), oldView);
    if (it == subviewList_.end() || !newView)
        return;
    // The position is taken before the removal, so replacing B by D in A B C gives A D C.
    const std::size_t index = std::size_t(it - subviewList_.begin());
    oldView->removeFromSuperview(); // deletes the old view, as the platform releases it
    insertSubview(newView, index);
}

void View::sortSubviews(const std::function<bool(View*, View*)>& less)
{
    // Stable, so views that compare equal keep their order. The order decides what covers what,
    // hence the redraw.
    std::stable_sort(subviewList_.begin(), subviewList_.end(), less);
    setNeedsDisplay(true);
}

void View::setHostForRoot(ViewHost* host)
{
    host_ = host;
}

View* View::viewWithTag(int tag)
{
    // Searches depth first, starting with this view, so a parent wins over its subviews and a view
    // further back over one in front.
    if (this->tag() == tag)
        return this;
    for (View* child : subviewList_)
        if (View* found = child->viewWithTag(tag))
            return found;
    return nullptr;
}

// ---- geometry

void View::frameChanged(Rect oldFrame)
{
    if (oldFrame.size != frame_.size) {
        // Bounds follow the frame size, keeping any zoom the bounds carry.
        const float sx = oldFrame.size.width != 0 ? bounds_.size.width / oldFrame.size.width : 1.0f;
        const float sy = oldFrame.size.height != 0 ? bounds_.size.height / oldFrame.size.height : 1.0f;
        const Rect oldBounds = bounds_;
        bounds_.size = Size(frame_.size.width * sx, frame_.size.height * sy);
        // Done once the new frame and bounds are both stored, so subviews measure against the
        // final size. Each resized subview passes the change on to its own subviews in the same
        // way.
        if (autoresizesSubviews_)
            resizeSubviewsWithOldSize(oldFrame.size);
        if (oldBounds != bounds_)
            boundsDidChange(oldBounds);
    }
    // Runs for moves and rotations too, not just for changes of size.
    frameDidChange(oldFrame);
    setNeedsDisplay(true);
    if (Window* w = window())
        w->invalidateCursorRectsForView(this);
    if (postsFrame_)
        NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(ViewFrameDidChangeNotification),
                                                              static_cast<const View*>(this));
}

void View::boundsChanged(Rect oldBounds)
{
    boundsDidChange(oldBounds);
    setNeedsDisplay(true);
    if (Window* w = window())
        w->invalidateCursorRectsForView(this);
    if (postsBounds_)
        NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(ViewBoundsDidChangeNotification),
                                                              static_cast<const View*>(this));
}

void View::setFrame(Rect frame)
{
    if (frame == frame_)
        return;
    const Rect old = frame_;
    // The old area is marked before the frame changes, because the conversion uses the current
    // frame. frameChanged() marks the new area.
    if (superview_ && !hidden_)
        superview_->setNeedsDisplayInRect(superview_->convertRect(bounds_, this));
    frame_ = frame;
    frameChanged(old);
}

void View::setFrameOrigin(Point origin)
{
    setFrame(Rect(origin, frame_.size));
}

void View::setFrameSize(Size size)
{
    setFrame(Rect(frame_.origin, size));
}

void View::setFrameRotation(float degrees)
{
    if (degrees == frameRotation_)
        return;
    if (superview_ && !hidden_)
        superview_->setNeedsDisplayInRect(superview_->convertRect(bounds_, this));
    const Rect old = frame_;
    // The frame rectangle itself stays the same, so frameChanged() sees equal sizes and leaves
    // bounds and subviews alone.
    frameRotation_ = degrees;
    frameChanged(old);
}

void View::setBounds(Rect bounds)
{
    if (bounds == bounds_)
        return;
    const Rect old = bounds_;
    // The frame is left alone, so a new origin scrolls the content and a new size zooms it.
    // Subviews keep their frames.
    bounds_ = bounds;
    boundsChanged(old);
}

void View::setBoundsOrigin(Point origin)
{
    setBounds(Rect(origin, bounds_.size));
}

void View::setBoundsSize(Size size)
{
    setBounds(Rect(bounds_.origin, size));
}

void View::translateOriginToPoint(Point translation)
{
    // The origin moves the opposite way: translating by (10, 20) from (0, 0) gives bounds at (-10,
    // -20), and the new zero point appears where (10, 20) was.
    setBoundsOrigin(Point(bounds_.origin.x - translation.x, bounds_.origin.y - translation.y));
}

void View::scaleUnitSquareToSize(Size newUnitSize)
{
    if (!(newUnitSize.width > 0) || !(newUnitSize.height > 0))
        return; // a zero or negative scale would make the space singular
    // Larger units mean fewer of them: a unit of 2 turns bounds 100 wide into 50, drawn over the
    // same frame. The negated tests above also turn away NaN.
    setBounds(Rect(Point(bounds_.origin.x / newUnitSize.width, bounds_.origin.y / newUnitSize.height),
                   Size(bounds_.size.width / newUnitSize.width, bounds_.size.height / newUnitSize.height)));
}

bool View::isRotatedFromBase() const
{
    for (const View* v = this; v; v = v->superview_)
        if (std::fmod(v->frameRotation_, 360.0f) != 0.0f)
            return true;
    return false;
}

bool View::isRotatedOrScaledFromBase() const
{
    const QTransform t = transformToBase();
    // Off-diagonal terms come from rotation. The diagonal is compared by magnitude, so a flipped
    // axis with factor -1 does not count as scaled, and the tolerance absorbs rounding.
    return t.m12() != 0 || t.m21() != 0 || std::abs(std::abs(t.m11()) - 1.0) > 1e-6
           || std::abs(std::abs(t.m22()) - 1.0) > 1e-6;
}

void View::resizeSubviewsWithOldSize(Size oldSize)
{
    for (View* child : std::vector<View*>(subviewList_))
        child->resizeWithOldSuperviewSize(oldSize);
}

namespace {

// Spreads a change of the superview's extent over the flexible parts of one
// axis, in proportion to their present extents (equally when all are 0).
void autoresizeAxis(float delta, bool minFlex, bool sizeFlex, bool maxFlex, float& origin, float& extent,
                    float superExtentOld)
{
    // With origin 20, extent 20 and an old superview extent of 100, the far margin is 60. If size
    // and far margin are flexible and the superview grows by 40, the size gets 40 * 20 / 80 = 10
    // and the margin the other 30.
    const float minPart = origin;
    const float sizePart = extent;
    const float maxPart = superExtentOld - origin - extent;
    float total = 0;
    int count = 0;
    if (minFlex) total += std::max(0.0f, minPart), ++count;
    if (sizeFlex) total += std::max(0.0f, sizePart), ++count;
    if (maxFlex) total += std::max(0.0f, maxPart), ++count;
    if (count == 0)
        return;
    // A negative part, as when the view sticks out of its superview, counts as zero and takes no
    // share unless all parts are zero.
    auto share = [&](float part) {
        return total > 0 ? delta * std::max(0.0f, part) / total : delta / float(count);
    };
    // The far margin needs no assignment: it is what remains once origin and extent are set.
    if (minFlex)
        origin += share(minPart);
    if (sizeFlex)
        extent = std::max(0.0f, extent + share(sizePart));
}

} // namespace

void View::resizeWithOldSuperviewSize(Size oldSize)
{
    if (!superview_ || autoresizingMask_ == ViewNotSizable)
        return;
    // Both sizes are frame sizes of the superview, the old one passed down from frameChanged(), so
    // a zoom in its bounds does not enter the difference.
    const Size now = superview_->frame().size;
    Rect f = frame_;
    autoresizeAxis(now.width - oldSize.width, autoresizingMask_ & ViewMinXMargin,
                   autoresizingMask_ & ViewWidthSizable, autoresizingMask_ & ViewMaxXMargin, f.origin.x,
                   f.size.width, oldSize.width);
    autoresizeAxis(now.height - oldSize.height, autoresizingMask_ & ViewMinYMargin,
                   autoresizingMask_ & ViewHeightSizable, autoresizingMask_ & ViewMaxYMargin, f.origin.y,
                   f.size.height, oldSize.height);
    // Both axes are worked out on a copy and set together, so the view sees a single frame change.
    setFrame(f);
}

bool View::inLiveResize() const
{
    Window* w = window();
    return w && w->inLiveResize();
}

// ---- conversions

QTransform View::transformToSuperview() const
{
    // The scale is frame size over bounds size: a frame of 200 showing bounds of 100 draws at 2.
    // Empty bounds would divide by zero and use 1.
    const float sx = bounds_.size.width != 0 ? frame_.size.width / bounds_.size.width : 1.0f;
    const float sy = bounds_.size.height != 0 ? frame_.size.height / bounds_.size.height : 1.0f;
    const bool superFlipped = superview_ ? superview_->isFlipped() : false;
    double m22, dy;
    // When view and superview run the same way vertically, the bounds origin lands on the frame
    // origin. Otherwise y is mirrored within the frame: at height 100, scale 1 and bounds origin
    // 0, y = 10 becomes 90. A root is treated as lying in a superview that is not flipped.
    if (isFlipped() == superFlipped) {
        m22 = sy;
        dy = -double(bounds_.origin.y) * sy;
    } else {
        m22 = -sy;
        dy = double(frame_.size.height) + double(bounds_.origin.y) * sy;
    }
    QTransform local(sx, 0, 0, m22, -double(bounds_.origin.x) * sx, dy);
    if (frameRotation_ != 0) {
        // Applied before the move to the frame origin, so the view turns about that origin and not
        // about its centre.
        QTransform r;
        r.rotate(frameRotation_);
        local = local * r;
    }
    return local * QTransform::fromTranslate(frame_.origin.x, frame_.origin.y);
}

namespace {

QTransform transformToRootSuperview(const View* view, const View** rootOut)
{
    QTransform t;
    const View* v = view;
    for (;;) {
        // Qt applies the left factor first, so the product runs from the innermost view outwards.
        // It includes the root's own step and therefore ends in the space around the root.
        t = t * v->transformToSuperview();
        if (!v->superview())
            break;
        v = v->superview();
    }
    if (rootOut)
        *rootOut = v;
    return t;
}

} // namespace

// Base space is the window's space for a view hosted in a window, and otherwise the space around
// the root. Views in two different unhosted trees therefore share no common base.
QTransform View::transformToBase() const
{
    const View* root = nullptr;
    QTransform t = transformToRootSuperview(this, &root);
    if (root->host_) {
        if (Window* w = Window::forWidget(root->host_)) {
            const Point o = w->hostOriginInBase(root->host_);
            t = t * QTransform::fromTranslate(o.x, o.y);
        }
    }
    return t;
}

Point View::convertPoint(Point p, const View* fromView) const
{
    // Without a source view the point is taken to be in base space already.
    const QTransform from = fromView ? fromView->transformToBase() : QTransform();
    const QPointF base = from.map(QPointF(p.x, p.y));
    bool ok = true;
    const QTransform inv = transformToBase().inverted(&ok);
    const QPointF q = inv.map(base);
    return Point(float(q.x()), float(q.y()));
}

Point View::convertPointToView(Point p, const View* toView) const
{
    const QPointF base = transformToBase().map(QPointF(p.x, p.y));
    // Without a target view the answer stays in base space, the counterpart of the null source in
    // convertPoint().
    if (!toView)
        return Point(float(base.x()), float(base.y()));
    const QPointF q = toView->transformToBase().inverted().map(base);
    return Point(float(q.x()), float(q.y()));
}

Size View::convertSize(Size s, const View* fromView) const
{
    const QTransform from = fromView ? fromView->transformToBase() : QTransform();
    QTransform t = from * transformToBase().inverted();
    // Only the linear part is used, as a size has no position. Magnitudes are returned so that a
    // flip gives no negative size. A quarter turn makes 10 by 5 into 5 by 10.
    const double w = t.m11() * s.width + t.m21() * s.height;
    const double h = t.m12() * s.width + t.m22() * s.height;
    return Size(float(std::abs(w)), float(std::abs(h)));
}

Size View::convertSizeToView(Size s, const View* toView) const
{
    QTransform t = transformToBase();
    if (toView)
        t = t * toView->transformToBase().inverted();
    const double w = t.m11() * s.width + t.m21() * s.height;
    const double h = t.m12() * s.width + t.m22() * s.height;
    return Size(float(std::abs(w)), float(std::abs(h)));
}

Rect View::convertRect(Rect r, const View* fromView) const
{
    const QTransform from = fromView ? fromView->transformToBase() : QTransform();
    const QTransform t = from * transformToBase().inverted();
    // All corners are mapped and then enclosed, so under rotation the result is the upright box
    // around the turned rectangle and converting back may give a larger one.
    return rectFromQ(t.map(rectPolygon(r)).boundingRect());
}

Rect View::convertRectToView(Rect r, const View* toView) const
{
    QTransform t = transformToBase();
    if (toView)
        t = t * toView->transformToBase().inverted();
    return rectFromQ(t.map(rectPolygon(r)).boundingRect());
}

QPolygonF View::boundsPolygonInBase() const
{
    // The corners are kept as they fall, so a rotated view keeps its true outline, which
    // convertRectToView() would widen to a box.
    return transformToBase().map(rectPolygon(bounds_));
}

// ---- visibility and drawing

void View::setHidden(bool hidden)
{
    if (hidden == hidden_)
        return;
    if (hidden) {
        // drawTree() skips hidden views, so the superview has to repaint what was behind this one.
        if (superview_)
            superview_->setNeedsDisplayInRect(superview_->convertRect(bounds_, this));
        hidden_ = true;
        if (Window* w = window())
            w->viewWillLeaveWindow(this); // a hidden view keeps no focus and takes no clicks
    } else {
        // Cleared before marking, because setNeedsDisplayInRect() passes nothing on to the host
        // for a hidden view.
        hidden_ = false;
        setNeedsDisplay(true);
    }
    if (Window* w = window())
        w->invalidateCursorRectsForView(this);
}

bool View::isHiddenOrHasHiddenAncestor() const
{
    for (const View* v = this; v; v = v->superview_)
        if (v->hidden_)
            return true;
    return false;
}

void View::setNeedsDisplay(bool flag)
{
    if (!flag) {
        needsDisplay_ = false;
        return;
    }
    setNeedsDisplayInRect(bounds_);
}

void View::setNeedsDisplayInRect(Rect rect)
{
    // The flag is set even when no host can be reached or the view is hidden; only a visible view
    // in a host also has the area queued. drawTree() clears the flag.
    needsDisplay_ = true;
    const View* root = nullptr;
    const QTransform toRoot = transformToRootSuperview(this, &root);
    ViewHost* h = root->host_;
    if (!h || isHiddenOrHasHiddenAncestor())
        return;
    // Goes from bounds through the root's surrounding space to widget coordinates, and takes the
    // enclosing box because the area may be rotated.
    const QRectF widgetRect = (toRoot * h->hostToWidget()).map(rectPolygon(rect)).boundingRect();
    h->invalidateWidgetRect(widgetRect);
}

void View::display()
{
    displayRect(bounds_);
}

void View::displayRect(Rect rect)
{
    setNeedsDisplayInRect(rect);
    // Repaints whatever the host has pending, which may include areas marked by other views.
    if (ViewHost* h = host())
        h->repaintPending();
}

void View::displayIfNeeded()
{
    // Marks nothing itself, so without pending areas there is nothing new to draw.
    if (ViewHost* h = host())
        h->repaintPending();
}

Rect View::visibleRect() const
{
    // Intersect the bounds with every ancestor's bounds (and the host), all
    // mapped into this view's space.
    if (isHiddenOrHasHiddenAncestor())
        return ZeroRect;
    // Starts from the bounds and only ever shrinks. Bounds 0 to 500 inside a clip that shows 100
    // to 300 leave 100 to 300, before the host's own edges are applied.
    Rect visible = bounds_;
    for (const View* a = superview_; a; a = a->superview_) {
        visible = visible.intersection(convertRect(a->bounds_, a));
        if (visible.isEmpty())
            return ZeroRect;
    }
    const View* root = nullptr;
    const QTransform toRoot = transformToRootSuperview(this, &root);
    if (root->host_) {
        const QRectF hostRect(0, 0, root->host_->width(), root->host_->height());
        bool ok = true;
        // A transform without an inverse, such as that of a view with a zero frame width, cannot
        // map the host back, so that last step is left out.
        const QTransform inv = toRoot.inverted(&ok);
        if (ok)
            visible = visible.intersection(rectFromQ(inv.map(QPolygonF(hostRect)).boundingRect()));
    }
    return visible;
}

bool View::isDrawingToScreen()
{
    GraphicsContext* c = GraphicsContext::currentContext();
    return c && c->isDrawingToScreen();
}

View* View::focusView()
{
    return tFocusView;
}

// Draws this view and then its subviews with the painter of the outer context. toDevice maps this
// view's bounds space to device pixels, and each level extends it by the subview's own transform.
// The dirty region stays in device pixels throughout.
void View::drawTree(GraphicsContext& outer, const QTransform& toDevice, const QRegion& dirtyDevice, bool toScreen)
{
    if (hidden_)
        return;
    QPainter* painter = outer.painter();
    const QPolygonF boundsDevice = toDevice.map(rectPolygon(bounds_));
    const QRect boundsDeviceRect = boundsDevice.boundingRect().toAlignedRect();
    // Returning here drops the subviews as well, which loses nothing because they are clipped to
    // these bounds. The extra pixel keeps a view that only just misses the region after rounding.
    if (!dirtyDevice.intersects(boundsDeviceRect.adjusted(-1, -1, 1, 1)))
        return;
    painter->save();
    // clipToBounds() works in device coordinates and expects the identity here. The matching
    // restore() brings back the caller's transform and clip.
    painter->setWorldTransform(QTransform());
    clipToBounds(painter, toDevice, boundsDevice);

    // The dirty area in this view's space, clipped to the bounds.
    bool invertible = true;
    const QTransform fromDevice = toDevice.inverted(&invertible);
    // Without an inverse the dirty region cannot be mapped back, so the whole bounds are passed
    // on.
    Rect dirty = bounds_;
    if (invertible)
        dirty = bounds_.intersection(rectFromQ(fromDevice.map(QPolygonF(QRectF(dirtyDevice.boundingRect())))
                                                   .boundingRect()));
    {
        auto ctx = GraphicsContext::forPainter(painter, toDevice, toScreen);
        if (ctx) {
            // The current context and focus view apply to this view's drawRect() only; both are
            // put back before the subviews are drawn, each of which sets its own.
            GraphicsContext::Scope scope(ctx.get());
            FocusGuard focus(this);
            if (!dirty.isEmpty())
                drawRect(dirty);
        }
    }
    needsDisplay_ = false;
    // Subviews come after the view's own drawing and in list order, so later ones cover earlier
    // ones. This view's clip is still set and confines them. The copy allows for drawing code that
    // changes the list.
    for (View* child : std::vector<View*>(subviewList_))
        child->drawTree(outer, child->transformToSuperview() * toDevice, dirtyDevice, toScreen);
    painter->restore();
}

void View::drawTreeInCurrentContext(Rect rect)
{
    GraphicsContext* ctx = GraphicsContext::currentContext();
    if (!ctx || !ctx->painter())
        return;
    // Device transform of this view's bounds space under the context's
    // present user transform.
    const QTransform toDevice = ctx->currentTransform().toQTransform() * ctx->baseTransform();
    const QPolygonF rectDevice = toDevice.map(rectPolygon(rect));
    // Here everything is to be drawn, so the dirty region is simply the target rectangle. The two
    // extra pixels keep views at its edge from being skipped by the test in drawTree().
    const QRegion everything(rectDevice.boundingRect().toAlignedRect().adjusted(-2, -2, 2, 2));
    QPainter* painter = ctx->painter();
    painter->save();
    painter->setWorldTransform(QTransform());
    // drawTree() clips to the bounds only, so this clip is what limits the output to the requested
    // rectangle.
    clipToBounds(painter, toDevice, rectDevice);
    drawTree(*ctx, toDevice, everything, ctx->isDrawingToScreen());
    painter->restore();
}

namespace {

// Maps this view's rectangle onto a y-up base with (0, 0) at the rectangle's
// visual bottom-left corner.
QTransform rectToBase(const Rect& r, bool flipped)
{
    // For a flipped rectangle at (10, 20) with height 30, the bottom edge y = 50 maps to 0 and the
    // top edge y = 20 to 30.
    if (flipped)
        return QTransform(1, 0, 0, -1, -r.origin.x, r.origin.y + r.size.height);
    return QTransform::fromTranslate(-r.origin.x, -r.origin.y);
}

} // namespace

QImage View::imageOfRect(Rect rect, float scale, bool transparent)
{
    if (rect.isEmpty() || !(scale > 0))
        return {};
    // Rounded up so that a part pixel at the edge is kept, and at least 1: a width of 10.2 at
    // scale 2 gives 21 pixels.
    const int w = std::max(1, int(std::ceil(rect.size.width * scale)));
    const int h = std::max(1, int(std::ceil(rect.size.height * scale)));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be filled even when the result is to be
    // transparent.
    image.fill(transparent ? Qt::transparent : Qt::white);
    {
        // The inner block ends the context, and with it the drawing, before the image is returned.
        auto ctx = GraphicsContext::forImage(&image, scale);
        if (!ctx)
            return {};
        GraphicsContext::Scope scope(ctx.get());
        const AffineTransform t = AffineTransform::fromQTransform(rectToBase(rect, isFlipped()));
        t.concat();
        drawTreeInCurrentContext(rect);
    }
    return image;
}

QByteArray View::dataWithPDFInsideRect(Rect rect)
{
    if (rect.isEmpty())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The block destroys the context first and then the writer, so the document is complete
        // before the buffer is closed and the bytes are returned.
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one device unit is one point, the unit of the page size, so the
        // drawing needs no scaling.
        writer.setResolution(72);
        // An exact match keeps Qt from replacing the size by a standard paper size close to it.
        writer.setPageSize(QPageSize(QSizeF(rect.size.width, rect.size.height), QPageSize::Point,
                                     QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setCreator(QStringLiteral("Quillmark"));
        auto ctx = GraphicsContext::forPdfWriter(&writer);
        if (!ctx)
            return {};
        GraphicsContext::Scope scope(ctx.get());
        AffineTransform::fromQTransform(rectToBase(rect, isFlipped())).concat();
        drawTreeInCurrentContext(rect);
    }
    buffer.close();
    return bytes;
}

QByteArray View::dataWithEPSInsideRect(Rect rect)
{
    // The view is drawn once as PDF, and Poppler turns that page into EPS. An empty rectangle or a
    // failure at any stage gives an empty result.
    const QByteArray pdf = dataWithPDFInsideRect(rect);
    if (pdf.isEmpty())
        return {};
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
    if (!doc || doc->numPages() != 1)
        return {};
    std::unique_ptr<Poppler::PSConverter> converter = doc->psConverter();
    if (!converter)
        return {};
    QByteArray eps;
    QBuffer out(&eps);
    out.open(QIODevice::WriteOnly);
    converter->setOutputDevice(&out);
    converter->setPageList({1});
    // Poppler takes whole points, so the paper is rounded up to avoid cutting off the edge: 100.2
    // becomes 101.
    converter->setPaperWidth(int(std::ceil(rect.size.width)));
    converter->setPaperHeight(int(std::ceil(rect.size.height)));
    converter->setPSOptions(Poppler::PSConverter::PrintToEPS);
    if (!converter->convert())
        return {};
    return eps;
}

// ---- events

bool View::mouse(Point point, Rect rect) const
{
    return rect.mouseInRect(point, isFlipped());
}

// Takes a point in the superview's space and returns the frontmost view there, or null. The point
// is converted once per level, so each subview receives it in the space its own frame uses.
View* View::hitTest(Point point)
{
    if (hidden_)
        return nullptr;
    bool invertible = true;
    const QTransform inv = transformToSuperview().inverted(&invertible);
    if (!invertible)
        return nullptr;
    const QPointF q = inv.map(QPointF(point.x, point.y));
    const Point local(float(q.x()), float(q.y()));
    // Tested before the subviews, so a part of a subview that sticks out of these bounds is not
    // hit, just as it is not drawn.
    if (!mouse(local, bounds_))
        return nullptr;
    // Walks backwards because the last subview is drawn on top.
    for (auto it = subviewList_.rbegin(); it != subviewList_.rend(); ++it)
        if (View* hit = (*it)->hitTest(local))
            return hit;
    return this;
}

TrackingRectTag View::addTrackingRect(Rect rect, const QVariant& userData, bool assumeInside)
{
    TrackingArea area;
    // One counter serves all views, so a tag is unique across them and not just within this one.
    area.tag = gNextTrackingTag++;
    area.rect = rect;
    area.userData = userData;
    // Records whether the pointer is taken to be in the rectangle at the start.
    area.inside = assumeInside;
    tracking_.push_back(area);
    return area.tag;
}

void View::removeTrackingRect(TrackingRectTag tag)
{
    tracking_.erase(std::remove_if(tracking_.begin(), tracking_.end(),
                                   [tag](const TrackingArea& a) { return a.tag == tag; }),
                    tracking_.end());
}

void View::addCursorRect(Rect rect, const Cursor& cursor)
{
    if (rect.isEmpty())
        return;
    cursors_.push_back(CursorArea{rect, cursor});
}

void View::removeCursorRect(Rect rect, const Cursor& cursor)
{
    // Both rectangle and cursor must match, and every equal entry goes, even if the pair was added
    // more than once.
    cursors_.erase(std::remove_if(cursors_.begin(), cursors_.end(),
                                  [&](const CursorArea& a) { return a.rect == rect && a.cursor == cursor; }),
                   cursors_.end());
}

void View::discardCursorRects()
{
    cursors_.clear();
}

void View::invalidateCursorRectsInTree()
{
    if (Window* w = window())
        w->invalidateCursorRectsForView(this);
}

// ---- scrolling

ScrollView* View::enclosingScrollView() const
{
    // Starts at the superview, so a scroll view asked for its enclosing one does not answer with
    // itself.
    for (View* v = superview_; v; v = v->superview_)
        if (auto* s = dynamic_cast<ScrollView*>(v))
            return s;
    return nullptr;
}

// Scrolls the nearest enclosing clip view just far enough and tells whether it moved. With 0 to
// 100 visible, a rectangle from 250 to 300 moves the origin to 200. One from 250 to 400 first
// gives 300, and the near edge then brings it back to 250.
bool View::scrollRectToVisible(Rect rect)
{
    ClipView* clip = nullptr;
    for (View* v = superview_; v; v = v->superview_)
        if ((clip = dynamic_cast<ClipView*>(v)))
            break;
    if (!clip)
        return false;
    const Rect r = clip->convertRect(rect, this);
    const Rect b = clip->bounds();
    Point origin = b.origin;
    // Bring the far edge in first, then the near edge, so that a rectangle
    // larger than the visible area shows its origin corner.
    if (r.maxX() > b.maxX())
        origin.x = r.maxX() - b.size.width;
    if (r.minX() < origin.x)
        origin.x = r.minX();
    if (r.maxY() > b.maxY())
        origin.y = r.maxY() - b.size.height;
    if (r.minY() < origin.y)
        origin.y = r.minY();
    // Compared after constraining, so a request that the limits reduce to the present position
    // counts as no scrolling.
    const Point constrained = clip->constrainScrollPoint(origin);
    if (constrained == b.origin)
        return false;
    clip->scrollToPoint(constrained);
    // Clip views may stand alone; only one directly inside a scroll view has a scroll view to keep
    // in step.
    if (ScrollView* sv = dynamic_cast<ScrollView*>(clip->superview()))
        sv->reflectScrolledClipView(clip);
    return true;
}

bool View::autoscroll(const Event& e)
{
    // Unlike the two scrolling methods around it, this also accepts the view itself as the clip
    // view.
    ClipView* clip = dynamic_cast<ClipView*>(this);
    for (View* v = superview_; !clip && v; v = v->superview_)
        clip = dynamic_cast<ClipView*>(v);
    return clip ? clip->autoscroll(e) : false;
}

void View::scrollPoint(Point p)
{
    ClipView* clip = nullptr;
    for (View* v = superview_; v; v = v->superview_)
        if ((clip = dynamic_cast<ClipView*>(v)))
            break;
    if (!clip)
        return;
    // Aims to put the point at the clip view's origin even when it is already visible, as far as
    // the constraint allows.
    const Point inClip = clip->convertPoint(p, this);
    clip->scrollToPoint(clip->constrainScrollPoint(inClip));
    if (ScrollView* sv = dynamic_cast<ScrollView*>(clip->superview()))
        sv->reflectScrolledClipView(clip);
}

// ---- drag and drop

void View::registerForDraggedTypes(const QStringList& types)
{
    // Adds to the types already registered, each kept once and in order of first registration.
    for (const QString& t : types)
        if (!draggedTypes_.contains(t))
            draggedTypes_.append(t);
}

void View::unregisterDraggedTypes()
{
    draggedTypes_.clear();
}

DragOperation View::draggingUpdated(const DraggingInfo& info)
{
    // Without an override the answer of draggingEntered stands.
    return lastDragOperation_;
}

DragOperation View::dragImage(const QImage& image, Point imageLocation, Size offset, const Event& e,
                              const std::shared_ptr<Pasteboard>& pasteboard, bool slideBack)
{
    return runDragFromView(this, image, imageLocation, e, pasteboard);
}

} // namespace kit
