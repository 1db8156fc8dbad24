// Windows: dispatch of synthesized and real Qt input, tracking loops, first
// responder rules, tag lookup across views and widgets, key and main status,
// closing, and frame autosave.
#include "kit/foundation/Defaults.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/Application.h"
#include "kit/ui/View.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/Window.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

using namespace kit;

namespace {

// One received event: the view's name and the kind of event as "a:down", and the place in that
// view's own coordinates.
struct Logged {
    std::string what;
    Point where;
    int clickCount = 0;
};

// Writes the events it receives to a log shared with other views, so a test can check both who got
// an event and in what order. The log is borrowed through a raw pointer and must outlive the view.
class RecordingView : public View {
public:
    RecordingView(Rect frame, std::vector<Logged>* log, std::string name, bool accepts = false)
        : View(frame), log_(log), name_(std::move(name)), accepts_(accepts) {}

    bool acceptsFirstResponder() override { return accepts_; }
    bool becomeFirstResponder() override { return allowBecome; }
    bool resignFirstResponder() override { return allowResign; }

    void mouseDown(const Event& e) override { note("down", e); }
    void mouseDragged(const Event& e) override { note("dragged", e); }
    void mouseUp(const Event& e) override { note("up", e); }
    void rightMouseDown(const Event& e) override { note("rightdown", e); }
    void mouseMoved(const Event& e) override { note("moved", e); }
    void mouseEntered(const Event& e) override { note("entered", e); }
    void mouseExited(const Event& e) override { note("exited", e); }
    void keyDown(const Event& e) override
    {
        note("key", e);
        lastKey = e;
    }
    void scrollWheel(const Event& e) override { note("wheel", e); }

    // Tests flip these between steps to make the view refuse gaining or giving up first responder
    // status. They are separate from `accepts_`, which says whether the view is a candidate in the
    // first place.
    bool allowBecome = true;
    bool allowResign = true;
    Event lastKey;

private:
    void note(const char* what, const Event& e)
    {
        // Passing nullptr converts from the window's base space into this view's. For a view at
        // (10, 10), a window point of (20, 30) is logged as (10, 20).
        log_->push_back({name_ + ":" + what, convertPoint(e.locationInWindow(), nullptr), e.clickCount()});
    }
    std::vector<Logged>* log_;
    std::string name_;
    bool accepts_;
};

// Runs its own loop in mouseDown until the mouse goes up, as editors do.
class TrackingView : public View {
public:
    using View::View;
    // Records the press, then pulls drags and the release straight from the window, so `sendEvent`
    // for the press does not return until the loop has ended.
    void mouseDown(const Event& e) override
    {
        points.push_back(convertPoint(e.locationInWindow(), nullptr));
        for (;;) {
            // The mask names just the two kinds the gesture needs; other events stay in the queue.
            // An empty result ends the loop with `sawUp` still false, which the tests treat as
            // failure.
            std::optional<Event> next = window()->nextEventMatchingMask(LeftMouseDraggedMask | LeftMouseUpMask);
            if (!next)
                break;
            points.push_back(convertPoint(next->locationInWindow(), nullptr));
            if (next->type() == LeftMouseUp) {
                sawUp = true;
                break;
            }
        }
    }
    // These two run only when a drag or release comes through normal dispatch instead of the loop.
    // A count above zero therefore means an event escaped the loop or was delivered a second time.
    void mouseDragged(const Event&) override { ++draggedOutsideLoop; }
    void mouseUp(const Event&) override { ++upOutsideLoop; }

    std::vector<Point> points;
    bool sawUp = false;
    int draggedOutsideLoop = 0;
    int upOutsideLoop = 0;
};

struct WindowFixture : ::testing::Test {
    // Declared before `window` so that it is destroyed after it: views in the window hold a
    // pointer to this log.
    std::vector<Logged> log;
    std::unique_ptr<Window> window;
    View* root = nullptr;

    void SetUp() override
    {
        window = std::make_unique<Window>(Rect(100, 100, 300, 200));
        root = new View(Rect(0, 0, 300, 200));
        window->setContentView(root);
        window->makeKeyAndOrderFront();
        // Waits until the host really has its 300 by 200 size, because Qt's top-down y values are
        // turned into bottom-up ones using the host's height.
        ASSERT_TRUE(qmtest::waitUntil([&] { return window->contentHost()->size() == QSize(300, 200); }));
    }
    // Builds an event for this window; x and y are in base space, counted from the content area's
    // bottom-left corner.
    Event mouse(EventType t, float x, float y, ModifierFlags m = 0, int clicks = 1)
    {
        return Event::mouseEvent(t, Point(x, y), m, clicks, window.get());
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const Logged& l : log)
            out.push_back(l.what);
        return out;
    }
};

} // namespace

