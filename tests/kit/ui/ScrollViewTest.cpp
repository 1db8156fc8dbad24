// Scroll view: layout of clip view and scrollers, scrolling and reflection.
#include "kit/ui/ScrollView.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/Window.h"
#include "support/TestEnv.h"

using namespace kit;

namespace {

class FlippedDoc : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

class CountingScrollView : public ScrollView {
public:
    using ScrollView::ScrollView;
    int reflections = 0;
    void reflectScrolledClipView(ClipView* clip) override
    {
        ++reflections;
        ScrollView::reflectScrolledClipView(clip);
    }
};

// Adds both scrollers while reflecting when the document does not fit, and
// removes them when it does, as the design canvas's container does.
class FittingScrollView : public ScrollView {
public:
    using ScrollView::ScrollView;
    void reflectScrolledClipView(ClipView* clip) override
    {
        ScrollView::reflectScrolledClipView(clip);
        if (!documentView() || reenter_)
            return;
        reenter_ = true;
        const bool fits = documentView()->frame().size.width <= clip->frame().size.width
                          && documentView()->frame().size.height <= clip->frame().size.height;
        setHasHorizontalScroller(!fits);
        setHasVerticalScroller(!fits);
        reenter_ = false;
    }
    bool reenter_ = false;
};

} // namespace

TEST(ScrollView, ScrollersAddedWhileReflectingAResizeAreShown)
{
    FittingScrollView sv(Rect(0, 0, 400, 400));
    sv.setDocumentView(new View(Rect(0, 0, 300, 300)));
    EXPECT_FALSE(sv.isVerticalScrollerShown());
    // Smaller than the document: the clip view's new frame adds the
    // scrollers from inside the tiling of the resize.
    sv.setFrameSize(Size(250, 250));
    ASSERT_TRUE(sv.isVerticalScrollerShown());
    ASSERT_TRUE(sv.isHorizontalScrollerShown());
    EXPECT_FALSE(sv.verticalScroller()->isHidden());
    EXPECT_FALSE(sv.horizontalScroller()->isHidden());
    sv.setFrameSize(Size(400, 400));
    EXPECT_FALSE(sv.isVerticalScrollerShown());
    EXPECT_TRUE(sv.verticalScroller()->isHidden());
    EXPECT_TRUE(sv.horizontalScroller()->isHidden());
}

TEST(ScrollViewSizes, ContentSizeForFrameSize)
{
    struct Case {
        bool h, v;
        BorderType border;
        ControlSize size;
        Size expected;
    };
    const std::vector<Case> cases = {
        {false, false, NoBorder, ControlSize::Regular, {200, 100}},
        {true, true, NoBorder, ControlSize::Regular, {185, 85}},
        {false, true, LineBorder, ControlSize::Regular, {183, 98}},
        {true, false, GrooveBorder, ControlSize::Small, {196, 85}},
    };
    for (const Case& c : cases) {
        const Size s = ScrollView::contentSizeForFrameSize(Size(200, 100), c.h, c.v, c.border, c.size);
        EXPECT_EQ(s, c.expected);
        EXPECT_EQ(ScrollView::frameSizeForContentSize(s, c.h, c.v, c.border, c.size), Size(200, 100));
    }
}

TEST(ScrollView, TileGivesTheClipTheRestAndReflectsScrolling)
{
    CountingScrollView sv(Rect(0, 0, 200, 100));
    sv.setHasVerticalScroller(true);
    sv.setHasHorizontalScroller(true);
    sv.setBorderType(LineBorder);
    EXPECT_EQ(sv.contentSize(), ScrollView::contentSizeForFrameSize(Size(200, 100), true, true, LineBorder));
    auto* doc = new FlippedDoc(Rect(0, 0, 1000, 500));
    sv.setDocumentView(doc);
    EXPECT_EQ(sv.documentVisibleRect(), Rect(0, 0, 183, 83)); // flipped: the top of the document
    const int before = sv.reflections;
    sv.contentView()->scrollToPoint(Point(100, 200));
    EXPECT_GT(sv.reflections, before);
    EXPECT_EQ(sv.documentVisibleRect().origin, Point(100, 200));
    EXPECT_NEAR(sv.verticalScroller()->floatValue(), 200.0f / (500 - 83), 1e-4);
    EXPECT_NEAR(sv.verticalScroller()->knobProportion(), 83.0f / 500, 1e-4);
    EXPECT_NEAR(sv.horizontalScroller()->floatValue(), 100.0f / (1000 - 183), 1e-4);
}

