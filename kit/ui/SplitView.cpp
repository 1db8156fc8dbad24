/*
 * Lays out panes in a row or column with dividers between them. The exact layout lives in float
 * frames kept index for index with the panes, and changes are made there first, then rounded onto
 * the widgets by applyFrames. A size change goes through resizeSubviewsWithOldSize, where the
 * delegate may place the panes and adjustSubviews scales them otherwise; laidOutSize_ records the
 * size last handled, so none is laid out twice. Presses on a divider start a drag that moveDivider
 * carries out, and an event filter on the window brackets runs of resizes with the live resize
 * hooks.
 */
#include "kit/ui/SplitView.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace kit {

namespace {
// A window whose size has not changed for this long has ended its live resize.
constexpr int kLiveResizeQuietMs = 250;
}

SplitView::SplitView(QWidget* parent) : QWidget(parent)
{
    // Move events are needed with no button down too, so that the cursor can change over a
    // divider.
    setMouseTracking(true);
    liveResizeTimer_ = new QTimer(this);
    liveResizeTimer_->setSingleShot(true);
    liveResizeTimer_->setInterval(kLiveResizeQuietMs);
    connect(liveResizeTimer_, &QTimer::timeout, this, [this] { endLiveResize(); });
    laidOutSize_ = frameSize();
}

SplitView::~SplitView()
{
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
}

void SplitView::setVertical(bool vertical)
{
    if (vertical_ == vertical)
        return;
    vertical_ = vertical;
    // The weights are now read along the other axis. Panes that shared one height while side by
    // side therefore come out equal when stacked, whatever their widths were.
    adjustSubviews();
}

// Records the pane's present geometry without laying anything out; its extent serves as its weight
// at the next adjustSubviews. A null pane or one already held is ignored.
void SplitView::addSubview(QWidget* pane)
{
    if (!pane || std::find(panes_.begin(), panes_.end(), pane) != panes_.end())
        return;
    pane->setParent(this);
    const QRect g = pane->geometry();
    panes_.push_back(pane);
    frames_.push_back(Rect(float(g.x()), float(g.y()), float(g.width()), float(g.height())));
    // setParent hides a widget, so it has to be shown again.
    pane->show();
}

void SplitView::insertSubviewFirst(QWidget* pane)
{
    if (!pane || std::find(panes_.begin(), panes_.end(), pane) != panes_.end())
        return;
    pane->setParent(this);
    const QRect g = pane->geometry();
    panes_.insert(panes_.begin(), pane);
    frames_.insert(frames_.begin(), Rect(float(g.x()), float(g.y()), float(g.width()), float(g.height())));
    pane->lower();
    pane->show();
}

void SplitView::removeSubview(QWidget* pane)
{
    auto it = std::find(panes_.begin(), panes_.end(), pane);
    if (it == panes_.end())
        return;
    // The index comes from the iterator, so the frame goes first; erasing from panes_ would
    // invalidate it.
    frames_.erase(frames_.begin() + (it - panes_.begin()));
    panes_.erase(it);
    pane->hide();
    // The pane is handed back without a parent, and so is no longer deleted with this view. The
    // other panes keep their frames until the next layout.
    pane->setParent(nullptr);
}

Rect SplitView::paneFrame(int index) const
{
    if (index < 0 || index >= int(frames_.size()))
        return Rect();
    return frames_[size_t(index)];
}

Rect SplitView::paneFrame(QWidget* pane) const
{
    auto it = std::find(panes_.begin(), panes_.end(), pane);
    return it == panes_.end() ? Rect() : frames_[size_t(it - panes_.begin())];
}

void SplitView::setPaneFrame(int index, Rect frame)
{
    if (index < 0 || index >= int(frames_.size()))
        return;
    frames_[size_t(index)] = frame;
    applyFrames();
}

void SplitView::setPaneFrame(QWidget* pane, Rect frame)
{
    auto it = std::find(panes_.begin(), panes_.end(), pane);
    if (it != panes_.end())
        setPaneFrame(int(it - panes_.begin()), frame);
}

float SplitView::paneExtent(int index) const
{
    const Rect f = paneFrame(index);
    return isVertical() ? f.width() : f.height();
}

// Changes one extent only: the neighbours do not move to fill or make room until a later layout.
void SplitView::setPaneExtent(int index, float extent)
{
    if (index < 0 || index >= int(frames_.size()))
        return;
    Rect& f = frames_[size_t(index)];
    if (isVertical())
        f.size.width = extent;
    else
        f.size.height = extent;
    applyFrames();
}

void SplitView::setFrameSize(Size size)
{
    const Size old = laidOutSize_;
    resize(int(std::lround(size.width)), int(std::lround(size.height)));
    // A shown widget gets its resize event inside resize(), and resizeEvent has then done the
    // layout already. For a hidden one Qt defers the event, so the layout is done here, and the
    // late event finds nothing to do.
    if (frameSize() != laidOutSize_) {
        resizeSubviewsWithOldSize(old);
    }
}

