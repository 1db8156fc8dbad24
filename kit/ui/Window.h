// A top-level window: a Qt top-level widget with the platform's window
// semantics: a content view (a view tree on a ViewHost) or content widget,
// key and main status with notifications, the first responder, event dispatch
// with an event queue for modal tracking loops, cursor rectangles, frame
// autosave, a delegate, a window controller and the undo manager slot.
#pragma once

#include "kit/graphics/Geometry.h"
#include "kit/ui/Event.h"
#include "kit/ui/Responder.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

class QWidget;

namespace kit {

class View;
class ViewHost;
class WindowController;
class UndoManager;

// Notification names, posted with the window as the sender.
inline constexpr char WindowDidBecomeKeyNotification[] = "NSWindowDidBecomeKeyNotification";
inline constexpr char WindowDidResignKeyNotification[] = "NSWindowDidResignKeyNotification";
inline constexpr char WindowDidBecomeMainNotification[] = "NSWindowDidBecomeMainNotification";
inline constexpr char WindowDidResignMainNotification[] = "NSWindowDidResignMainNotification";
inline constexpr char WindowWillCloseNotification[] = "NSWindowWillCloseNotification";
inline constexpr char WindowDidResizeNotification[] = "NSWindowDidResizeNotification";
inline constexpr char WindowDidMoveNotification[] = "NSWindowDidMoveNotification";
// The settings key prefix of saved frames: "NSWindow Frame <name>".
inline constexpr char WindowFrameDefaultsKeyPrefix[] = "NSWindow Frame ";

// Style masks.
enum WindowStyleMask : unsigned {
    BorderlessWindowMask = 0,
    TitledWindowMask = 1,
    ClosableWindowMask = 2,
    MiniaturizableWindowMask = 4,
    ResizableWindowMask = 8,
    UtilityWindowMask = 16,
    DocModalWindowMask = 64,
};

// Deadlines for nextEventMatchingMask, in Event::now() seconds.
constexpr double DistantFuture = std::numeric_limits<double>::infinity();
constexpr double DistantPast = -std::numeric_limits<double>::infinity();

class Window;

// The delegate's optional say in what the window does.
class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    virtual bool windowShouldClose(Window* window) { return true; }
    virtual void windowWillClose(Window* window) {}
    virtual UndoManager* windowWillReturnUndoManager(Window* window) { return nullptr; }
    virtual void windowDidResize(Window* window) {}
    virtual void windowDidBecomeKey(Window* window) {}
    virtual void windowDidResignKey(Window* window) {}
    virtual void windowDidBecomeMain(Window* window) {}
    virtual void windowDidResignMain(Window* window) {}
};

class Window : public QObject, public Responder {
    Q_OBJECT
public:
    // A new top-level window whose content area is `contentRect` in screen
    // coordinates (y up from the bottom of the primary screen).
    explicit Window(Rect contentRect = Rect{{0, 0}, {400, 300}},
                    unsigned styleMask = TitledWindowMask | ClosableWindowMask
                                         | MiniaturizableWindowMask | ResizableWindowMask);
    // Wraps an existing top-level widget (a dialog, a sheet); the wrapper
    // belongs to the widget and dies with it.
    explicit Window(QWidget* existingTopLevel);
    ~Window() override;

    // The window of a widget's top-level widget, or nullptr.
    static Window* forWidget(const QWidget* widget);
    // The same, making a wrapper for a top-level widget that has none.
    static Window* ensureForWidget(QWidget* widget);

    QWidget* widget() const;
    unsigned styleMask() const { return styleMask_; }

    // ---- content
    View* contentView() const;
    // Takes ownership; the view fills the content area (the old content goes).
    void setContentView(View* view);
    QWidget* contentWidget() const;
    // Takes ownership (Qt parent); the widget fills the content area.
    void setContentWidget(QWidget* widget);
    ViewHost* contentHost() const;
    // Depth first over the content: kit views (through every ViewHost) and
    // widgets tagged with setWidgetTag. A view found answers in `view`, a
    // widget in `widget`.
    View* viewWithTag(int tag) const;
    QWidget* widgetWithTag(int tag) const;
    // Both at once: the first view or widget with the tag in that order;
    // answers whether one was found.
    bool findTag(int tag, View** view, QWidget** widget) const;
    // Every ViewHost inside the window, in widget tree order.
    std::vector<ViewHost*> hosts() const;