TEST_F(WindowFixture, MouseEventsGoToTheHitViewAndStayWithItUntilRelease)
{
    auto* a = new RecordingView(Rect(10, 10, 50, 50), &log, "a");
    auto* b = new RecordingView(Rect(100, 10, 50, 50), &log, "b");
    root->addSubview(a);
    root->addSubview(b);
    window->sendEvent(mouse(LeftMouseDown, 20, 30));
    window->sendEvent(mouse(LeftMouseDragged, 120, 30)); // over b, still a's gesture
    window->sendEvent(mouse(LeftMouseUp, 125, 35));
    // After the release the next press is hit-tested afresh and finds b.
    window->sendEvent(mouse(LeftMouseDown, 110, 20));
    // The left button is still down on b, yet this press at (30, 30) goes to a: the right button
    // gets a hit test of its own.
    window->sendEvent(mouse(RightMouseDown, 30, 30));
    EXPECT_EQ(names(), (std::vector<std::string>{"a:down", "a:dragged", "a:up", "b:down", "a:rightdown"}));
    EXPECT_EQ(log[0].where, Point(10, 20));
    EXPECT_EQ(log[1].where, Point(110, 20)); // in a's own space, outside its bounds
}

TEST_F(WindowFixture, TrackingLoopTakesQueuedEventsWithoutRedispatch)
{
    auto* t = new TrackingView(Rect(0, 0, 300, 200));
    root->addSubview(t);
    // Queued before the press is sent, so the loop finds its whole gesture waiting as soon as
    // `mouseDown` starts.
    window->postEvent(mouse(LeftMouseDragged, 12, 12));
    window->postEvent(mouse(MouseMoved, 13, 13)); // not asked for: stays queued
    window->postEvent(mouse(LeftMouseDragged, 14, 14));
    window->postEvent(mouse(LeftMouseUp, 15, 15));
    window->sendEvent(mouse(LeftMouseDown, 10, 10));
    ASSERT_TRUE(t->sawUp);
    EXPECT_EQ(t->points, (std::vector<Point>{{10, 10}, {12, 12}, {14, 14}, {15, 15}}));
    // The taken events are gone; only the moved event was left for dispatch.
    QCoreApplication::processEvents();
    // Had the loop only looked at the queued events without removing them, `processEvents` would
    // have delivered them again and raised these counters.
    EXPECT_EQ(t->draggedOutsideLoop, 0);
    EXPECT_EQ(t->upOutsideLoop, 0);
}

TEST_F(WindowFixture, TrackingLoopWaitsForEventsThatArriveLater)
{
    auto* t = new TrackingView(Rect(0, 0, 300, 200));
    root->addSubview(t);
    // Both timers fire while `sendEvent` below is still inside the tracking loop. That works only
    // if waiting for the next event keeps Qt's event loop running; a plain blocking wait would
    // hang here.
    QTimer::singleShot(5, window.get(), [&] { window->postEvent(mouse(LeftMouseDragged, 50, 50)); });
    QTimer::singleShot(10, window.get(), [&] { window->postEvent(mouse(LeftMouseUp, 60, 60)); });
    window->sendEvent(mouse(LeftMouseDown, 40, 40));
    EXPECT_TRUE(t->sawUp);
    // The press, one drag and the release.
    EXPECT_EQ(t->points.size(), 3u);
}