// Shares the room left after the dividers in proportion to the present extents, negative ones
// counting as zero. With width 610, a divider of 10 and panes of 100 and 300, 600 is available:
// the first gets 100 * 600 / 400 = 150, and the second starts at 160 with the remaining 450.
void SplitView::adjustSubviews()
{
    const size_t n = panes_.size();
    if (n == 0) {
        laidOutSize_ = frameSize();
        return;
    }
    const Size size = frameSize();
    const float along = isVertical() ? size.width : size.height;
    const float across = isVertical() ? size.height : size.width;
    const float available = std::max(0.0f, along - dividerThickness() * float(n - 1));
    float total = 0;
    for (size_t i = 0; i < n; ++i)
        total += std::max(0.0f, paneExtent(int(i)));
    float pos = 0;
    float used = 0;
    for (size_t i = 0; i < n; ++i) {
        float extent;
        // The last pane takes what is left, so float error cannot open a gap at the far edge.
        if (i + 1 == n)
            extent = std::max(0.0f, available - used);
        else if (total > 0)
            extent = std::max(0.0f, paneExtent(int(i))) * available / total;
        else
            extent = available / float(n);
        used += extent;
        frames_[i] = isVertical() ? Rect(pos, 0, extent, across) : Rect(0, pos, across, extent);
        pos += extent + dividerThickness();
    }
    laidOutSize_ = size;
    applyFrames();
    update();
}

void SplitView::resizeSubviewsWithOldSize(Size oldSize)
{
    // A delegate that answers true has set the frames itself; they are applied below in either
    // case.
    if (!delegate_ || !delegate_->splitViewResizeSubviews(*this, oldSize))
        adjustSubviews();
    laidOutSize_ = frameSize();
    applyFrames();
    emit subviewsResized();
}

void SplitView::applyFrames()
{
    for (size_t i = 0; i < panes_.size(); ++i) {
        const Rect& f = frames_[i];
        // Edges are rounded rather than widths, so neighbours keep meeting the divider. A pane
        // from 10.4 to 30.7 covers 10 to 31, 21 wide, though its width of 20.3 would round to 20.
        // The float frames stay unrounded, so errors do not build up over many resizes.
        const int x = int(std::lround(f.minX()));
        const int y = int(std::lround(f.minY()));
        const int w = std::max(0, int(std::lround(f.maxX())) - x);
        const int h = std::max(0, int(std::lround(f.maxY())) - y);
        panes_[i]->setGeometry(x, y, w, h);
        // A collapsed pane takes no room and no clicks.
        panes_[i]->setVisible(w > 0 && h > 0);
    }
    update();
}

// Divider i starts at the far edge of pane i, so n panes have n - 1 dividers; other indexes give
// an empty rectangle.
Rect SplitView::dividerRect(int index) const
{
    if (index < 0 || index + 1 >= int(frames_.size()))
        return Rect();
    const Rect f = frames_[size_t(index)];
    const Size size = frameSize();
    if (isVertical())
        return Rect(f.maxX(), 0, dividerThickness(), size.height);
    return Rect(0, f.maxY(), size.width, dividerThickness());
}

int SplitView::dividerAt(QPoint p) const
{
    for (int i = 0; i + 1 < int(frames_.size()); ++i) {
        const Rect r = dividerRect(i);
        if (r.width() <= 0 || r.height() <= 0)
            continue;
        if (p.x() >= r.minX() && p.x() < r.maxX() && p.y() >= r.minY() && p.y() < r.maxY())
            return i;
    }
    return -1;
}

// Moves the leading edge of a divider, changing just the two panes beside it. The delegate may
// adjust the position first, but the clamp has the last word. With panes at 0 to 150 and 160 to
// 610 and a divider of 10, the range is 0 to 600, and 200 makes the first 200 wide and the second
// 400 wide from 210.
void SplitView::moveDivider(int index, float proposed)
{
    if (index < 0 || index + 1 >= int(frames_.size()))
        return;
    float p = proposed;
    if (delegate_)
        p = delegate_->splitViewConstrainSplitPosition(*this, p, index);
    Rect& first = frames_[size_t(index)];
    Rect& second = frames_[size_t(index) + 1];
    const float lo = isVertical() ? first.minX() : first.minY();
    const float hi = (isVertical() ? second.maxX() : second.maxY()) - dividerThickness();
    // std::clamp needs its bounds in order, and hi falls below lo when the two panes have less
    // room than the divider.
    p = std::clamp(p, lo, std::max(lo, hi));
    if (isVertical()) {
        first.size.width = p - lo;
        second.size.width = hi + dividerThickness() - (p + dividerThickness());
        second.origin.x = p + dividerThickness();
    } else {
        first.size.height = p - lo;
        second.size.height = hi + dividerThickness() - (p + dividerThickness());
        second.origin.y = p + dividerThickness();
    }
    applyFrames();
    emit subviewsResized();
}

