// Scrolling of kit views. A ScrollView is itself a kit::View (so it sits in
// view trees, answers tags and is found by enclosingScrollView) holding a
// ClipView, whose bounds origin is the scroll position and whose only
// subview is the document view, and up to two Scrollers. Scrollers are kit
// views drawn with the Qt style's scroll bar, so they look native, appear in
// captures and need no child widgets kept in step with the view tree.
#pragma once

#include "kit/graphics/Color.h"
#include "kit/ui/View.h"

#include <functional>
#include <optional>

namespace kit {

class ScrollView;
class RulerView;

enum class ControlSize { Regular = 0, Small = 1, Mini = 2 };

enum BorderType { NoBorder = 0, LineBorder = 1, BezelBorder = 2, GrooveBorder = 3 };

class ClipView : public View {
public:
    explicit ClipView(Rect frame = Rect{});
    ~ClipView() override;

    View* documentView() const { return document_; }
    // Takes ownership; the previous document view is deleted.
    void setDocumentView(View* view);
    std::unique_ptr<View> takeDocumentView();

    // The document view's frame (in this view's space), or the zero rectangle.
    Rect documentRect() const;
    // The visible part of the document, in the document view's space.
    Rect documentVisibleRect() const;
    // The origin nearest `proposed` that keeps the clip inside the document
    // (a document smaller than the clip stays at its origin).
    virtual Point constrainScrollPoint(Point proposed) const;
    // Moves the bounds origin (already constrained by the caller or not).
    virtual void scrollToPoint(Point newOrigin);
    // Scrolls toward an event outside the visible area; answers whether it moved.
    bool autoscroll(const Event& e);

    bool isFlipped() const override;
    bool isOpaque() const override { return drawsBackground_; }
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool draws);
    Color backgroundColor() const { return background_; }
    void setBackgroundColor(const Color& color);
    std::optional<Cursor> documentCursor() const { return documentCursor_; }
    void setDocumentCursor(const std::optional<Cursor>& cursor);

    void drawRect(Rect dirtyRect) override;
    void resetCursorRects() override;
    void scrollWheel(const Event& e) override;

protected:
    void boundsDidChange(Rect oldBounds) override;
    void frameDidChange(Rect oldFrame) override;

private:
    void documentFrameChanged();
    void reflect();
    View* document_ = nullptr;
    bool drawsBackground_ = true;
    Color background_;
    std::optional<Cursor> documentCursor_;
};

class Scroller : public View {
public:
    enum Part { NoPart = 0, DecrementPage, Knob, IncrementPage, DecrementLine, IncrementLine, KnobSlot };

    Scroller(Rect frame, Qt::Orientation orientation);

    Qt::Orientation orientation() const { return orientation_; }
    // 0 at the top (vertical) or left (horizontal), 1 at the other end.
    float floatValue() const { return value_; }
    void setFloatValue(float value);
    // The visible share of the document, 0 to 1.
    float knobProportion() const { return proportion_; }
    void setKnobProportion(float proportion);
    ControlSize controlSize() const { return controlSize_; }
    void setControlSize(ControlSize size);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    Part hitPart() const { return hitPart_; }
    // Width of a scroller of the given size, in points.
    static float scrollerWidth(ControlSize size = ControlSize::Regular);

    bool isFlipped() const override { return true; }
    bool isOpaque() const override { return true; }
    void drawRect(Rect dirtyRect) override;
    void mouseDown(const Event& e) override;
    bool acceptsFirstMouse(const Event*) override { return true; }

    // The part under a point in this view's space.
    Part testPart(Point p) const;

private:
    void act(Part part, float knobValue = -1);
    float knobValueForPoint(Point p, float grabOffset) const;
    Qt::Orientation orientation_;
    float value_ = 0;
    float proportion_ = 1;
    ControlSize controlSize_ = ControlSize::Regular;
    bool enabled_ = true;
    Part hitPart_ = NoPart;
    Part pressedPart_ = NoPart;
};

class ScrollView : public View {
public:
    explicit ScrollView(Rect frame = Rect{});
    ~ScrollView() override;

    ClipView* contentView() const { return clip_; }
    View* documentView() const;
    // Takes ownership; the previous document view is deleted.
    void setDocumentView(View* view);
    std::unique_ptr<View> takeDocumentView();
    Rect documentVisibleRect() const;
    Size contentSize() const;