TEST_F(WindowFixture, TrackingLoopTakesRealQtInputFromTheHost)
{
    auto* t = new TrackingView(Rect(0, 0, 300, 200));
    root->addSubview(t);
    ViewHost* host = window->contentHost();
    // Sends Qt events to the host while the loop is waiting, so they must be translated and handed
    // to the loop rather than dispatched to the view. The move carries the left button in its held
    // buttons, which makes it a drag.
    QTimer::singleShot(5, host, [host] {
        QMouseEvent move(QEvent::MouseMove, QPointF(30, 170), host->mapToGlobal(QPointF(30, 170)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(host, &move);
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(40, 160), host->mapToGlobal(QPointF(40, 160)),
                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(host, &up);
    });
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 180), host->mapToGlobal(QPointF(20, 180)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(host, &press);
    ASSERT_TRUE(t->sawUp);
    // Widget y 180 in a 200-high host is y 20 from the bottom.
    EXPECT_EQ(t->points, (std::vector<Point>{{20, 20}, {30, 30}, {40, 40}}));
}

TEST_F(WindowFixture, NextEventHonoursDeadlineAndPeeking)
{
    // With nothing queued, a deadline slightly ahead gives up after about 10 ms, and `DistantPast`
    // returns without waiting at all.
    EXPECT_FALSE(window->nextEventMatchingMask(AnyEventMask, Event::now() + 0.01).has_value());
    EXPECT_FALSE(window->nextEventMatchingMask(AnyEventMask, DistantPast).has_value());
    window->postEvent(mouse(LeftMouseUp, 1, 1));
    // The last argument says whether to remove the event. With false it stays queued, so the next
    // call still finds it; the final call, which leaves the argument out, finds nothing.
    std::optional<Event> peeked = window->nextEventMatchingMask(LeftMouseUpMask, DistantPast, false);
    ASSERT_TRUE(peeked);
    std::optional<Event> taken = window->nextEventMatchingMask(LeftMouseUpMask, DistantPast, true);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->type(), LeftMouseUp);
    EXPECT_FALSE(window->nextEventMatchingMask(LeftMouseUpMask, DistantPast).has_value());
}

TEST_F(WindowFixture, ClickOnAcceptingViewMakesItFirstResponderAndKeysFollow)
{
    auto* a = new RecordingView(Rect(0, 0, 100, 100), &log, "a", true);
    auto* b = new RecordingView(Rect(150, 0, 100, 100), &log, "b", false);
    root->addSubview(a);
    root->addSubview(b);
    window->sendEvent(mouse(LeftMouseDown, 10, 10));
    EXPECT_EQ(window->firstResponder(), a);
    window->sendEvent(mouse(LeftMouseDown, 160, 10)); // b refuses: a stays
    EXPECT_EQ(window->firstResponder(), a);
    // The key event carries no position, so its target is the first responder chosen by the
    // earlier click, not the view clicked last.
    window->sendEvent(Event::keyEventForQtKey(KeyDown, Qt::Key_A, 0, QStringLiteral("a"), window.get()));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().what, "a:key");
    EXPECT_EQ(a->lastKey.characters(), QStringLiteral("a"));
}

TEST_F(WindowFixture, FirstResponderChangesCanBeRefusedByEitherSide)
{
    auto* a = new RecordingView(Rect(0, 0, 10, 10), &log, "a", true);
    auto* b = new RecordingView(Rect(20, 0, 10, 10), &log, "b", true);
    auto* never = new RecordingView(Rect(40, 0, 10, 10), &log, "n", false);
    root->addSubview(a);
    root->addSubview(b);
    root->addSubview(never);
    struct Step {
        const char* name;
        Responder* target;
        bool aResigns;
        bool bBecomes;
        bool expected;
        Responder* after;
    };
    // The rows depend on their order: each starts from the first responder the row before it left
    // behind. In the fourth, a has already resigned when b refuses, so the status falls to the
    // window and does not return to a, although the call reports false.
    const std::vector<Step> steps = {
        {"a takes it", a, true, true, true, a},
        {"refusing view", never, true, true, false, a},
        {"a will not resign", b, false, true, false, a},
        {"b will not become: the window holds it", b, true, false, false, window.get()},
        {"b takes it", b, true, true, true, b},
        {"nullptr means the window", nullptr, true, true, true, window.get()},
    };
    for (const Step& s : steps) {
        // Set before the call, since the views are asked during `makeFirstResponder`. `aResigns`
        // matters only in rows where a holds the status.
        a->allowResign = s.aResigns;
        b->allowBecome = s.bBecomes;
        EXPECT_EQ(window->makeFirstResponder(s.target), s.expected) << s.name;
        EXPECT_EQ(window->firstResponder(), s.after) << s.name;
    }
}

TEST_F(WindowFixture, RemovingTheFirstResponderGivesItBackToTheWindow)
{
    auto* a = new RecordingView(Rect(0, 0, 10, 10), &log, "a", true);
    root->addSubview(a);
    ASSERT_TRUE(window->makeFirstResponder(a));
    // The returned owner keeps the view alive, so the next check shows that removal alone hands
    // the status back, before any destructor has run.
    auto removed = a->removeFromSuperview();
    EXPECT_EQ(window->firstResponder(), window.get());
    removed.reset();
    // Sent once the view is gone: a stale pointer in the window would be used here.
    window->sendEvent(Event::keyEventForQtKey(KeyDown, Qt::Key_B, 0, QStringLiteral("b"), window.get()));
    EXPECT_TRUE(log.empty());
}

