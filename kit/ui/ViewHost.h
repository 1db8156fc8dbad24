// A QWidget that puts a tree of kit views on screen. It converts Qt's y-down
// widget space once: the host space is y up with (0, 0) at the host's
// bottom-left corner, one point per device-independent pixel, and the root
// view's frame lies in it. Painting, mouse, wheel, key, input-method,
// enter/leave, focus and drag-and-drop events are forwarded to the views
// through the window.
#pragma once

#include "kit/graphics/Geometry.h"
#include "kit/ui/DragDrop.h"

#include <QPointer>
#include <QRegion>
#include <QTransform>
#include <QWidget>
#include <memory>

namespace kit {

class Event;
class View;
class Window;

class ViewHost : public QWidget {
    Q_OBJECT
public:
    explicit ViewHost(QWidget* parent = nullptr);
    // Takes ownership of the root view.
    explicit ViewHost(View* root, QWidget* parent = nullptr);
    ~ViewHost() override;

    View* rootView() const { return root_; }
    // Takes ownership; the previous root is deleted.
    void setRootView(View* root);
    std::unique_ptr<View> takeRootView();
    // Whether the root view's frame follows the host's size (the default).
    bool rootFollowsSize() const { return followSize_; }
    void setRootFollowsSize(bool follow) { followSize_ = follow; }

    // The kit window of this host's top-level widget, made on demand.
    Window* kitWindow() const;
    // The host currently under the mouse, if any.
    static ViewHost* hovered();

    // Host space (y up) and widget space (y down).
    QTransform hostToWidget() const;
    Point hostPointFromWidget(const QPointF& p) const;
    QPointF widgetPointFromHost(Point p) const;
    // Window base coordinates of a widget point, and back.
    Point basePointFromWidget(const QPointF& p) const;
    QPointF widgetPointFromBase(Point p) const;

    // Where the host's bottom-left corner lies in its window's base space.
    Point originInBase() const;
    // Marks a region (in widget coordinates) for repainting.
    void invalidateWidgetRect(const QRectF& r);
    void repaintPending();
    bool hasPendingPaint() const { return !pending_.isEmpty(); }
    // What is marked and not yet painted, in widget coordinates.
    QRegion pendingRegion() const { return pending_; }

    // The view that answers mouse events at a base point, or nullptr.
    View* viewAtBasePoint(Point p) const;

    // For the window: the QDrag-free part of drag and drop in tests. Runs
    // the destination protocol against the view under `location` as a
    // drag from `source` would, and answers the operation performed.
    DragOperation simulateDrop(Point location, const std::shared_ptr<class Pasteboard>& pasteboard,
                               DragOperation sourceMask, View* source, bool releaseOver = true);
    // Steps of a drag passing over this host (location in base coordinates);
    // used by the Qt drag events and by tests.
    DragOperation dragMove(const DraggingInfo& info);
    void dragLeave();
    bool dragDrop(const DraggingInfo& info, DragOperation* performed);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool event(QEvent* e) override;

private:
    friend class View;
    friend class Window;
    void layoutRoot();
    void sendMouse(QMouseEvent* e, int type, int clickCount);
    View* dropTargetAt(Point base, const QStringList& types) const;
    DraggingInfo infoForQtDrag(const QDropEvent* e) const;

    View* root_ = nullptr;
    bool followSize_ = true;
    QRegion pending_;
    int clickCount_ = 0;
    int pressedButtons_ = 0;
    double lastPressTime_ = -1;
    QPointF lastPressPos_;
    // Drag destination state.
    View* dragTarget_ = nullptr;
    DragOperation dragLastOperation_ = DragOperationNone;
    std::shared_ptr<class Pasteboard> dragPasteboard_;
    DraggingInfo lastInfo_;
};

} // namespace kit
