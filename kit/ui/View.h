// A lightweight view for custom-drawn content. Frames lie in the superview's
// space, y up unless the view is flipped; bounds are independent of the frame
// (zoom and scrolling); frames can be rotated. A ViewHost widget puts a tree
// of views on screen.
#pragma once

#include "kit/graphics/Geometry.h"
#include "kit/ui/Cursor.h"
#include "kit/ui/DragDrop.h"
#include "kit/ui/Responder.h"

#include <QImage>
#include <QPolygonF>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QVariant>
#include <memory>
#include <vector>

namespace kit {

class Event;
class GraphicsContext;
class ScrollView;
class ViewHost;
class Window;

// Notification names posted with the view as the sender.
inline constexpr char ViewFrameDidChangeNotification[] = "NSViewFrameDidChangeNotification";
inline constexpr char ViewBoundsDidChangeNotification[] = "NSViewBoundsDidChangeNotification";

// Autoresizing masks.
enum AutoresizingMask : unsigned {
    ViewNotSizable = 0,
    ViewMinXMargin = 1,
    ViewWidthSizable = 2,
    ViewMaxXMargin = 4,
    ViewMinYMargin = 8,
    ViewHeightSizable = 16,
    ViewMaxYMargin = 32,
};

enum class WindowOrderingMode { Below = -1, Out = 0, Above = 1 };

using TrackingRectTag = int;

struct TrackingArea {
    TrackingRectTag tag = 0;
    Rect rect{}; // bounds space
    QVariant userData;
    bool inside = false;
};

struct CursorArea {
    Rect rect{}; // bounds space
    Cursor cursor;
};

class View : public Responder {
public:
    explicit View(Rect frame = Rect{});
    ~View() override;

    // ---- hierarchy
    View* superview() const { return superview_; }
    const std::vector<View*>& subviews() const { return subviewList_; }
    // Takes ownership; the view leaves its old superview first.
    void addSubview(View* view);
    void addSubview(std::unique_ptr<View> view) { addSubview(view.release()); }
    void addSubview(View* view, WindowOrderingMode place, View* relativeTo);
    // Leaves the superview; ownership passes to the caller (the answer).
    std::unique_ptr<View> removeFromSuperview();
    std::unique_ptr<View> removeFromSuperviewWithoutNeedingDisplay();
    void replaceSubview(View* oldView, View* newView);
    void sortSubviews(const std::function<bool(View*, View*)>& less);
    bool isDescendantOf(const View* view) const;
    View* ancestorSharedWithView(const View* view) const;
    Window* window() const;
    ViewHost* host() const;
    // The explicit next responder, else the superview; a root view leads to
    // the nearest responder widget around its host, then to the window.
    Responder* nextResponder() const override;

    virtual void viewWillMoveToSuperview(View* newSuperview) {}
    virtual void viewDidMoveToSuperview() {}
    virtual void viewWillMoveToWindow(Window* newWindow) {}
    virtual void viewDidMoveToWindow() {}
    virtual void didAddSubview(View* subview) {}
    virtual void willRemoveSubview(View* subview) {}

    // ---- tags
    virtual int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // Depth first, the view itself first.
    View* viewWithTag(int tag);

    // ---- geometry
    Rect frame() const { return frame_; }
    virtual void setFrame(Rect frame);
    void setFrameOrigin(Point origin);
    void setFrameSize(Size size);
    float frameRotation() const { return frameRotation_; }
    // Degrees, counter-clockwise in the superview's space, about the frame origin.
    void setFrameRotation(float degrees);
    Rect bounds() const { return bounds_; }
    void setBounds(Rect bounds);
    void setBoundsOrigin(Point origin);
    void setBoundsSize(Size size);
    void translateOriginToPoint(Point translation);
    void scaleUnitSquareToSize(Size newUnitSize);
    virtual bool isFlipped() const { return false; }
    bool isRotatedFromBase() const;
    bool isRotatedOrScaledFromBase() const;