TEST_F(WindowFixture, RealKeyPressesAreMappedAndReachTheFirstResponder)
{
    auto* a = new RecordingView(Rect(0, 0, 100, 100), &log, "a", true);
    root->addSubview(a);
    ASSERT_TRUE(window->makeFirstResponder(a));
    // The event is built without text, so the character the view sees must come from the key code.
    // Arrow keys are reported as a function-key character with `FunctionKeyMask` set beside the
    // Shift flag.
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::ShiftModifier);
    QCoreApplication::sendEvent(window->contentHost(), &left);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(a->lastKey.characters(), QString(QChar(LeftArrowFunctionKey)));
    EXPECT_EQ(a->lastKey.keyCode(), KeyCodeLeftArrow);
    EXPECT_TRUE(a->lastKey.modifierFlags() & ShiftKeyMask);
    EXPECT_TRUE(a->lastKey.modifierFlags() & FunctionKeyMask);
}

TEST_F(WindowFixture, RealMouseEventsArriveInBaseCoordinatesWithClickCounts)
{
    auto* a = new RecordingView(Rect(0, 0, 300, 200), &log, "a");
    root->addSubview(a);
    ViewHost* host = window->contentHost();
    auto send = [host](QEvent::Type t, QPointF p, Qt::MouseButton b, Qt::MouseButtons bs) {
        QMouseEvent e(t, p, host->mapToGlobal(p), b, bs, Qt::NoModifier);
        QCoreApplication::sendEvent(host, &e);
    };
    send(QEvent::MouseButtonPress, QPointF(30, 50), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPointF(30, 50), Qt::LeftButton, Qt::NoButton);
    // Qt sends the second press of a double click as `MouseButtonDblClick` instead of a press. The
    // view must still get an ordinary `mouseDown`, with a click count of 2 that the following
    // release repeats.
    send(QEvent::MouseButtonDblClick, QPointF(30, 50), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPointF(30, 50), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(names(), (std::vector<std::string>{"a:down", "a:up", "a:down", "a:up"}));
    // Flipped against the host's height: 200 - 50 = 150.
    EXPECT_EQ(log[0].where, Point(30, 150));
    EXPECT_EQ(log[0].clickCount, 1);
    EXPECT_EQ(log[2].clickCount, 2);
    EXPECT_EQ(log[3].clickCount, 2);
}

TEST_F(WindowFixture, MouseMovedOnlyWhenTheWindowAcceptsThem)
{
    auto* a = new RecordingView(Rect(0, 0, 300, 200), &log, "a", true);
    root->addSubview(a);
    // The view fills the window and is also first responder, so it would be reached by position or
    // by status; the window's setting is the only thing left to hold the first move back.
    ASSERT_TRUE(window->makeFirstResponder(a));
    window->sendEvent(mouse(MouseMoved, 5, 5));
    EXPECT_TRUE(log.empty());
    window->setAcceptsMouseMovedEvents(true);
    window->sendEvent(mouse(MouseMoved, 6, 6));
    EXPECT_EQ(names(), std::vector<std::string>{"a:moved"});
}

TEST_F(WindowFixture, TrackingRectanglesReportEnterAndExit)
{
    auto* a = new RecordingView(Rect(50, 50, 100, 100), &log, "a");
    root->addSubview(a);
    // The rectangle is in a's own coordinates. With a at (50, 50) it covers 60 to 80 on both axes
    // of the window, so 55 is outside and 65 inside.
    const TrackingRectTag tag = a->addTrackingRect(Rect(10, 10, 20, 20), QVariant(7));
    window->sendEvent(mouse(MouseMoved, 55, 55)); // in a, outside the rectangle
    window->sendEvent(mouse(MouseMoved, 65, 65)); // inside
    window->sendEvent(mouse(MouseMoved, 66, 66)); // still inside: nothing new
    window->sendEvent(mouse(MouseMoved, 120, 120)); // out
    // The move to (120, 120) is still within a, so the exit belongs to the rectangle and not the
    // view. No "a:moved" appears because the window was not told to accept moves; tracking works
    // without that setting.
    EXPECT_EQ(names(), (std::vector<std::string>{"a:entered", "a:exited"}));
    a->removeTrackingRect(tag);
    window->sendEvent(mouse(MouseMoved, 65, 65));
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(WindowFixture, CursorRectanglesSetTheCursorOnEntering)
{
    // Counts how often the window asks for the cursor rectangles, so the test can tell a rebuild
    // from reuse.
    struct CursorView : View {
        using View::View;
        int resets = 0;
        void resetCursorRects() override
        {
            ++resets;
            addCursorRect(Rect(0, 0, 20, 20), Cursor::crosshairCursor());
        }
    };
    auto* v = new CursorView(Rect(100, 100, 50, 50));
    root->addSubview(v);
    // The current cursor is shared by the process, so start from a known one that differs from the
    // crosshair.
    Cursor::arrowCursor().set();
    window->sendEvent(mouse(MouseMoved, 105, 105));
    EXPECT_EQ(Cursor::currentCursor(), Cursor::crosshairCursor());
    EXPECT_GE(v->resets, 1);
    // Inside the view, which spans 100 to 150, but outside its cursor rectangle, which ends at
    // 120.
    window->sendEvent(mouse(MouseMoved, 140, 140));
    EXPECT_EQ(Cursor::currentCursor(), Cursor::arrowCursor());
    const int before = v->resets;
    // Invalidating marks the rectangles as out of date; by the next mouse move they have been
    // rebuilt exactly once.
    window->invalidateCursorRectsForView(v);
    window->sendEvent(mouse(MouseMoved, 141, 141));
    EXPECT_EQ(v->resets, before + 1);
}

TEST_F(WindowFixture, ViewWithTagFindsViewsAndTaggedWidgets)
{
    // Builds a mixed tree: a plain widget holding a tagged label and a nested `ViewHost`, whose
    // view tree holds the tagged view. Searches must cross from widgets into views to find 104.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* label = new QLabel(QStringLiteral("panel"));
    setWidgetTag(label, 102);
    layout->addWidget(label);
    auto* innerRoot = new View(Rect(0, 0, 10, 10));
    auto* tagged = new View(Rect(0, 0, 5, 5));
    tagged->setTag(104);
    innerRoot->addSubview(tagged);
    auto* host = new ViewHost(innerRoot);
    layout->addWidget(host);
    window->setContentWidget(content);

    EXPECT_EQ(window->viewWithTag(104), tagged);
    EXPECT_EQ(window->widgetWithTag(102), label);
    // Tag 102 exists, but on a widget, so the view-only search does not report it.
    EXPECT_EQ(window->viewWithTag(102), nullptr);
    EXPECT_EQ(widgetTag(label), 102);
    // -1 is what a widget without a tag reports.
    EXPECT_EQ(widgetTag(host), -1);
    View* v = nullptr;
    QWidget* w = nullptr;
    // One search covers both kinds and fills the pointer that fits the match: the widget for 102,
    // the view for 104.
    EXPECT_TRUE(window->findTag(102, &v, &w));
    EXPECT_EQ(w, label);
    EXPECT_TRUE(window->findTag(104, &v, &w));
    EXPECT_EQ(v, tagged);
    EXPECT_FALSE(window->findTag(5, &v, &w));
    EXPECT_EQ(tagged->window(), window.get());
}

TEST(WindowStatus, KeyAndMainStatusMoveWithNotifications)
{
    std::vector<std::string> seen;
    // Only the address is used, as the observer's identity, so a single call at the end can remove
    // the four observers together.
    int token = 0;
    Window one(Rect(0, 0, 100, 100));
    Window two(Rect(200, 0, 100, 100));
    NotificationCenter& nc = NotificationCenter::defaultCenter();
    auto watch = [&](const char* name, const char* label) {
        // `label` is copied because it is a parameter of `watch`, which has returned by the time a
        // notification arrives. The other captures are references to locals of the test.
        nc.addObserver(&token, [&, label](const Notification& n) {
            seen.push_back(std::string(label) + (n.object == static_cast<const Window*>(&one) ? "1" : "2"));
        }, QString::fromLatin1(name));
    };
    watch(WindowDidBecomeKeyNotification, "key+");
    watch(WindowDidResignKeyNotification, "key-");
    watch(WindowDidBecomeMainNotification, "main+");
    watch(WindowDidResignMainNotification, "main-");
    one.makeKeyAndOrderFront();
    two.makeKeyAndOrderFront();
    EXPECT_FALSE(one.isKeyWindow());
    EXPECT_TRUE(two.isKeyWindow());
    EXPECT_TRUE(two.isMainWindow());
    EXPECT_EQ(Application::shared().keyWindow(), &two);
    // The old window gives up a status before the new one gains it, and key changes before main.
    const std::vector<std::string> expected = {"key+1", "main+1", "key-1", "key+2", "main-1", "main+2"};
    ASSERT_GE(seen.size(), expected.size());
    // Compares only the first six entries, so later notifications do not matter; the size check
    // above keeps the range within the vector.
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + std::ptrdiff_t(expected.size())), expected);
    two.orderOut();
    EXPECT_FALSE(two.isKeyWindow());
    nc.removeObserver(&token);
}

