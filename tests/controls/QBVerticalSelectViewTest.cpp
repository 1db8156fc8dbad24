// The vertical select view: grid geometry, hit testing, clicks, delegate
// calls, scrolling, highlight and dragging out.
#include "kit/graphics/Image.h"
#include "kit/ui/Event.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/Window.h"
#include "controls/QBVerticalSelectView.h"
#include "support/TestEnv.h"

#include <QImage>
#include <functional>
#include <gtest/gtest.h>

using namespace kit;

namespace {

// Keeps every index the view reports, in order, so a test can see repeated or surplus calls and
// not just the last one.
class RecordingDelegate : public QBVerticalSelectViewDelegate {
public:
    void verticalSelectViewDidSelect(QBVerticalSelectView*, int index) override { selects.push_back(index); }
    void verticalSelectViewDidOpen(QBVerticalSelectView*, int index) override { opens.push_back(index); }
    std::vector<int> selects;
    std::vector<int> opens;
};

// The images are opaque black and all alike; the tests tell them apart by index.
std::vector<QImage> images(int count, QSize size = QSize(20, 20))
{
    std::vector<QImage> out;
    for (int i = 0; i < count; ++i) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(QColor(0, 0, 0));
        out.push_back(image);
    }
    return out;
}

TEST(VerticalSelectView, CellsInReverseOrder)
{
    QBVerticalSelectView view(Rect(0, 0, 10, 10));
    EXPECT_EQ(view.imageSize(), Size(130, 130));
    EXPECT_EQ(view.numberOfColumns(), 2);
    view.setImageSize(Size(20, 20));
    // Each cell is the image size plus a margin of 1 on every side, 20 + 2 = 22. Three images in
    // two columns need two rows, so the view resizes itself from 10 by 10 to 44 by 44.
    view.setImages(images(3), -2);
    EXPECT_EQ(view.frame(), Rect(0, 0, 44, 44));
    EXPECT_EQ(view.bounds(), Rect(0, 0, 44, 44));
    struct Case {
        int n;
        // The y axis points up and the highest index comes first: image 2 is top left at y 22,
        // image 1 is beside it, and image 0 starts the bottom row.
        Rect cell;
    } cases[] = {{2, Rect(0, 22, 22, 22)}, {1, Rect(22, 22, 22, 22)}, {0, Rect(0, 0, 22, 22)}};
    for (const Case& c : cases)
        EXPECT_EQ(view.rectForImageNo(c.n), c.cell) << c.n;
    // A new column count lays the cells out again at once: three rows of 22 make 66, with image 2
    // on top at y 44.
    view.setNumberOfColumns(1);
    EXPECT_EQ(view.frame().size, Size(22, 66));
    EXPECT_EQ(view.rectForImageNo(2), Rect(0, 44, 22, 22));
}