    // The content size a scroll view of the frame size has, and the reverse.
    static Size contentSizeForFrameSize(Size frameSize, bool hasHorizontalScroller, bool hasVerticalScroller,
                                        BorderType borderType,
                                        ControlSize controlSize = ControlSize::Regular);
    static Size frameSizeForContentSize(Size contentSize, bool hasHorizontalScroller, bool hasVerticalScroller,
                                        BorderType borderType,
                                        ControlSize controlSize = ControlSize::Regular);
    static float borderWidth(BorderType type);

    bool hasVerticalScroller() const { return hasV_; }
    void setHasVerticalScroller(bool has);
    bool hasHorizontalScroller() const { return hasH_; }
    void setHasHorizontalScroller(bool has);
    bool autohidesScrollers() const { return autohides_; }
    void setAutohidesScrollers(bool autohides);
    Scroller* verticalScroller() const { return vScroller_; }
    Scroller* horizontalScroller() const { return hScroller_; }
    // Whether a scroller is on screen now (it may be hidden by autohiding).
    bool isVerticalScrollerShown() const;
    bool isHorizontalScrollerShown() const;

    BorderType borderType() const { return border_; }
    void setBorderType(BorderType type);

    float lineScroll() const { return vLine_; }
    void setLineScroll(float amount) { vLine_ = hLine_ = amount; }
    float verticalLineScroll() const { return vLine_; }
    void setVerticalLineScroll(float amount) { vLine_ = amount; }
    float horizontalLineScroll() const { return hLine_; }
    void setHorizontalLineScroll(float amount) { hLine_ = amount; }
    // The page scroll keeps this many points of the old page in view.
    float pageScroll() const { return vPage_; }
    void setPageScroll(float amount) { vPage_ = hPage_ = amount; }
    float verticalPageScroll() const { return vPage_; }
    void setVerticalPageScroll(float amount) { vPage_ = amount; }
    float horizontalPageScroll() const { return hPage_; }
    void setHorizontalPageScroll(float amount) { hPage_ = amount; }

    bool drawsBackground() const;
    void setDrawsBackground(bool draws);
    Color backgroundColor() const;
    void setBackgroundColor(const Color& color);
    std::optional<Cursor> documentCursor() const;
    void setDocumentCursor(const std::optional<Cursor>& cursor);

    // ---- rulers (horizontal only): the ruler sits above the content.
    // Every scroll view made afterwards makes its ruler with the factory
    // (a plain RulerView when none is set).
    using RulerViewFactory = std::function<RulerView*(ScrollView*)>;
    static void setRulerViewFactory(RulerViewFactory factory);
    static RulerViewFactory rulerViewFactory();
    bool hasHorizontalRuler() const { return hasHRuler_; }
    void setHasHorizontalRuler(bool has);
    RulerView* horizontalRulerView() const { return hRuler_; }
    bool rulersVisible() const { return rulersVisible_; }
    void setRulersVisible(bool visible);

    // Called whenever the clip view scrolls or the document changes size:
    // updates the scrollers. Subclasses extend it.
    virtual void reflectScrolledClipView(ClipView* clip);
    // Lays out the clip view and the scrollers.
    virtual void tile();

    // Scrolling by lines and pages (as the scrollers and keys do).
    void scrollByLines(Qt::Orientation o, float lines);
    void scrollByPages(Qt::Orientation o, float pages);
    void scrollerDidAct(Scroller* scroller, Scroller::Part part, float knobValue);

    void drawRect(Rect dirtyRect) override;
    void resizeSubviewsWithOldSize(Size oldSize) override;
    void scrollWheel(const Event& e) override;

private:
    void scrollTo(Point origin);
    float pageAmount(Qt::Orientation o) const;
    ClipView* clip_ = nullptr;
    Scroller* vScroller_ = nullptr;
    Scroller* hScroller_ = nullptr;
    bool hasV_ = false;
    bool hasH_ = false;
    bool autohides_ = false;
    bool vShown_ = false;
    bool hShown_ = false;
    BorderType border_ = NoBorder;
    float vLine_ = 10, hLine_ = 10;
    float vPage_ = 10, hPage_ = 10;
    int tiling_ = 0;
    RulerView* hRuler_ = nullptr;
    bool hasHRuler_ = false;
    bool rulersVisible_ = false;
};

} // namespace kit