// Refuses two close attempts by different routes, then allows one, to show that refusal leaves the
// window open and that only a real close is announced.
TEST(WindowStatus, CloseAsksTheDelegateAndAnnouncesItself)
{
    struct Delegate : WindowDelegate {
        bool allow = false;
        int asked = 0;
        bool windowShouldClose(Window*) override
        {
            ++asked;
            return allow;
        }
    } delegate;
    Window w(Rect(0, 0, 100, 100));
    w.setDelegate(&delegate);
    w.makeKeyAndOrderFront();
    int willClose = 0;
    int token = 0;
    // The last argument limits the observer to notifications about this window.
    NotificationCenter::defaultCenter().addObserver(&token, [&](const Notification&) { ++willClose; },
                                                    QString::fromLatin1(WindowWillCloseNotification),
                                                    static_cast<const Window*>(&w));
    EXPECT_FALSE(w.performClose());
    EXPECT_TRUE(w.isVisible());
    // The window system's close button takes the same road.
    w.widget()->close();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(delegate.asked, 2);
    delegate.allow = true;
    EXPECT_TRUE(w.performClose());
    EXPECT_FALSE(w.isVisible());
    // One, not three: the two refused attempts sent no notification.
    EXPECT_EQ(willClose, 1);
    NotificationCenter::defaultCenter().removeObserver(&token);
}