TEST(ScrollView, ScrollPositionsAreConstrainedToTheDocument)
{
    ScrollView sv(Rect(0, 0, 100, 100));
    sv.setDocumentView(new FlippedDoc(Rect(0, 0, 300, 250)));
    ClipView* clip = sv.contentView();
    struct Case {
        Point proposed;
        Point expected;
    };
    const std::vector<Case> cases = {
        {{-20, -5}, {0, 0}}, {{50, 60}, {50, 60}}, {{500, 500}, {200, 150}}, {{200, 150}, {200, 150}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clip->constrainScrollPoint(c.proposed), c.expected);
    // A document smaller than the clip stays at its origin.
    sv.documentView()->setFrameSize(Size(50, 50));
    EXPECT_EQ(clip->constrainScrollPoint(Point(30, 30)), Point(0, 0));
}

TEST(ScrollView, UnflippedDocumentsStartAtTheirTopAndScrollDownwards)
{
    ScrollView sv(Rect(0, 0, 100, 100));
    sv.setDocumentView(new View(Rect(0, 0, 100, 400)));
    EXPECT_EQ(sv.documentVisibleRect(), Rect(0, 300, 100, 100));
    EXPECT_EQ(sv.verticalScroller()->floatValue(), 0.0f);
    sv.setVerticalLineScroll(10);
    sv.scrollByLines(Qt::Vertical, 2);
    EXPECT_EQ(sv.documentVisibleRect().origin.y, 280);
    sv.setVerticalPageScroll(10);
    sv.scrollByPages(Qt::Vertical, 1); // a page is the visible height less the overlap
    EXPECT_EQ(sv.documentVisibleRect().origin.y, 190);
}

TEST(ScrollView, AutohidingShowsScrollersOnlyWhenNeeded)
{
    ScrollView sv(Rect(0, 0, 100, 100));
    sv.setHasVerticalScroller(true);
    sv.setHasHorizontalScroller(true);
    sv.setAutohidesScrollers(true);
    auto* doc = new FlippedDoc(Rect(0, 0, 80, 90));
    sv.setDocumentView(doc);
    EXPECT_FALSE(sv.isVerticalScrollerShown());
    EXPECT_FALSE(sv.isHorizontalScrollerShown());
    EXPECT_EQ(sv.contentSize(), Size(100, 100));
    doc->setFrameSize(Size(80, 300)); // taller: vertical scroller only
    EXPECT_TRUE(sv.isVerticalScrollerShown());
    EXPECT_FALSE(sv.isHorizontalScrollerShown());
    EXPECT_EQ(sv.contentSize().width, 100 - Scroller::scrollerWidth());
    doc->setFrameSize(Size(95, 300)); // the vertical scroller now forces the horizontal one
    EXPECT_TRUE(sv.isHorizontalScrollerShown());
    doc->setFrameSize(Size(50, 50));
    EXPECT_FALSE(sv.isVerticalScrollerShown());
    EXPECT_FALSE(sv.isHorizontalScrollerShown());
}

TEST(ScrollView, ScrollRectToVisibleAndAutoscroll)
{
    ScrollView sv(Rect(0, 0, 100, 100));
    auto* doc = new FlippedDoc(Rect(0, 0, 400, 400));
    sv.setDocumentView(doc);
    auto* item = new View(Rect(250, 300, 20, 20));
    doc->addSubview(item);
    EXPECT_TRUE(item->scrollRectToVisible(item->bounds()));
    const Rect visible = sv.documentVisibleRect();
    EXPECT_TRUE(visible.containsRect(Rect(250, 300, 20, 20)));
    EXPECT_FALSE(item->scrollRectToVisible(item->bounds())); // already visible
    EXPECT_EQ(item->enclosingScrollView(), &sv);
    // A drag below the visible area scrolls towards it. Without a window the
    // base space is the scroll view's superview space: y up from its bottom.
    const Point before = sv.documentVisibleRect().origin;
    EXPECT_TRUE(doc->autoscroll(Event::mouseEvent(LeftMouseDragged, Point(50, -20))));
    EXPECT_EQ(sv.documentVisibleRect().origin.y, before.y + 20);
}

TEST(ScrollView, WheelAndScrollerClicksScroll)
{
    Window w(Rect(0, 0, 200, 200));
    auto* sv = new ScrollView(Rect(0, 0, 200, 200));
    sv->setAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
    sv->setHasVerticalScroller(true);
    sv->setVerticalLineScroll(12);
    sv->setDocumentView(new FlippedDoc(Rect(0, 0, 200 - Scroller::scrollerWidth(), 1000)));
    auto* root = new View(Rect(0, 0, 200, 200));
    root->addSubview(sv);
    w.setContentView(root);
    w.makeKeyAndOrderFront();
    ASSERT_TRUE(qmtest::waitUntil([&] { return w.contentHost()->size() == QSize(200, 200); }));
    // One notch toward the user scrolls down by a line.
    w.sendEvent(Event::scrollWheelEvent(Point(50, 100), 0, -1, 0, &w));
    EXPECT_EQ(sv->documentVisibleRect().origin.y, 12);
    // A click on the lower arrow or page area of the scroller scrolls further down.
    Scroller* scroller = sv->verticalScroller();
    const Point bottomOfScroller = scroller->convertPointToView(Point(7, 195), nullptr);
    w.postEvent(Event::mouseEvent(LeftMouseUp, bottomOfScroller, 0, 1, &w));
    w.sendEvent(Event::mouseEvent(LeftMouseDown, bottomOfScroller, 0, 1, &w));
    EXPECT_GT(sv->documentVisibleRect().origin.y, 12);
    // Dragging the knob to the top scrolls back to the top.
    const float y = sv->documentVisibleRect().origin.y;
    EXPECT_GT(y, 0);
    const Point knobPoint = scroller->convertPointToView(Point(7, 30), nullptr);
    w.postEvent(Event::mouseEvent(LeftMouseDragged, Point(knobPoint.x, knobPoint.y + 500), 0, 1, &w));
    w.postEvent(Event::mouseEvent(LeftMouseUp, Point(knobPoint.x, knobPoint.y + 500), 0, 1, &w));
    const Scroller::Part part = scroller->testPart(Point(7, 30));
    w.sendEvent(Event::mouseEvent(LeftMouseDown, knobPoint, 0, 1, &w));
    if (part == Scroller::Knob)
        EXPECT_EQ(sv->documentVisibleRect().origin.y, 0);
    else
        EXPECT_LT(sv->documentVisibleRect().origin.y, y); // the style put a page area there
}