    bool postsFrameChangedNotifications() const { return postsFrame_; }
    void setPostsFrameChangedNotifications(bool posts) { postsFrame_ = posts; }
    bool postsBoundsChangedNotifications() const { return postsBounds_; }
    void setPostsBoundsChangedNotifications(bool posts) { postsBounds_ = posts; }

    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
    virtual void resizeSubviewsWithOldSize(Size oldSize);
    virtual void resizeWithOldSuperviewSize(Size oldSize);

    virtual void viewWillStartLiveResize() {}
    virtual void viewDidEndLiveResize() {}
    bool inLiveResize() const;

    // ---- conversions (nullptr = the window's base coordinates)
    Point convertPoint(Point p, const View* fromView) const;
    Point convertPointToView(Point p, const View* toView) const;
    Size convertSize(Size s, const View* fromView) const;
    Size convertSizeToView(Size s, const View* toView) const;
    // The bounding rectangle of the converted rectangle.
    Rect convertRect(Rect r, const View* fromView) const;
    Rect convertRectToView(Rect r, const View* toView) const;
    // Maps points in this view's bounds space to the window's base space.
    QTransform transformToBase() const;
    // Maps points in this view's bounds space to the superview's bounds space.
    QTransform transformToSuperview() const;

    // ---- visibility and drawing
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    bool isHiddenOrHasHiddenAncestor() const;
    virtual bool isOpaque() const { return false; }
    // Called with the current graphics context set up in bounds space and
    // clipped to the dirty area.
    virtual void drawRect(Rect dirtyRect) {}
    bool needsDisplay() const { return needsDisplay_; }
    void setNeedsDisplay(bool flag);
    // Virtual so that views which always redraw whole (text along paths) can widen it.
    virtual void setNeedsDisplayInRect(Rect rect);
    // Draws at once (on screen: repaints the host synchronously).
    void display();
    void displayRect(Rect rect);
    void displayIfNeeded();
    // The part of the bounds not clipped by ancestors (and the host).
    Rect visibleRect() const;
    // Whether drawing goes to the screen right now (false for images, PDF, print).
    static bool isDrawingToScreen();
    // The view currently drawing (during drawRect), if any.
    static View* focusView();

    // Renders the view and its subviews into an image of the rectangle's size
    // in points (scaled by `scale` pixels per point), for a view in a window or
    // in none.
    QImage imageOfRect(Rect rect, float scale = 1.0f, bool transparent = true);
    QImage cacheDisplayInRect(Rect rect, float scale = 1.0f) { return imageOfRect(rect, scale, true); }
    // A one-page PDF exactly the size of the rectangle, with vector content.
    QByteArray dataWithPDFInsideRect(Rect rect);
    // The same as Encapsulated PostScript (converted from that PDF); empty
    // when the conversion fails.
    QByteArray dataWithEPSInsideRect(Rect rect);
    // Draws the view tree with the current graphics context, in this view's
    // bounds space (used by printing and image capture).
    void drawTreeInCurrentContext(Rect rect);

    // ---- events
    // `point` is in the superview's space; answers the deepest visible view
    // containing it, or nullptr.
    virtual View* hitTest(Point point);
    virtual bool mouse(Point point, Rect rect) const;
    virtual bool acceptsFirstMouse(const Event* e) { return false; }
    bool acceptsFirstResponder() override { return false; }
    bool needsPanelToBecomeKey() { return acceptsFirstResponder(); }

    // Tracking rectangles in this view's bounds space: mouseEntered/Exited go
    // to this view with the tag and user data.
    TrackingRectTag addTrackingRect(Rect rect, const QVariant& userData = {}, bool assumeInside = false);
    void removeTrackingRect(TrackingRectTag tag);

    // Cursor rectangles: the window calls resetCursorRects when it needs them.
    virtual void resetCursorRects() {}
    void addCursorRect(Rect rect, const Cursor& cursor);
    void removeCursorRect(Rect rect, const Cursor& cursor);
    void discardCursorRects();

