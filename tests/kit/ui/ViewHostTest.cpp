// The host widget: painting on screen with dirty rectangles, coordinates of
// a host placed inside a window's widgets, and text input.
#include "kit/graphics/Color.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/View.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/Window.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

using namespace kit;

namespace {

// Checks how a ViewHost shows a View tree inside Qt widgets, with y running up in views and down
// in widget pixels. PaintProbe notes what each drawRect call receives, and Typist notes typed text
// and the place of a press. The window tests wait until layout, and where needed the first paint,
// has happened before they measure, then compare those notes with pixels or converted points. The
// last test follows the root view's ownership in and out of a host.
class PaintProbe : public View {
public:
    PaintProbe(Rect frame, Color color, bool flipped) : View(frame), color_(color), flipped_(flipped) {}
    bool isFlipped() const override { return flipped_; }
    void drawRect(Rect dirty) override
    {
        dirtyRects.push_back(dirty);
        // Both values describe the drawing in progress, so they are copied here for the test to
        // look at afterwards.
        toScreen = View::isDrawingToScreen();
        focus = View::focusView();
        color_.setFill();
        // Only 10 by 10 at the view's own origin is filled, so the place of the colour shows which
        // corner is (0,0).
        rectFill(Rect(0, 0, 10, 10));
    }
    std::vector<Rect> dirtyRects;
    bool toScreen = false;
    View* focus = nullptr;

private:
    Color color_;
    bool flipped_;
};

class Typist : public View {
public:
    using View::View;
    bool acceptsFirstResponder() override { return true; }
    void insertText(const QString& text) override { typed += text; }
    void mouseDown(const Event& e) override { downAt = convertPoint(e.locationInWindow(), nullptr); }
    QString typed;
    // Starts outside the view's bounds, so a press that never arrives cannot look like a valid
    // point.
    Point downAt{-1, -1};
};

} // namespace

TEST(ViewHost, PaintsTheTreeInWidgetSpaceAndHonoursDirtyRects)
{
    Window w(Rect(0, 0, 100, 100));
    auto* root = new View(Rect(0, 0, 100, 100));
    auto* up = new PaintProbe(Rect(0, 0, 50, 50), Color::redColor(), false); // bottom-left
    auto* down = new PaintProbe(Rect(50, 50, 50, 50), Color::blueColor(), true); // top-right
    root->addSubview(up);
    root->addSubview(down);
    w.setContentView(root);
    w.makeKeyAndOrderFront();
    ViewHost* host = w.contentHost();
    ASSERT_TRUE(qmtest::waitUntil([&] { return host->size() == QSize(100, 100) && !up->dirtyRects.empty(); }));
    const QImage shot = host->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(5, 95)), QColor(Qt::red)); // y up: near the widget's bottom
    // The flipped view spans widget rows 0 to 50 from x 50, so its square covers x 50 to 60 and
    // rows 0 to 10.
    EXPECT_EQ(QColor(shot.pixel(55, 5)), QColor(Qt::blue)); // flipped: near its top
    EXPECT_TRUE(up->toScreen);
    EXPECT_EQ(up->focus, up);

    // Forget the first full paint, so that only the partial redraw below is measured.
    up->dirtyRects.clear();
    down->dirtyRects.clear();
    up->setNeedsDisplayInRect(Rect(20, 20, 5, 5));
    up->displayIfNeeded();
    ASSERT_FALSE(up->dirtyRects.empty());
    const Rect dirty = up->dirtyRects.back();
    // The rectangle may come back somewhat larger than asked, so it is checked by containment and
    // an upper limit on its width, not for equality.
    EXPECT_TRUE(dirty.containsRect(Rect(20, 20, 5, 5)));
    EXPECT_LT(dirty.size.width, 20); // not the whole view
    EXPECT_TRUE(down->dirtyRects.empty()); // elsewhere nothing is drawn again

    (void)up->imageOfRect(up->bounds());
    // Drawing into an image runs the same drawRect, which overwrites the flag set by the screen
    // paint.
    EXPECT_FALSE(up->toScreen);
}

TEST(ViewHost, HostInsideWidgetsUsesWindowBaseCoordinates)
{
    Window w(Rect(0, 0, 200, 150));
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* root = new View(Rect(0, 0, 200, 100));
    auto* typist = new Typist(Rect(0, 0, 200, 100));
    root->addSubview(typist);
    auto* host = new ViewHost(root);
    // The fixed heights 100 and 50, without margins or spacing, fill the 150 high window exactly
    // and put the host's bottom edge at 50.
    host->setFixedHeight(100);
    auto* label = new QLabel(QStringLiteral("below"));
    label->setFixedHeight(50);
    layout->addWidget(host);
    layout->addWidget(label);
    w.setContentWidget(content);
    w.makeKeyAndOrderFront();
    ASSERT_TRUE(qmtest::waitUntil([&] { return host->geometry() == QRect(0, 0, 200, 100) && label->y() == 100; }));
    // The host's bottom-left lies 50 points above the window's bottom.
    EXPECT_EQ(host->originInBase(), Point(0, 50));
    EXPECT_EQ(typist->convertPointToView(Point(0, 0), nullptr), Point(0, 50));
    // Row 90 of a 100 high host is 10 above its bottom, so the base point is (10, 60) and the
    // typist sees (10, 10).
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 90), host->mapToGlobal(QPointF(10, 90)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(host, &press);
    EXPECT_EQ(typist->downAt, Point(10, 10));
    // The press also gave the typist the focus, which the committed text below relies on to reach
    // insertText.
    EXPECT_EQ(w.firstResponder(), typist);
    EXPECT_EQ(w.hostAtBasePoint(Point(10, 60)), host);
    EXPECT_EQ(w.hostAtBasePoint(Point(10, 10)), nullptr); // over the label

    QInputMethodEvent commit(QString(), {});
    commit.setCommitString(QStringLiteral("é"));
    QCoreApplication::sendEvent(host, &commit);
    EXPECT_EQ(typist->typed, QStringLiteral("é"));
}

TEST(ViewHost, ReplacingAndTakingTheRootView)
{
    ViewHost host;
    host.resize(40, 30);
    auto* first = new View;
    host.setRootView(first);
    EXPECT_EQ(first->frame(), Rect(0, 0, 40, 30)); // the root follows the host's size
    EXPECT_EQ(first->host(), &host);
    // Taking the root passes its ownership to the caller and clears both links; release() below
    // gives it back to the host.
    std::unique_ptr<View> taken = host.takeRootView();
    EXPECT_EQ(taken.get(), first);
    EXPECT_EQ(first->host(), nullptr);
    EXPECT_EQ(host.rootView(), nullptr);
    host.setRootView(taken.release());
    host.show(); // a hidden widget gets its resize event only when shown
    host.resize(60, 20);
    EXPECT_EQ(host.rootView()->frame(), Rect(0, 0, 60, 20));
}