TEST(WindowFrame, AutosaveRoundTripThroughTheSettings)
{
    const Rect frame(120, 90, 320, 240);
    {
        Window w(Rect(0, 0, 100, 100));
        w.setFrame(frame);
        EXPECT_EQ(w.frame(), frame);
        ASSERT_TRUE(w.setFrameAutosaveName(QStringLiteral("Round Trip")));
        Window other(Rect(0, 0, 100, 100));
        EXPECT_FALSE(other.setFrameAutosaveName(QStringLiteral("Round Trip"))); // name in use
    }
    const QString stored =
        Defaults::standard()->stringForKey(QStringLiteral("NSWindow Frame Round Trip"));
    // The trailing space makes sure the height is exactly 240 and not the start of a longer
    // number. Only the beginning is compared, since more text may follow the four frame values.
    EXPECT_TRUE(stored.startsWith(QStringLiteral("120 90 320 240 "))) << stored.toStdString();
    Window again(Rect(0, 0, 50, 50));
    // The first two windows ended with the block above, so the name is free again. Taking it is
    // enough to restore the saved frame over the 50 by 50 one.
    ASSERT_TRUE(again.setFrameAutosaveName(QStringLiteral("Round Trip")));
    EXPECT_EQ(again.frame(), frame);
}

TEST(WindowFrame, BadSavedFramesAreRefusedOrBroughtOnScreen)
{
    Window w(Rect(10, 10, 100, 100));
    const Rect before = w.frame();
    // Empty text, too few numbers, no numbers, a negative width and an enormous height: each must
    // leave the frame untouched rather than half applied.
    for (const char* bad : {"", "1 2 3", "a b c d", "0 0 -5 10", "0 0 10 999999999"}) {
        w.setFrameFromString(QString::fromLatin1(bad));
        EXPECT_EQ(w.frame(), before) << bad;
    }
    w.setFrameFromString(QStringLiteral("50000 50000 200 100 0 0 800 600"));
    const Rect f = w.frame();
    EXPECT_EQ(f.size, Size(200, 100));
    // The bound is loose on purpose of comparison: far below the saved 50000, without relying on
    // the width of the screen in use.
    EXPECT_LT(f.origin.x, 5000); // moved back where the user can reach it
}

// Windows under a window manager that draws a 25-point title bar and thin
// borders; the process learns these once any window has been shown.
class DecoratedWindowFrame : public ::testing::Test {
protected:
    // The decoration sizes are kept for the process, not per window, so `TearDown` clears them
    // again to keep later tests unaffected.
    void SetUp() override { Window::noteDecorations({2, 25, 2, 2}); }
    void TearDown() override { Window::noteDecorations({}); }
    // The usable screen area in bottom-up coordinates. Qt measures y from the top, so the lower
    // edge is subtracted from the full height: on a 1080-high screen with a 40-high bottom panel,
    // 1080 - (0 + 1040) = 40.
    static Rect available()
    {
        const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
        const int H = QGuiApplication::primaryScreen()->geometry().height();
        return Rect(float(a.x()), float(H - (a.y() + a.height())), float(a.width()), float(a.height()));
    }
    static bool onScreen(Rect f)
    {
        const Rect a = available();
        return f.minX() >= a.minX() && f.minY() >= a.minY() && f.maxX() <= a.maxX() && f.maxY() <= a.maxY();
    }
};