    // ---- title and frame (screen coordinates, y up)
    QString title() const;
    void setTitle(const QString& title);
    Rect frame() const;
    void setFrame(Rect frame, bool display = true);
    void setFrameOrigin(Point origin);
    void setFrameTopLeftPoint(Point topLeft);
    // A new frame size with the top edge kept where it is.
    void setFrameSizeKeepingTopEdge(Size size);
    Size contentSize() const;
    void setContentSize(Size size);
    Rect contentRectForFrameRect(Rect frame) const;
    Rect frameRectForContentRect(Rect content) const;
    void setMinSize(Size size);
    // Centres the frame, title bar included, on the available screen.
    void center();
    // Moves and, where needed, shrinks the frame, title bar included, so
    // that all of it lies on the available screen.
    void constrainFrameToScreen();

    // The widths of the window system's decorations (title bar and borders)
    // around the content area, known once the window has been shown; none
    // before. Placing a window not yet shown reckons with the last the window
    // system reported for any window.
    struct Decorations {
        int left = 0, top = 0, right = 0, bottom = 0;
        bool isNull() const { return !left && !top && !right && !bottom; }
    };
    Decorations decorations() const;
    // Records what the window system reported, for windows not yet shown.
    static void noteDecorations(Decorations d);

    // Frame autosave in the settings under "NSWindow Frame <name>". Setting a
    // name restores a frame saved under it; moves and resizes save it. The
    // string holds the content area: it is what the window system places
    // exactly, before it has said how wide its decorations are. A restored
    // window is constrained onto the available screen.
    bool setFrameAutosaveName(const QString& name);
    QString frameAutosaveName() const { return autosaveName_; }
    void saveFrameUsingName(const QString& name) const;
    bool setFrameUsingName(const QString& name, bool force = false);
    QString stringWithSavedFrame() const;
    void setFrameFromString(const QString& string);

    Point convertBaseToScreen(Point p) const;
    Point convertScreenToBase(Point p) const;
    // The mouse position in base coordinates, now.
    Point mouseLocationOutsideOfEventStream() const;

    // ---- ordering, key and main status
    bool isVisible() const;
    void makeKeyAndOrderFront();
    void orderFront();
    void orderOut();
    void makeKeyWindow();
    void makeMainWindow();
    bool isKeyWindow() const;
    bool isMainWindow() const;
    virtual bool canBecomeKeyWindow() const { return true; }
    virtual bool canBecomeMainWindow() const { return canBecomeMain_; }
    void setCanBecomeMainWindow(bool can) { canBecomeMain_ = can; }
    void resignKeyWindow();
    void resignMainWindow();

    // ---- closing
    // Asks the delegate (windowShouldClose), then closes; answers whether it closed.
    bool performClose();
    // Closes without asking: posts "NSWindowWillCloseNotification" and hides.
    void close();
    WindowDelegate* delegate() const { return delegate_; }
    void setDelegate(WindowDelegate* delegate) { delegate_ = delegate; }

    // ---- first responder
    Responder* firstResponder() const;
    // Fails when the current first responder refuses to resign or the new one
    // refuses to become it; nullptr makes the window itself first responder.
    bool makeFirstResponder(Responder* responder);
    // Ends editing in a text field or text view of the window (commits it),
    // even when the text view would refuse to resign; the window becomes
    // first responder.
    void endEditingFor(Responder* object);
    bool acceptsFirstResponder() override { return true; }

    // ---- events
    // Dispatches like the platform: mouse presses to the view under the
    // mouse (then drags and the release to that same view), mouse-moved to it
    // when the window accepts them, keys to the first responder.
    virtual void sendEvent(const Event& e);
    // The event being dispatched, or nullptr.
    const Event* currentEvent() const { return current_ ? &*current_ : nullptr; }
    // Queues an event: a tracking loop takes it, else it is dispatched on the
    // next pass of the event loop.
    void postEvent(const Event& e, bool atStart = false);
    // The next queued event matching the mask, running the event loop until
    // one arrives or the deadline (Event::now() seconds) passes. With
    // dequeue false the event stays queued.
    std::optional<Event> nextEventMatchingMask(EventMask mask, double untilDate = DistantFuture,
                                               bool dequeue = true);
    void discardEventsMatchingMask(EventMask mask);
    // Whether a tracking loop is waiting in nextEventMatchingMask: the host
    // then queues Qt input instead of dispatching it.
    bool isTracking() const { return trackingDepth_ > 0; }
    bool acceptsMouseMovedEvents() const { return acceptsMouseMoved_; }
    void setAcceptsMouseMovedEvents(bool accepts);

    // ---- cursor rectangles
    void invalidateCursorRectsForView(View* view);
    void resetCursorRects();
    void disableCursorRects();
    void enableCursorRects();
    bool areCursorRectsEnabled() const { return cursorRectsEnabled_ > 0; }