TEST(VerticalSelectView, HitTest)
{
    QBVerticalSelectView view(Rect(0, 0, 10, 10));
    view.setImageSize(Size(20, 20));
    view.setImages(images(3), -2);
    struct Case {
        Point p;
        // A point gives a slot counted from the top left, and the image is count - 1 - slot. For
        // (30, 5) the slot is 3, so 3 - 1 - 3 = -1, no image. For (50, 40) column 2 of row 0 is
        // slot 2, hence image 0.
        int n;
    } cases[] = {
        {Point(5, 40), 2},  {Point(30, 40), 1}, {Point(5, 5), 0},   {Point(30, 5), -1},
        // Right of the last column counts into the next row.
        {Point(50, 40), 0}, {Point(5, -30), -1}, {Point(21.9f, 22.1f), 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view.imageNoForPoint(c.p), c.n) << c.p.x << "," << c.p.y;
}

TEST(VerticalSelectView, SetImagesTellsTheDelegateFromMinusOne)
{
    QBVerticalSelectView view(Rect(0, 0, 10, 10));
    RecordingDelegate delegate;
    view.setDelegate(&delegate);
    view.setImages(images(2), -1);
    EXPECT_EQ(delegate.selects, std::vector<int>{-1});
    // The second argument is the new selection. From -1 upwards the delegate is told, while -2 is
    // stored without a call.
    view.setImages(images(2), -2);
    EXPECT_EQ(delegate.selects, std::vector<int>{-1});
    EXPECT_EQ(view.selection(), -2);
    view.setImages(images(2), 1);
    EXPECT_EQ(delegate.selects, std::vector<int>({-1, 1}));
    view.removeAllImages();
    EXPECT_EQ(view.selection(), -1);
}

// A window with the view in a scroll view of 60 by 60 points.
struct Rig {
    Rig(int count)
        : window(Rect(0, 0, 100, 100))
    {
        // The views are made with new and handed to their parents, and the rig never deletes them;
        // scroll and view are kept just to reach them from the tests.
        auto* root = new View(Rect(0, 0, 100, 100));
        scroll = new ScrollView(Rect(0, 0, 60, 60));
        root->addSubview(scroll);
        view = new QBVerticalSelectView(Rect(0, 0, 60, 60));
        view->setImageSize(Size(20, 20));
        view->setDelegate(&delegate);
        scroll->setDocumentView(view);
        // Passing -2 keeps the delegate's record empty, so each test starts counting from its own
        // first action.
        view->setImages(images(count), -2);
        window.setContentView(root);
        window.makeKeyAndOrderFront();
        qmtest::waitUntil([&] { return window.isVisible(); });
    }
    void click(int n, ModifierFlags flags = 0, int clicks = 1)
    {
        // Five points in from the cell's corner is well past the margin and inside the 20 point
        // image.
        const Rect cell = view->rectForImageNo(n);
        clickAt(Point(cell.origin.x + 5, cell.origin.y + 5), flags, clicks);
    }
    void clickAt(Point inView, ModifierFlags flags = 0, int clicks = 1)
    {
        // Events carry window coordinates, so the point is converted from the view's own, which
        // also allows for the scroll position.
        const Point p = view->convertPointToView(inView, nullptr);
        // The mouse-up is queued before the mouse-down is sent. If the handler of the mouse-down
        // looks for the next event, it finds the up waiting instead of blocking the test.
        window.postEvent(Event::mouseEvent(LeftMouseUp, p, flags, clicks, &window));
        window.sendEvent(Event::mouseEvent(LeftMouseDown, p, flags, clicks, &window));
    }
    Window window;
    ScrollView* scroll = nullptr;
    QBVerticalSelectView* view = nullptr;
    RecordingDelegate delegate;
};

TEST(VerticalSelectView, ClicksSelectDeselectAndOpen)
{
    Rig rig(3); // 2 and 1 on top, 0 below left, empty space below right
    rig.click(1);
    EXPECT_EQ(rig.view->selection(), 1);
    EXPECT_EQ(rig.window.firstResponder(), rig.view);
    // The record is not cleared between steps, so each expectation below lists the whole history
    // so far.
    EXPECT_EQ(rig.delegate.selects, std::vector<int>{1});
    // The selected image again: nothing.
    rig.click(1);
    EXPECT_EQ(rig.delegate.selects, std::vector<int>{1});
    // Empty space deselects once.
    rig.clickAt(Point(30, 5));
    rig.clickAt(Point(30, 5));
    EXPECT_EQ(rig.delegate.selects, std::vector<int>({1, -1}));
    // A modifier click on the selection deselects it; on another selects that.
    rig.click(2);
    rig.click(2, CommandKeyMask);
    rig.click(0, ShiftKeyMask);
    EXPECT_EQ(rig.delegate.selects, std::vector<int>({1, -1, 2, -1, 0}));
    // A double click opens.
    rig.click(1, 0, 2);
    // A double click on an image that was not selected also selects it, so selection and opening
    // agree.
    EXPECT_EQ(rig.view->selection(), 1);
    EXPECT_EQ(rig.delegate.opens, std::vector<int>{1});
    // Disabled: neither selects nor opens.
    rig.view->disable();
    // A double click on another image would both select and open if the view were enabled, so one
    // click checks both.
    rig.click(2, 0, 2);
    EXPECT_EQ(rig.view->selection(), 1);
    EXPECT_EQ(rig.delegate.opens, std::vector<int>{1});
    rig.view->enable();
}

TEST(VerticalSelectView, ScrollsJustEnoughToShowTheSelection)
{
    Rig rig(12); // six rows of 22 points, 60 visible
    // Twelve images in two columns make 6 x 22 = 132 points. With 60 visible, scrolling to 132 -
    // 60 = 72 shows the top.
    const float height = rig.view->bounds().size.height;
    ASSERT_EQ(height, 132);
    // The top row shows first.
    rig.scroll->contentView()->scrollToPoint(Point(0, height - 60));
    rig.view->select(0); // the bottom row
    // Going down, the view stops when the bottom edges meet: the cell of image 0 starts at y 0, so
    // the visible part does too.
    EXPECT_EQ(rig.scroll->documentVisibleRect().origin.y, rig.view->rectForImageNo(0).origin.y);
    rig.view->select(11); // the top row
    const Rect cell = rig.view->rectForImageNo(11);
    const Rect visible = rig.scroll->documentVisibleRect();
    // Going up, the top edges meet instead: the cell of image 11 spans 110 to 132, so the visible
    // part spans 72 to 132.
    EXPECT_EQ(visible.origin.y + visible.size.height, cell.origin.y + cell.size.height);
    // Already visible: nothing moves.
    rig.view->select(10);
    // Image 10 shares the top row with image 11, so it is in view already.
    EXPECT_EQ(rig.scroll->documentVisibleRect(), visible);
}

TEST(VerticalSelectView, HighlightFollowsFocusAndKeyState)
{
    Rig rig(2);
    rig.click(1);
    ASSERT_TRUE(rig.view->isResponder());
    ASSERT_TRUE(rig.view->isKeyWindow());
    const Rect cell = rig.view->rectForImageNo(1);
    // Renders the view afresh on each call, so the colour reflects the focus and key state of that
    // moment. Image rows count down from the top while the view's y counts up, hence the flip.
    auto pixel = [&] {
        const QImage image = rig.view->imageOfRect(rig.view->bounds(), 1, false);
        // Inside the cell's margin: only the highlight over the background.
        return image.pixelColor(int(cell.origin.x), int(image.height() - cell.origin.y - 1));
    };
    const QColor active = pixel();
    rig.window.resignKeyWindow();
    EXPECT_FALSE(rig.view->isKeyWindow());
    const QColor inactive = pixel();
    EXPECT_NE(active, inactive);
    // Without key state the highlight is a pure grey, with red, green and blue equal; with it,
    // blue outweighs red.
    EXPECT_EQ(inactive.red(), inactive.green());
    EXPECT_EQ(inactive.green(), inactive.blue());
    EXPECT_GT(active.blue(), active.red());
    rig.window.makeKeyWindow();
    EXPECT_TRUE(rig.view->isKeyWindow());
    EXPECT_EQ(pixel(), active);
}

TEST(VerticalSelectView, FocusIsTakenAfterADelay)
{
    Rig rig(2);
    // Clears the focus that the view might already have, so it can come only from the request
    // below.
    rig.window.makeFirstResponder(nullptr);
    rig.view->setFirstResponderHere();
    // This has to be checked before anything turns the event loop, because the delayed request
    // takes effect there.
    EXPECT_NE(rig.window.firstResponder(), rig.view);
    EXPECT_TRUE(qmtest::waitUntil([&] { return rig.window.firstResponder() == rig.view; }));
}

} // namespace