    // ---- scrolling
    ScrollView* enclosingScrollView() const;
    // Scrolls the nearest clip view ancestor so that `rect` shows; answers
    // whether anything scrolled.
    bool scrollRectToVisible(Rect rect);
    // Scrolls the enclosing clip view toward the event's location when it lies
    // outside; answers whether it scrolled.
    bool autoscroll(const Event& e);
    void scrollPoint(Point p);

    // ---- drag and drop (destination)
    void registerForDraggedTypes(const QStringList& types);
    void unregisterDraggedTypes();
    QStringList registeredDraggedTypes() const { return draggedTypes_; }
    virtual DragOperation draggingEntered(const DraggingInfo& info) { return DragOperationNone; }
    virtual DragOperation draggingUpdated(const DraggingInfo& info);
    virtual void draggingExited(const DraggingInfo* info) {}
    virtual bool prepareForDragOperation(const DraggingInfo& info) { return true; }
    virtual bool performDragOperation(const DraggingInfo& info) { return false; }
    virtual void concludeDragOperation(const DraggingInfo& info) {}
    virtual void draggingEnded(const DraggingInfo& info) {}
    // (source)
    virtual DragOperation draggingSourceOperationMaskForLocal(bool isLocal)
    { return isLocal ? DragOperationEvery : DragOperationCopy; }
    virtual void draggedImageBeganAt(const QImage& image, Point screenPoint) {}
    virtual void draggedImageEndedAt(const QImage& image, Point screenPoint, DragOperation operation) {}
    // Starts a drag from this view during mouseDown/mouseDragged: the image's
    // bottom-left corner at `imageLocation` (bounds space). Answers the
    // operation the destination performed (none when the drag was refused).
    DragOperation dragImage(const QImage& image, Point imageLocation, Size offset, const Event& e,
                            const std::shared_ptr<Pasteboard>& pasteboard, bool slideBack = true);

    // Whether a view object exists (for code that held a pointer across a
    // nested event loop).
    static bool isLive(const View* view);

    // ---- for the host and window
    const std::vector<TrackingArea>& trackingAreas() const { return tracking_; }
    std::vector<TrackingArea>& trackingAreas() { return tracking_; }
    const std::vector<CursorArea>& cursorAreas() const { return cursors_; }
    void setHostForRoot(ViewHost* host); // the host of a root view
    // The view's bounds rectangle as a polygon in base coordinates.
    QPolygonF boundsPolygonInBase() const;

protected:
    // Called after frame or bounds changes (before notifications).
    virtual void frameDidChange(Rect oldFrame) {}
    virtual void boundsDidChange(Rect oldBounds) {}

private:
    friend class ViewHost;
    void insertSubview(View* view, std::size_t index);
    std::unique_ptr<View> detach(bool markDisplay);
    void notifyWindowChange(Window* oldWindow, Window* newWindow, bool will);
    void invalidateCursorRectsInTree();
    void drawTree(GraphicsContext& outer, const QTransform& toDevice, const QRegion& dirtyDevice,
                  bool toScreen);
    void frameChanged(Rect oldFrame);
    void boundsChanged(Rect oldBounds);

    View* superview_ = nullptr;
    std::vector<View*> subviewList_;
    ViewHost* host_ = nullptr; // set on root views only
    Rect frame_{};
    Rect bounds_{};
    float frameRotation_ = 0;
    int tag_ = -1;
    bool hidden_ = false;
    bool postsFrame_ = true;
    bool postsBounds_ = true;
    bool autoresizesSubviews_ = true;
    unsigned autoresizingMask_ = ViewNotSizable;
    bool needsDisplay_ = true;
    std::vector<TrackingArea> tracking_;
    std::vector<CursorArea> cursors_;
    QStringList draggedTypes_;
    DragOperation lastDragOperation_ = DragOperationNone;
};

} // namespace kit