void SplitView::beginLiveResize()
{
    if (inLiveResize_)
        return;
    inLiveResize_ = true;
    viewWillStartLiveResize();
}

void SplitView::endLiveResize()
{
    if (!inLiveResize_)
        return;
    liveResizeTimer_->stop();
    // The hook runs while inLiveResize_ is still set, so code called from it still sees the resize
    // as going on.
    viewDidEndLiveResize();
    inLiveResize_ = false;
}

void SplitView::drawDividerInRect(QPainter& painter, Rect rect)
{
    const QRectF r(rect.minX(), rect.minY(), rect.width(), rect.height());
    painter.fillRect(r, palette().color(QPalette::Window).darker(108));
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Mid));
    const QPointF c = r.center();
    painter.drawEllipse(c, 2.0, 2.0);
}

void SplitView::paintEvent(QPaintEvent*)
{
    // Called before the painter is opened, because Qt allows only one active painter on a widget
    // at a time.
    drawRect();
    QPainter painter(this);
    for (int i = 0; i + 1 < int(frames_.size()); ++i) {
        const Rect r = dividerRect(i);
        if (r.width() > 0 && r.height() > 0)
            drawDividerInRect(painter, r);
    }
}

void SplitView::resizeEvent(QResizeEvent*)
{
    if (frameSize() != laidOutSize_)
        resizeSubviewsWithOldSize(laidOutSize_);
}

void SplitView::dividerPress(QMouseEvent* event, int clickCount)
{
    const int index = dividerAt(event->position().toPoint());
    if (index < 0) {
        // Ignoring the event passes a press outside the dividers on to the parent widget.
        event->ignore();
        return;
    }
    // The delegate may collapse a pane on this press; it reads the click count.
    currentClickCount_ = clickCount;
    if (delegate_) {
        // The answers are not used here; the calls give the delegate its chance to act on either
        // neighbour.
        delegate_->splitViewCanCollapseSubview(*this, panes_[size_t(index)]);
        if (size_t(index) + 1 < panes_.size())
            delegate_->splitViewCanCollapseSubview(*this, panes_[size_t(index) + 1]);
    }
    currentClickCount_ = 0;
    // The index is checked again because the delegate may have removed panes during the calls
    // above.
    if (!dividersAreInteractive() || index + 1 >= int(frames_.size()))
        return;
    draggedDivider_ = index;
    const Rect first = frames_[size_t(index)];
    const float at = isVertical() ? float(event->position().x()) : float(event->position().y());
    // Keeps the grabbed point under the pointer: a press at 154 on a divider starting at 150
    // stores 4, and moving to 204 proposes 200.
    dragOffset_ = at - (isVertical() ? first.maxX() : first.maxY());
}

void SplitView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dividerPress(event, 1);
}

// Qt sends this in place of the second press, so it must be able to start a drag as well.
void SplitView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dividerPress(event, 2);
}

void SplitView::mouseMoveEvent(QMouseEvent* event)
{
    if (draggedDivider_ >= 0 && (event->buttons() & Qt::LeftButton)) {
        const float at = isVertical() ? float(event->position().x()) : float(event->position().y());
        moveDivider(draggedDivider_, at - dragOffset_);
        return;
    }
    updateCursor();
    QWidget::mouseMoveEvent(event);
}

void SplitView::mouseReleaseEvent(QMouseEvent* event)
{
    draggedDivider_ = -1;
    updateCursor();
    QWidget::mouseReleaseEvent(event);
}

void SplitView::updateCursor()
{
    const int index = dividersAreInteractive() ? dividerAt(mapFromGlobal(QCursor::pos())) : -1;
    if (index >= 0)
        setCursor(isVertical() ? Qt::SplitHCursor : Qt::SplitVCursor);
    else
        unsetCursor();
}

void SplitView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QWidget* w = window();
    // A view that is its own window has none to watch. When the view is shown in another window,
    // the filter moves there.
    if (w != this && w != watchedWindow_) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = w;
        watchedWindow_->installEventFilter(this);
    }
}

bool SplitView::eventFilter(QObject* watched, QEvent* event)
{
    // The window's resize reaches this filter before its children are laid
    // out, so the start hook still sees the old pane sizes.
    if (watched == watchedWindow_ && event->type() == QEvent::Resize && watchedWindow_->isVisible() &&
        isVisible()) {
        beginLiveResize();
        // Each resize restarts the quiet period, so steps 100 ms apart count as one live resize,
        // which ends 250 ms after the last.
        liveResizeTimer_->start();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kit