TEST(VerticalSelectView, ASelectionMarksItsSuperviewAndPaintsNothingAtOnce)
{
    // A selection can be made while the window paints (a design shown from
    // a paint): it must not ask for a paint inside that paint.
    struct CountingView : View {
        using View::View;
        // Counts the superview's own paints, since that is the view a selection must mark.
        int draws = 0;
        void drawRect(Rect) override { ++draws; }
    };
    kit::Window window(Rect(50, 50, 300, 200));
    auto* content = new CountingView(Rect(0, 0, 300, 200));
    window.setContentView(content);
    auto* list = new QBVerticalSelectView(Rect(0, 0, 100, 100));
    list->setImageSize(Size(20, 20));
    list->setImages(images(3), -1);
    content->addSubview(list);
    window.makeKeyAndOrderFront();
    // Waits until the first paint is over and nothing is pending. A leftover initial paint would
    // otherwise be mistaken for one caused by the selection.
    ASSERT_TRUE(qmtest::waitUntil([&] { return content->draws > 0 && !content->needsDisplay(); }));
    const int before = content->draws;
    list->select(1);
    EXPECT_EQ(content->draws, before) << "drawn inside the call";
    EXPECT_TRUE(content->needsDisplay());
    // Waiting turns the event loop, which is where the marked view gets its paint.
    ASSERT_TRUE(qmtest::waitUntil([&] { return content->draws > before; })) << "drawn in the next pass";
}