TEST_F(DecoratedWindowFrame, SavedFramesComeBackExactlyStartAfterStart)
{
    const Rect content(102, 82, 496, 373);
    {
        Window first(Rect(0, 0, 100, 100));
        first.setFrame(content); // not shown: the frame is the content area
        EXPECT_EQ(first.contentSize(), Size(496, 373));
        ASSERT_TRUE(first.setFrameAutosaveName(QStringLiteral("Creep")));
    }
    // The saved string is the content area, which the window system places
    // exactly whatever its decorations.
    EXPECT_TRUE(Defaults::standard()->stringForKey(QStringLiteral("NSWindow Frame Creep")).startsWith("102 82 496 373 "));
    // Restores and saves three times over, because an error here adds up: if the title bar were
    // counted once per start, the window would be 25 points off after the first and 75 after the
    // third.
    for (int start = 0; start < 3; ++start) {
        Window again(Rect(0, 0, 50, 50));
        ASSERT_TRUE(again.setFrameAutosaveName(QStringLiteral("Creep")));
        EXPECT_EQ(again.contentRectForFrameRect(again.frame()), content) << "start " << start;
        again.saveFrameUsingName(QStringLiteral("Creep"));
    }
}

TEST_F(DecoratedWindowFrame, AWindowAsTallAsTheScreenIsRestoredWithItsTitleBarOnIt)
{
    const Rect a = available();
    Window w(Rect(0, 0, 100, 100));
    // A maximised window's content area, saved on a screen whose top panel
    // has since gone, or a frame saved as the whole screen.
    for (const Rect saved : {Rect(a.minX(), a.minY() + 2, a.size.width - 4, a.size.height - 27),
                             Rect(a.minX(), a.minY(), a.size.width, a.size.height),
                             Rect(a.minX() - 40, a.minY() + 30, a.size.width + 80, a.size.height + 10)}) {
        // The first rectangle already fits in height, since 2 + (height - 27) + 25 is the full
        // height, but its left border lies 2 points off the screen. The other two are larger than
        // the usable area and have to shrink.
        w.setFrameFromString(QStringLiteral("%1 %2 %3 %4 ")
                                 .arg(saved.origin.x)
                                 .arg(saved.origin.y)
                                 .arg(saved.size.width)
                                 .arg(saved.size.height));
        // The content area leaves room for the title bar above it.
        const Rect c = w.contentRectForFrameRect(w.frame());
        // Rebuilds the outline with decorations: 2 points left, right and below, 25 above, hence 4
        // more in width and 27 in height.
        const Rect f(c.minX() - 2, c.minY() - 2, c.size.width + 4, c.size.height + 27);
        EXPECT_TRUE(onScreen(f)) << saved.size.height;
        EXPECT_EQ(f.maxY(), a.maxY()); // the title bar's top edge at the screen's top
    }
}

TEST_F(DecoratedWindowFrame, CentringAndConstrainingKeepTheWholeFrameOnTheScreen)
{
    const Rect a = available();
    // Too large both ways: 200 points too wide, and with 27 points of decoration 7 too tall, since
    // -20 + 27 = 7.
    Window w(Rect(0, 0, a.size.width + 200, a.size.height - 20));
    w.center();
    w.constrainFrameToScreen();
    auto decorated = [](const Window& win) {
        const Rect c = win.contentRectForFrameRect(win.frame());
        return Rect(c.minX() - 2, c.minY() - 2, c.size.width + 4, c.size.height + 27);
    };
    EXPECT_TRUE(onScreen(decorated(w)));
    EXPECT_EQ(decorated(w).size.width, a.size.width);
    Window small(Rect(0, 0, 300, 200));
    small.center();
    EXPECT_TRUE(onScreen(decorated(small)));
    EXPECT_NEAR(decorated(small).midX(), a.midX(), 1);
    // Shows that the decorated outline is centred, not the content. Centring the content would put
    // the outline's middle (25 - 2) / 2 = 11.5 points too high, well beyond the tolerance of 1.
    EXPECT_NEAR(decorated(small).midY(), a.midY(), 1);
    EXPECT_EQ(small.contentSize(), Size(300, 200));
}

TEST(WindowFrame, KeepingTheTopEdgeGrowsDownwards)
{
    Window w(Rect(100, 300, 200, 200));
    // Frames are measured from the bottom-left, so y must drop as the height grows: the top stays
    // at 300 + 200 = 500, and 500 - 300 gives the new y of 200.
    w.setFrameSizeKeepingTopEdge(Size(200, 300));
    EXPECT_EQ(w.frame(), Rect(100, 200, 200, 300));
}

