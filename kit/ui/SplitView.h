// A split view of Qt widgets with the platform's rules: panes side by side
// (vertical dividers) or stacked, pane frames kept in points (float) in the
// split view's own flipped space (y down from the top), a delegate that may
// refuse collapsing, constrain divider drags and lay the panes out itself
// after a size change, and adjustSubviews to fill the view proportionally.
#pragma once

#include "kit/graphics/Geometry.h"

#include <QWidget>

#include <vector>

class QTimer;

namespace kit {

class SplitView;

class SplitViewDelegate {
public:
    virtual ~SplitViewDelegate() = default;
    // Asked for each pane when a mouse-down lands on a divider.
    virtual bool splitViewCanCollapseSubview(SplitView& split, QWidget* pane) { return false; }
    // The divider position (the first pane's width or height) for a drag.
    virtual float splitViewConstrainSplitPosition(SplitView& split, float proposed, int dividerIndex)
    {
        return proposed;
    }
    // Lays the panes out after a size change; answers false to leave it to
    // adjustSubviews.
    virtual bool splitViewResizeSubviews(SplitView& split, Size oldSize) { return false; }
};

class SplitView : public QWidget {
    Q_OBJECT
public:
    explicit SplitView(QWidget* parent = nullptr);
    ~SplitView() override;

    void setDelegate(SplitViewDelegate* delegate) { delegate_ = delegate; }
    SplitViewDelegate* delegate() const { return delegate_; }

    // Panes side by side when true.
    virtual bool isVertical() const { return vertical_; }
    void setVertical(bool vertical);
    virtual float dividerThickness() const { return 9.0f; }
    virtual bool isPaneSplitter() const { return false; }

    // Panes in order: the first is the left (or top) pane.
    const std::vector<QWidget*>& subviews() const { return panes_; }
    void addSubview(QWidget* pane);
    // Inserts below all other panes (it becomes the first).
    void insertSubviewFirst(QWidget* pane);
    // Takes the pane out (the caller owns it again; it is hidden and unparented).
    void removeSubview(QWidget* pane);

    Rect paneFrame(int index) const;
    Rect paneFrame(QWidget* pane) const;
    void setPaneFrame(int index, Rect frame);
    void setPaneFrame(QWidget* pane, Rect frame);
    // The pane's extent along the split (width when vertical, else height).
    float paneExtent(int index) const;
    void setPaneExtent(int index, float extent);

    Size frameSize() const { return Size(float(width()), float(height())); }
    // Resizes the view and lays it out at once (tests and callers that need
    // the layout before the next event).
    void setFrameSize(Size size);

    // The platform's layout: panes keep their proportions and fill the view,
    // each divider taking dividerThickness().
    virtual void adjustSubviews();
    // Runs after a size change: the delegate's layout, else adjustSubviews.
    virtual void resizeSubviewsWithOldSize(Size oldSize);

    // Moves divider `index` as a drag would (the delegate constrains it).
    void moveDivider(int index, float proposedPosition);
    Rect dividerRect(int index) const;
    // The divider at a point (view coordinates, y down), or -1.
    int dividerAt(QPoint p) const;
    // Click count of the mouse-down being handled on a divider, else 0.
    int currentMouseClickCount() const { return currentClickCount_; }

    // Live resize of the enclosing window: a run of size changes of the
    // window, ended when none came for a moment.
    bool inLiveResize() const { return inLiveResize_; }
    void beginLiveResize();
    void endLiveResize();
    virtual void viewWillStartLiveResize() {}
    virtual void viewDidEndLiveResize() {}

    // Applies the float frames to the pane widgets.
    void applyFrames();

signals:
    void subviewsResized();

protected:
    // Called from paintEvent before the dividers are drawn.
    virtual void drawRect() {}
    virtual void drawDividerInRect(QPainter& painter, Rect rect);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Whether dividers can be dragged and show a resize cursor.
    virtual bool dividersAreInteractive() const { return true; }

private:
    void dividerPress(QMouseEvent* event, int clickCount);
    void updateCursor();

    SplitViewDelegate* delegate_ = nullptr;
    bool vertical_ = true;
    std::vector<QWidget*> panes_;
    std::vector<Rect> frames_;
    Size laidOutSize_;
    int draggedDivider_ = -1;
    float dragOffset_ = 0;
    int currentClickCount_ = 0;
    bool inLiveResize_ = false;
    QTimer* liveResizeTimer_ = nullptr;
    QWidget* watchedWindow_ = nullptr;
};

} // namespace kit