    // ---- drawing
    void display();
    void displayIfNeeded();
    void setViewsNeedDisplay(bool flag);
    bool inLiveResize() const { return liveResize_; }
    // Starts or ends a live resize as a user's resize does (tests).
    void setLiveResizeForTesting(bool live);

    // ---- undo, sheets, controller, document
    UndoManager* undoManager() override;
    void setUndoManagerProvider(std::function<UndoManager*()> provider);
    Window* attachedSheet() const { return sheet_; }
    void setAttachedSheet(Window* sheet);
    Window* sheetParent() const { return sheetParent_; }
    WindowController* windowController() const { return controller_; }
    // The controller follows the window in the responder chain.
    void setWindowController(WindowController* controller);
    Responder* nextResponder() const override;
    // The document step of the responder chain.
    Responder* documentResponder() const;
    void setDocumentResponder(Responder* document) { document_ = document; }

    // For hosts: where a host's base space lies in the window (the offset of
    // the host's bottom-left corner in base coordinates).
    Point hostOriginInBase(const ViewHost* host) const;
    ViewHost* hostAtBasePoint(Point p) const;
    // Hosts call these with their Qt input; the window queues it while a
    // tracking loop runs.
    void hostEvent(ViewHost* host, const Event& e);
    void viewWillLeaveWindow(View* view);
    View* mouseDownView() const { return mouseDownView_; }

signals:
    void keyStatusChanged(bool key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void init(QWidget* widget, bool owns);
    // Sizes the content widget and its root view to the content area now;
    // Qt's layout would do it only when the window is shown.
    void layoutContentNow();
    void dispatch(const Event& e, ViewHost* host);
    void dispatchMouse(const Event& e, ViewHost* host);
    void updateTrackingAndCursor(const Event& e, ViewHost* host);
    void setKey(bool key);
    void setMain(bool main);
    void post(const char* name) const;
    void autosaveFrame();
    // A window shown with its decorations guessed is put wholly on the
    // screen once the window system tells them.
    void keepOnScreenOnceFramed();
    // Places the content area (screen coordinates, y up).
    void setContentRectOnScreen(Rect content);
    // The decorations to reckon with when placing: the known ones, else a
    // title bar of the style's height.
    Decorations decorationsForPlacement() const;
    void widgetFocusChanged(QWidget* now);
    void scheduleQueuedDispatch();
    void setFirstResponderPointer(Responder* r);
    void dispatchQueued();

    QPointer<QWidget> widget_;
    bool ownsWidget_ = false;
    unsigned styleMask_ = 0;
    ViewHost* contentHost_ = nullptr;
    QPointer<QWidget> contentWidget_;
    Responder* firstResponder_ = nullptr;
    // Set when the first responder is a QObject (a responder widget), whose
    // deletion must not leave a dangling first responder.
    QPointer<QObject> firstResponderObject_;
    bool firstResponderIsObject_ = false;
    WindowDelegate* delegate_ = nullptr;
    WindowController* controller_ = nullptr;
    Responder* document_ = nullptr;
    Window* sheet_ = nullptr;
    Window* sheetParent_ = nullptr;
    std::function<UndoManager*()> undoProvider_;
    std::optional<Event> current_;
    std::deque<std::pair<Event, QPointer<ViewHost>>> queue_;
    bool queuedDispatchScheduled_ = false;
    int trackingDepth_ = 0;
    View* mouseDownView_ = nullptr;
    ViewHost* mouseDownHost_ = nullptr;
    View* mouseOverView_ = nullptr;
    bool acceptsMouseMoved_ = false;
    int cursorRectsEnabled_ = 1;
    bool cursorRectsValid_ = false;
    bool liveResize_ = false;
    bool canBecomeMain_ = true;
    bool closing_ = false;
    bool restoringFrame_ = false;
    // Shown with decorations guessed: kept on the screen once they are known.
    bool onScreenWhenFramed_ = false;
    Decorations decorations_;
    bool settingFocus_ = false;
    bool isKey_ = false;
    bool isMain_ = false;
    QString autosaveName_;
    ModifierFlags lastFlags_ = 0;
    struct Private;
    std::unique_ptr<Private> d_;
};

// Tags on Qt widgets, so tag lookups find widgets as well as views.
inline constexpr char WidgetTagProperty[] = "kitTag";
void setWidgetTag(QWidget* widget, int tag);
// The widget's tag, or -1 when it has none.
int widgetTag(const QWidget* widget);

} // namespace kit