TEST(WindowFrame, BaseAndScreenCoordinatesConvertThroughTheContentArea)
{
    Window w(Rect(100, 50, 200, 150));
    w.makeKeyAndOrderFront();
    ASSERT_TRUE(qmtest::waitUntil([&] { return w.isVisible(); }));
    const Rect content = w.contentRectForFrameRect(w.frame());
    // Base space starts at the content area's corner, so converting to the screen just adds that
    // corner; the frame's own corner would be wrong wherever there are borders.
    EXPECT_EQ(w.convertBaseToScreen(Point(0, 0)), content.origin);
    EXPECT_EQ(w.convertBaseToScreen(Point(10, 20)), Point(content.origin.x + 10, content.origin.y + 20));
    EXPECT_EQ(w.convertScreenToBase(w.convertBaseToScreen(Point(7, 9))), Point(7, 9));
}

TEST(WindowFrame, ContentBuiltBeforeShowingKeepsItsLayoutWhenShown)
{
    Window w(Rect(100, 100, 400, 300), TitledWindowMask | ResizableWindowMask);
    auto* root = new View(Rect(0, 0, 400, 300));
    w.setContentView(root);
    EXPECT_EQ(root->frame(), Rect(0, 0, 400, 300));

    auto* pinned = new View(Rect(350, 10, 40, 20));
    // A flexible left and top margin keeps the view at a fixed distance from the right and bottom
    // edges. Along with the stretching view below, it would reveal a passing change of the root's
    // size during showing.
    pinned->setAutoresizingMask(ViewMinXMargin | ViewMaxYMargin);
    root->addSubview(pinned);
    auto* stretching = new View(Rect(10, 40, 380, 250));
    stretching->setAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
    root->addSubview(stretching);
    // Base space is the content area from its bottom-left corner.
    EXPECT_EQ(pinned->convertPoint(Point(360, 15), nullptr), Point(10, 5));

    w.makeKeyAndOrderFront();
    ASSERT_TRUE(qmtest::waitUntil([&] { return w.isVisible(); }));
    // Lets queued resize and layout events run first, so a late change of size is caught by the
    // checks below.
    QApplication::processEvents();
    EXPECT_EQ(root->frame(), Rect(0, 0, 400, 300));
    EXPECT_EQ(pinned->frame(), Rect(350, 10, 40, 20));
    EXPECT_EQ(stretching->frame(), Rect(10, 40, 380, 250));
    EXPECT_EQ(pinned->convertPoint(Point(360, 15), nullptr), Point(10, 5));
}

TEST(WindowFrame, ResizingAHiddenWindowResizesItsContentAtOnce)
{
    Window w(Rect(0, 0, 200, 100), TitledWindowMask | ResizableWindowMask);
    auto* root = new View(Rect(0, 0, 200, 100));
    w.setContentView(root);
    auto* pinned = new View(Rect(150, 10, 40, 20));
    pinned->setAutoresizingMask(ViewMinXMargin | ViewMaxYMargin);
    root->addSubview(pinned);
    w.setContentSize(Size(300, 150));
    EXPECT_EQ(root->frame(), Rect(0, 0, 300, 150));
    // The gap on the right was 200 - 190 = 10, so x becomes 300 - 10 - 40 = 250. No events are
    // processed after the resize, so the layout must happen within `setContentSize`.
    EXPECT_EQ(pinned->frame(), Rect(250, 10, 40, 20));
}

TEST(WindowResponders, ADeletedResponderWidgetLeavesTheWindowFirstResponder)
{
    // A widget that is a responder without being a `View`. With two base classes the `Responder`
    // part has its own address, so the comparison below converts the pointer explicitly.
    struct Panel : QWidget, Responder {
        bool acceptsFirstResponder() override { return true; }
    };
    Window w(Rect(0, 0, 100, 100));
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* panel = new Panel;
    layout->addWidget(panel);
    w.setContentWidget(content);
    w.makeKeyAndOrderFront();
    ASSERT_TRUE(w.makeFirstResponder(panel));
    EXPECT_EQ(w.firstResponder(), static_cast<Responder*>(panel));
    // Deleted directly, without telling the window first, so the window must drop its pointer as
    // part of the deletion. Qt also takes the widget out of its parent, so it is not deleted
    // twice.
    delete panel;
    EXPECT_EQ(w.firstResponder(), &w);
    w.sendEvent(Event::keyEventForQtKey(KeyDown, Qt::Key_X, 0, QStringLiteral("x"), &w)); // must not crash
}
