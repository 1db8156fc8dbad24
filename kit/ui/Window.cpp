/*
 * Runs one top-level widget as a responder window: it places the frame, tracks key and main
 * status, holds the first responder and routes events. Events from the hosts enter at hostEvent
 * and either go through dispatch to a view or responder, or wait in queue_ while a tracking loop
 * in nextEventMatchingMask picks out what it wants. Qt keeps the geometry with y down, and it is
 * converted to y up against the primary screen's height when asked for. Plain pointers to views
 * are held here, so viewWillLeaveWindow has to run before a view is detached or deleted.
 */
#include "kit/ui/Window.h"

#include "kit/foundation/Defaults.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/Application.h"
#include "kit/ui/Cursor.h"
#include "kit/ui/TextView.h"
#include "kit/ui/View.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/WindowController.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace kit {

namespace {

// Keyed by top-level widget. init adds the entry, and the destructor or the widget's destroyed
// signal removes it, so a new widget at a reused address does not find an old window.
QHash<const QWidget*, Window*>& windowMap()
{
    static QHash<const QWidget*, Window*> map;
    return map;
}

// Names claimed by live windows. setFrameAutosaveName refuses a name found here, which keeps two
// windows from overwriting each other's saved frame.
QSet<QString>& autosaveNamesInUse()
{
    static QSet<QString> names;
    return names;
}

// The height of the primary screen: screen coordinates are y up from its
// bottom edge.
int screenHeight()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}

// How long after the last resize from the window system a live resize ends.
constexpr int kLiveResizeSettleMs = 300;
// How often, and how many times, a window just shown asks for its decorations.
constexpr int kFramedRetryMs = 100;
// At 100 ms apart this gives up after about two seconds, or sooner, as move and activation events
// use up tries too.
constexpr int kFramedRetries = 20;
// Caps for frames read from the settings.
constexpr int kMaxFrameExtent = 100000;

// Visits a view before its subviews, so a later sibling is seen after an earlier one. The child
// list is copied, so fn may add or remove subviews, but it must not delete one that is still to be
// visited.
void forEachView(View* v, const std::function<void(View*)>& fn)
{
    if (!v)
        return;
    fn(v);
    for (View* child : std::vector<View*>(v->subviews()))
        forEachView(child, fn);
}

} // namespace

struct Window::Private {
    // The innermost event loop that nextEventMatchingMask waits in, living on that call's stack;
    // null when nothing waits. Queuing an event quits it so that the queue is searched again.
    QEventLoop* waitLoop = nullptr;
    QTimer liveResizeTimer;
    // Asks again for the window system's decorations of a window just shown
    // until they are known (a window manager frames a window a moment after
    // its first move), a few times at most.
    QTimer framedTimer;
    // Undecorated answers since the window was last shown; orderFront sets it back to zero.
    int framedTries = 0;
    // The cursor area the mouse is in: the view and the area's index.
    View* cursorView = nullptr;
    // Goes with cursorView: null and -1 together mean that the mouse is over no known cursor area.
    int cursorIndex = -1;
    QMetaObject::Connection focusConnection;
};

// ---- construction

Window::Window(Rect contentRect, unsigned styleMask) : styleMask_(styleMask)
{
    Qt::WindowFlags flags = Qt::Window;
    if (styleMask == BorderlessWindowMask) {
        flags |= Qt::FramelessWindowHint;
    } else {
        // CustomizeWindowHint turns off Qt's default buttons, so just those the mask asks for are
        // added.
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (styleMask & ClosableWindowMask)
            flags |= Qt::WindowCloseButtonHint;
        if (styleMask & MiniaturizableWindowMask)
            flags |= Qt::WindowMinimizeButtonHint;
        if (styleMask & ResizableWindowMask)
            flags |= Qt::WindowMaximizeButtonHint;
        if (styleMask & UtilityWindowMask)
            flags |= Qt::Tool;
    }
    auto* w = new QWidget(nullptr, flags);
    init(w, true);
    const int H = screenHeight();
    // Qt measures the top edge downwards: on a screen 1000 high, a content rectangle at y 200 with
    // height 300 goes to 1000 - 200 - 300 = 500.
    w->setGeometry(int(std::lround(contentRect.origin.x)),
                   int(std::lround(H - contentRect.origin.y - contentRect.size.height)),
                   int(std::lround(contentRect.size.width)), int(std::lround(contentRect.size.height)));
    if (!(styleMask & ResizableWindowMask) && styleMask != BorderlessWindowMask)
        w->setFixedSize(w->size());
}

// Adopts a top-level widget made elsewhere. The window becomes its QObject child, so it is deleted
// with the widget and does not delete the widget in turn.
Window::Window(QWidget* existingTopLevel) : QObject(existingTopLevel)
{
    styleMask_ = TitledWindowMask | ClosableWindowMask;
    init(existingTopLevel, false);
}

// Shared by both constructors. The map entry and the event filter are in place before
// Application::windowCreated runs, so code called from there can already look the window up by its
// widget.
void Window::init(QWidget* widget, bool owns)
{
    d_ = std::make_unique<Private>();
    widget_ = widget;
    ownsWidget_ = owns;
    windowMap().insert(widget, this);
    widget->installEventFilter(this);
    // The address is captured by value, because the entry must be found by it even when the member
    // no longer gives the widget.
    connect(widget, &QObject::destroyed, this, [this, widget] {
        windowMap().remove(widget);
        contentHost_ = nullptr;
    });
    d_->liveResizeTimer.setSingleShot(true);
    d_->liveResizeTimer.setInterval(kLiveResizeSettleMs);
    // The method named for testing also ends real live resizes, once no resize from the window
    // system has come for 300 ms.
    connect(&d_->liveResizeTimer, &QTimer::timeout, this, [this] { setLiveResizeForTesting(false); });
    d_->framedTimer.setInterval(kFramedRetryMs);
    connect(&d_->framedTimer, &QTimer::timeout, this, [this] { keepOnScreenOnceFramed(); });
    if (qApp) {
        d_->focusConnection = connect(qApp, &QApplication::focusChanged, this,
                                      [this](QWidget*, QWidget* now) {
                                          // Only focus landing inside this top-level widget
                                          // counts. Focus going to nothing or to another window
                                          // leaves the first responder as it is.
                                          if (now && widget_ && now->window() == widget_)
                                              widgetFocusChanged(now);
                                      });
    }
    Application::shared().windowCreated(this);
}

// Undoes the links through which other objects point at this window: application, autosave names,
// controller and sheets. The key and main pointers are cleared directly, because resignKeyWindow
// would notify the delegate about a window already being destroyed. The filter comes off before
// the widget is deleted, so the widget's last events do not reach a window half gone.
Window::~Window()
{
    Application& app = Application::shared();
    if (app.keyWindow() == this)
        app.setKeyWindow(nullptr);
    if (app.mainWindow() == this)
        app.setMainWindow(nullptr);
    app.windowDestroyed(this);
    if (!autosaveName_.isEmpty())
        autosaveNamesInUse().remove(autosaveName_);
    if (controller_ && controller_->window() == this)
        controller_->setWindow(nullptr);
    if (sheetParent_ && sheetParent_->sheet_ == this)
        sheetParent_->sheet_ = nullptr;
    if (sheet_ && sheet_->sheetParent_ == this)
        sheet_->sheetParent_ = nullptr;
    if (widget_) {
        widget_->removeEventFilter(this);
        windowMap().remove(widget_);
        if (ownsWidget_)
            delete widget_.data();
    }
}

// Accepts a widget at any depth and looks up its top-level widget; null means that no window has
// been made for it.
Window* Window::forWidget(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    return windowMap().value(widget->window(), nullptr);
}

// A window made here is a child of the top-level widget, which frees it, so the caller does not
// own the result.
Window* Window::ensureForWidget(QWidget* widget)
{
    if (!widget)
        return nullptr;
    if (Window* w = forWidget(widget))
        return w;
    return new Window(widget->window());
}

QWidget* Window::widget() const
{
    return widget_;
}

// ---- content

View* Window::contentView() const
{
    return contentHost_ ? contentHost_->rootView() : nullptr;
}

void Window::setContentView(View* view)
{
    if (!widget_)
        return;
    // A content widget that is no host is replaced, and so deleted, by setContentWidget. An
    // existing host is reused and only its root changes.
    if (!contentHost_) {
        auto* host = new ViewHost(widget_);
        setContentWidget(host);
        contentHost_ = host;
    }
    contentHost_->setRootView(view);
}

QWidget* Window::contentWidget() const
{
    return contentWidget_;
}

// Takes ownership and deletes the previous content. If that was a host, its destructor reports its
// root to this window, so no pointer to the old views stays behind. Null just empties the window.
void Window::setContentWidget(QWidget* content)
{
    if (!widget_ || content == contentWidget_)
        return;
    auto* layout = qobject_cast<QVBoxLayout*>(widget_->layout());
    if (!layout) {
        layout = new QVBoxLayout(widget_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    if (contentWidget_) {
        layout->removeWidget(contentWidget_);
        delete contentWidget_.data();
    }
    contentHost_ = qobject_cast<ViewHost*>(content);
    contentWidget_ = content;
    if (content) {
        // Reparenting hides a widget in Qt, so it has to be shown again explicitly.
        content->setParent(widget_);
        layout->addWidget(content);
        content->show();
        layoutContentNow();
    }
    cursorRectsValid_ = false;
}

void Window::layoutContentNow()
{
    if (!widget_ || !contentWidget_ || widget_->isVisible())
        return;
    // A hidden widget gets no resize events, so the host is told directly.
    contentWidget_->setGeometry(widget_->contentsRect());
    // Works from the geometry set just above, so a root that follows the host has its size before
    // the window is first shown.
    if (contentHost_ && contentHost_ == contentWidget_)
        contentHost_->layoutRoot();
}

ViewHost* Window::contentHost() const
{
    return contentHost_;
}

std::vector<ViewHost*> Window::hosts() const
{
    std::vector<ViewHost*> out;
    if (!widget_)
        return out;
    if (auto* h = qobject_cast<ViewHost*>(widget_.data()))
        out.push_back(h);
    // findChildren also reaches into dialogs that are children of this widget but are windows of
    // their own, so each host's top-level widget is checked.
    for (ViewHost* h : widget_->findChildren<ViewHost*>())
        if (h->window() == widget_)
            out.push_back(h);
    return out;
}

namespace {

// Depth-first search that stops at the first match and fills either view or widget, not both. At
// each widget its own tag is tried first, then the view tree if it is a host, then its child
// widgets, leaving out child windows.
bool findTagIn(QWidget* w, int tag, View** view, QWidget** widget)
{
    if (widgetTag(w) == tag) {
        *widget = w;
        return true;
    }
    if (auto* host = qobject_cast<ViewHost*>(w)) {
        if (host->rootView())
            if (View* v = host->rootView()->viewWithTag(tag)) {
                *view = v;
                return true;
            }
    }
    for (QObject* child : w->children()) {
        auto* cw = qobject_cast<QWidget*>(child);
        if (cw && !cw->isWindow() && findTagIn(cw, tag, view, widget))
            return true;
    }
    return false;
}

} // namespace

bool Window::findTag(int tag, View** view, QWidget** widget) const
{
    View* v = nullptr;
    QWidget* w = nullptr;
    const bool found = widget_ && findTagIn(widget_, tag, &v, &w);
    if (view)
        *view = v;
    if (widget)
        *widget = w;
    return found;
}

View* Window::viewWithTag(int tag) const
{
    // Widgets may carry the same tag as a view; the view search looks past them.
    View* found = nullptr;
    for (ViewHost* h : hosts())
        if (h->rootView() && (found = h->rootView()->viewWithTag(tag)))
            return found;
    return nullptr;
}

QWidget* Window::widgetWithTag(int tag) const
{
    if (!widget_)
        return nullptr;
    if (widgetTag(widget_) == tag)
        return widget_;
    for (QWidget* w : widget_->findChildren<QWidget*>())
        if (widgetTag(w) == tag && w->window() == widget_)
            return w;
    return nullptr;
}

void setWidgetTag(QWidget* widget, int tag)
{
    if (widget)
        widget->setProperty(WidgetTagProperty, tag);
}

// A widget without the property answers -1, since an invalid QVariant does not convert. A search
// for -1 would stop at the first untagged widget, so -1 is no usable tag.
int widgetTag(const QWidget* widget)
{
    if (!widget)
        return -1;
    bool ok = false;
    const int tag = widget->property(WidgetTagProperty).toInt(&ok);
    return ok ? tag : -1;
}

// ---- title and frame

QString Window::title() const
{
    return widget_ ? widget_->windowTitle() : QString();
}

void Window::setTitle(const QString& title)
{
    if (widget_)
        widget_->setWindowTitle(title);
}

// Grows the content geometry by the decorations and flips y. On a screen 1000 high, content at
// (100, 200) sized 400 by 300 with a title bar of 30 has its outer top at 170 and is 330 high, so
// the answer is y 500 and height 330.
Rect Window::frame() const
{
    if (!widget_)
        return ZeroRect;
    const Decorations d = decorations();
    const QRect g = widget_->geometry().adjusted(-d.left, -d.top, d.right, d.bottom);
    const int H = screenHeight();
    return Rect(float(g.x()), float(H - (g.y() + g.height())), float(g.width()), float(g.height()));
}

// One value shared by all windows: the latest decorations seen, used as a guess for a window that
// has none of its own yet.
static Window::Decorations& lastReportedDecorations()
{
    static Window::Decorations reported;
    return reported;
}

void Window::noteDecorations(Decorations d)
{
    lastReportedDecorations() = d;
}

// While the window is visible the answer is measured as the gap between outer and inner geometry,
// and it may be empty until the window manager has framed it. Only a non-empty measurement is
// remembered, so an early empty one does not wipe out a known value.
Window::Decorations Window::decorations() const
{
    if (widget_ && widget_->isVisible()) {
        const QRect outer = widget_->frameGeometry();
        const QRect inner = widget_->geometry();
        Decorations d{inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                      outer.bottom() - inner.bottom()};
        if (!d.isNull()) {
            auto* self = const_cast<Window*>(this);
            self->decorations_ = d;
            noteDecorations(d);
        }
        return d;
    }
    // A window not yet shown has none: its frame is its content area.
    return decorations_;
}

// Goes from knowledge to guess: this window's own decorations, then those last seen on any window,
// then just the style's title bar height. Without a guess, a window centered before it is shown
// would sit too high by half its title bar.
Window::Decorations Window::decorationsForPlacement() const
{
    Decorations d = decorations();
    if (d.isNull())
        d = lastReportedDecorations();
    if (d.isNull() && styleMask_ != BorderlessWindowMask && widget_ && widget_->style())
        d.top = widget_->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, widget_);
    return d;
}

// The origin is the bottom-left corner, so it moves by the bottom border while the title bar only
// shortens the height: a frame at y 0 and 330 high with a top of 30 holds content at y 0 and 300
// high.
Rect Window::contentRectForFrameRect(Rect frame) const
{
    const Decorations d = decorations();
    return Rect(frame.origin.x + float(d.left), frame.origin.y + float(d.bottom),
                frame.size.width - float(d.left + d.right), frame.size.height - float(d.top + d.bottom));
}

Rect Window::frameRectForContentRect(Rect content) const
{
    const Decorations d = decorations();
    return Rect(content.origin.x - float(d.left), content.origin.y - float(d.bottom),
                content.size.width + float(d.left + d.right), content.size.height + float(d.top + d.bottom));
}

void Window::setFrame(Rect frame, bool display)
{
    if (!widget_)
        return;
    setContentRectOnScreen(contentRectForFrameRect(frame.standardized()));
    if (display && widget_->isVisible())
        this->display();
    // A hidden widget gets no move or resize event at once, so the frame is saved here as well as
    // in the event filter.
    autosaveFrame();
}

void Window::setContentRectOnScreen(Rect content)
{
    const int H = screenHeight();
    // At least one pixel each way, so an empty rectangle does not ask Qt for a window without
    // size.
    const int w = std::max(1, int(std::lround(content.size.width)));
    const int h = std::max(1, int(std::lround(content.size.height)));
    const int x = int(std::lround(content.origin.x));
    const int y = int(std::lround(H - content.origin.y - content.size.height));
    // A fixed-size widget would hold setGeometry to its old size, so the fixed size is changed
    // first. An adopted widget keeps its own size limits.
    if (!(styleMask_ & ResizableWindowMask) && styleMask_ != BorderlessWindowMask && ownsWidget_)
        widget_->setFixedSize(w, h);
    widget_->setGeometry(x, y, w, h);
    layoutContentNow();
}

void Window::setFrameOrigin(Point origin)
{
    Rect f = frame();
    f.origin = origin;
    setFrame(f, false);
}

void Window::setFrameTopLeftPoint(Point topLeft)
{
    Rect f = frame();
    // Takes the height off the top edge: a top of 800 and a height of 300 give an origin at 500.
    f.origin = Point(topLeft.x, topLeft.y - f.size.height);
    setFrame(f, false);
}

void Window::setFrameSizeKeepingTopEdge(Size size)
{
    Rect f = frame();
    // Shrinking from 300 to 200 moves an origin at 500 up to 600, so the top edge stays at 800.
    f.origin.y += f.size.height - size.height;
    f.size = size;
    setFrame(f, true);
}

Size Window::contentSize() const
{
    return widget_ ? Size(float(widget_->width()), float(widget_->height())) : ZeroSize;
}

void Window::setContentSize(Size size)
{
    if (!widget_)
        return;
    const int w = std::max(1, int(std::lround(size.width)));
    const int h = std::max(1, int(std::lround(size.height)));
    if (!(styleMask_ & ResizableWindowMask) && styleMask_ != BorderlessWindowMask && ownsWidget_)
        widget_->setFixedSize(w, h);
    // resize keeps Qt's top-left corner, so the top edge stays and the bottom edge moves; in y-up
    // terms the origin changes.
    widget_->resize(w, h);
    layoutContentNow();
}

void Window::setMinSize(Size size)
{
    if (widget_)
        widget_->setMinimumSize(int(std::ceil(size.width)), int(std::ceil(size.height)));
}

namespace {

// The available area of the primary screen, y up.
std::optional<Rect> availableScreenRect()
{
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s)
        return std::nullopt;
    const QRect a = s->availableGeometry();
    const int H = screenHeight();
    return Rect(float(a.x()), float(H - (a.y() + a.height())), float(a.width()), float(a.height()));
}

} // namespace

void Window::center()
{
    if (!widget_)
        return;
    const std::optional<Rect> avail = availableScreenRect();
    if (!avail)
        return;
    const Decorations d = decorationsForPlacement();
    const Rect content = Rect(float(widget_->x()), 0, float(widget_->width()), float(widget_->height()));
    const float fw = content.size.width + float(d.left + d.right);
    const float fh = content.size.height + float(d.top + d.bottom);
    // The outer frame is centered, not the content, and floor puts it on whole pixels: an area
    // from 0 to 1000 and a frame 401 wide give 500 - 200.5 = 299.5, so 299.
    const float fx = std::floor(avail->midX() - fw / 2);
    const float fy = std::floor(avail->midY() - fh / 2);
    setContentRectOnScreen(Rect(fx + float(d.left), fy + float(d.bottom), content.size.width, content.size.height));
    autosaveFrame();
}

void Window::constrainFrameToScreen()
{
    if (!widget_)
        return;
    const std::optional<Rect> avail = availableScreenRect();
    if (!avail)
        return;
    const Decorations d = decorationsForPlacement();
    const int H = screenHeight();
    const QRect g = widget_->geometry();
    Rect f(float(g.x() - d.left), float(H - (g.y() + g.height()) - d.bottom), float(g.width() + d.left + d.right),
           float(g.height() + d.top + d.bottom));
    // The size is cut down first, since std::clamp needs a lower bound that does not exceed the
    // upper. An area from 0 to 1000 and a frame 1200 wide would give the range 0 to -200; cut to
    // 1000, the range is 0 to 0.
    f.size.width = std::min(f.size.width, avail->size.width);
    f.size.height = std::min(f.size.height, avail->size.height);
    f.origin.x = std::clamp(f.origin.x, avail->minX(), avail->maxX() - f.size.width);
    f.origin.y = std::clamp(f.origin.y, avail->minY(), avail->maxY() - f.size.height);
    const Rect content(f.origin.x + float(d.left), f.origin.y + float(d.bottom),
                       f.size.width - float(d.left + d.right), f.size.height - float(d.top + d.bottom));
    // Compared first, so that a window already in place is neither moved nor saved again.
    if (content != Rect(float(g.x()), float(H - (g.y() + g.height())), float(g.width()), float(g.height()))) {
        setContentRectOnScreen(content);
        autosaveFrame();
    }
}

// ---- frame autosave

QString Window::stringWithSavedFrame() const
{
    // The content rectangle is stored rather than the outer frame, so the string can be applied
    // before the decorations are known. The screen area follows as four more numbers, which
    // setFrameFromString does not use.
    const Rect f = contentRectForFrameRect(frame());
    QRect screen(0, 0, 0, 0);
    if (const std::optional<Rect> a = availableScreenRect())
        screen = QRect(int(a->origin.x), int(a->origin.y), int(a->size.width), int(a->size.height));
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 ")
        .arg(int(std::lround(f.origin.x)))
        .arg(int(std::lround(f.origin.y)))
        .arg(int(std::lround(f.size.width)))
        .arg(int(std::lround(f.size.height)))
        .arg(screen.x())
        .arg(screen.y())
        .arg(screen.width())
        .arg(screen.height());
}

void Window::setFrameFromString(const QString& string)
{
    // The first four numbers are used and anything after them is ignored. A part that is not a
    // whole number, such as 12.5, rejects the string before anything is changed.
    const QStringList parts = string.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 4)
        return;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts.at(i).toInt(&ok);
        if (!ok)
            return;
    }
    // A stored frame is outside input: refuse absurd sizes; what is taken is
    // kept wholly on the present screen, title bar included.
    if (v[2] <= 0 || v[3] <= 0 || v[2] > kMaxFrameExtent || v[3] > kMaxFrameExtent
        || std::abs(v[0]) > kMaxFrameExtent || std::abs(v[1]) > kMaxFrameExtent)
        return;
    // Keeps autosaveFrame quiet while the frame is being set, so that the steps in between do not
    // overwrite the stored frame.
    restoringFrame_ = true;
    setContentRectOnScreen(Rect{float(v[0]), float(v[1]), float(v[2]), float(v[3])});
    constrainFrameToScreen();
    if (widget_->isVisible())
        display();
    restoringFrame_ = false;
}

void Window::saveFrameUsingName(const QString& name) const
{
    if (name.isEmpty())
        return;
    Defaults::standard()->setObject(stringWithSavedFrame(), QString::fromLatin1(WindowFrameDefaultsKeyPrefix) + name);
}

bool Window::setFrameUsingName(const QString& name, bool force)
{
    if (name.isEmpty())
        return false;
    const QString saved = Defaults::standard()->stringForKey(QString::fromLatin1(WindowFrameDefaultsKeyPrefix) + name);
    // False tells setFrameAutosaveName that nothing is stored under the name, and it then stores
    // the present frame.
    if (saved.isEmpty())
        return false;
    const Rect before = frame();
    setFrameFromString(saved);
    return force || frame() != before || !saved.isEmpty();
}

// Claims the name for this window and gives up its former one. A frame saved under the new name is
// applied at once; if there is none, the present frame becomes the first saved. An empty name just
// ends autosaving.
bool Window::setFrameAutosaveName(const QString& name)
{
    if (name == autosaveName_)
        return true;
    if (!name.isEmpty() && autosaveNamesInUse().contains(name))
        return false; // another window saves under that name
    if (!autosaveName_.isEmpty())
        autosaveNamesInUse().remove(autosaveName_);
    autosaveName_ = name;
    if (name.isEmpty())
        return true;
    autosaveNamesInUse().insert(name);
    if (!setFrameUsingName(name))
        saveFrameUsingName(name);
    return true;
}

void Window::autosaveFrame()
{
    if (!autosaveName_.isEmpty() && !restoringFrame_)
        saveFrameUsingName(autosaveName_);
}

Point Window::convertBaseToScreen(Point p) const
{
    if (!widget_)
        return p;
    // The widget's bottom-left corner is the base origin. If it lies at global (100, 400) on a
    // screen 1000 high, it is at (100, 600) with y up, and base point (10, 20) becomes (110, 620).
    const QPoint global = widget_->mapToGlobal(QPoint(0, widget_->height()));
    return Point(p.x + float(global.x()), p.y + float(screenHeight() - global.y()));
}

Point Window::convertScreenToBase(Point p) const
{
    if (!widget_)
        return p;
    const QPoint global = widget_->mapToGlobal(QPoint(0, widget_->height()));
    return Point(p.x - float(global.x()), p.y - float(screenHeight() - global.y()));
}

Point Window::mouseLocationOutsideOfEventStream() const
{
    if (!widget_)
        return ZeroPoint;
    // Asks where the pointer is now instead of taking it from an event, so the answer may be newer
    // than the current event and may lie outside the window, with negative values.
    const QPoint local = widget_->mapFromGlobal(QCursor::pos());
    return Point(float(local.x()), float(widget_->height() - local.y()));
}

// ---- ordering, key and main

bool Window::isVisible() const
{
    return widget_ && widget_->isVisible();
}

void Window::orderFront()
{
    if (!widget_)
        return;
    // A window opens wholly on the screen's available area, wherever it was
    // put or remembered.
    if (!widget_->isVisible() && styleMask_ != BorderlessWindowMask) {
        constrainFrameToScreen();
        // The window system's frame may be other than guessed: once it is
        // known (the window manager has framed the window) the window is
        // kept on the screen with it.
        onScreenWhenFramed_ = true;
        // Each showing gets a full set of tries; the move and activation events that follow lead
        // to keepOnScreenOnceFramed.
        d_->framedTries = 0;
    }
    widget_->show();
    widget_->raise();
}

// Showing comes first because makeKeyWindow asks the window system to activate the widget only if
// it is visible.
void Window::makeKeyAndOrderFront()
{
    orderFront();
    makeKeyWindow();
    makeMainWindow();
}

void Window::orderOut()
{
    if (!widget_)
        return;
    // Hidden first, so that handlers of the resign notices below already see the window as not
    // visible.
    widget_->hide();
    Application& app = Application::shared();
    // Remembered now, since resigning clears isKey_ and the choice of a new key window below
    // depends on it.
    const bool wasKey = isKey_;
    if (isKey_)
        resignKeyWindow();
    if (isMain_)
        resignMainWindow();
    // Pass key and main status on to another visible window.
    Window* next = nullptr;
    const auto all = app.windows();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (*it != this && (*it)->isVisible() && (*it)->canBecomeMainWindow() && !(*it)->sheetParent()) {
            next = *it;
            break;
        }
    if (next) {
        // Status that a handler has given to some window in the meantime is left alone. When a
        // sheet goes away, its visible parent becomes key in preference to the window found by the
        // search.
        if (!app.mainWindow())
            next->makeMainWindow();
        if (wasKey && !app.keyWindow())
            (sheetParent_ && sheetParent_->isVisible() ? sheetParent_ : next)->makeKeyWindow();
    }
}

void Window::post(const char* name) const
{
    NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(name), static_cast<const Window*>(this));
}

// Returns when nothing changes, so each change is announced once: first the notification, then the
// delegate, then the signal. The application's own key pointer is left to the caller.
void Window::setKey(bool key)
{
    if (isKey_ == key)
        return;
    isKey_ = key;
    post(key ? WindowDidBecomeKeyNotification : WindowDidResignKeyNotification);
    if (delegate_)
        key ? delegate_->windowDidBecomeKey(this) : delegate_->windowDidResignKey(this);
    emit keyStatusChanged(key);
}

void Window::setMain(bool main)
{
    if (isMain_ == main)
        return;
    isMain_ = main;
    post(main ? WindowDidBecomeMainNotification : WindowDidResignMainNotification);
    if (delegate_)
        main ? delegate_->windowDidBecomeMain(this) : delegate_->windowDidResignMain(this);
}

// The old key window resigns before this one is recorded, and the application is told before
// setKey announces the change, so observers find the two in agreement. Activating the widget
// brings back a WindowActivate event, which finds isKey_ already set and does not come here again.
void Window::makeKeyWindow()
{
    if (!canBecomeKeyWindow() || isKey_)
        return;
    Application& app = Application::shared();
    if (Window* old = app.keyWindow(); old && old != this)
        old->resignKeyWindow();
    app.setKeyWindow(this);
    setKey(true);
    if (widget_ && widget_->isVisible() && !widget_->isActiveWindow())
        widget_->activateWindow();
}

void Window::makeMainWindow()
{
    if (!canBecomeMainWindow() || isMain_)
        return;
    Application& app = Application::shared();
    if (Window* old = app.mainWindow(); old && old != this)
        old->resignMainWindow();
    app.setMainWindow(this);
    setMain(true);
}

void Window::resignKeyWindow()
{
    Application& app = Application::shared();
    // Another window may have been recorded already, and that entry must be kept.
    if (app.keyWindow() == this)
        app.setKeyWindow(nullptr);
    setKey(false);
}

void Window::resignMainWindow()
{
    Application& app = Application::shared();
    if (app.mainWindow() == this)
        app.setMainWindow(nullptr);
    setMain(false);
}

bool Window::isKeyWindow() const
{
    return isKey_;
}

bool Window::isMainWindow() const
{
    return isMain_;
}

// ---- closing

bool Window::performClose()
{
    // Permission is asked for here and not in close(), which goes ahead regardless.
    if (delegate_ && !delegate_->windowShouldClose(this))
        return false;
    close();
    return true;
}

// Hides the window rather than destroying it, so it can be shown again. closing_ stops a handler
// that calls close once more and keeps the event filter from announcing the closing twice. The
// window must outlive the whole call, so a delegate that wants it gone has to delete it later.
void Window::close()
{
    if (closing_)
        return;
    closing_ = true;
    post(WindowWillCloseNotification);
    if (delegate_)
        delegate_->windowWillClose(this);
    autosaveFrame();
    if (!autosaveName_.isEmpty())
        Defaults::standard()->synchronize();
    orderOut();
    closing_ = false;
}

// ---- first responder

Responder* Window::firstResponder() const
{
    // The plain pointer would dangle once a QObject responder is deleted, so the tracked one is
    // asked first. The answer is never null, as the window itself stands in.
    if (firstResponderIsObject_ && !firstResponderObject_)
        return const_cast<Window*>(this); // the responder widget is gone
    return firstResponder_ ? firstResponder_ : const_cast<Window*>(this);
}

// A responder that is a QObject is tracked in a second pointer. One that is not has to be taken
// out before it is deleted, which viewWillLeaveWindow does for views.
void Window::setFirstResponderPointer(Responder* r)
{
    firstResponder_ = r;
    auto* object = dynamic_cast<QObject*>(r);
    firstResponderIsObject_ = object && object != this;
    firstResponderObject_ = firstResponderIsObject_ ? object : nullptr;
}

// Null means the window itself. Three consents are needed in order: the target accepts, the
// present responder resigns, the target becomes first responder. A refusal at either of the first
// two leaves the first responder as it was.
bool Window::makeFirstResponder(Responder* responder)
{
    Responder* target = responder ? responder : this;
    Responder* current = firstResponder();
    if (target == current)
        return true;
    if (target != this && !target->acceptsFirstResponder())
        return false;
    if (!current->resignFirstResponder())
        return false;
    // The window holds the place in between, so code run by becomeFirstResponder does not see a
    // responder that has already resigned.
    setFirstResponderPointer(this);
    if (!target->becomeFirstResponder())
        return false; // the window stays first responder
    setFirstResponderPointer(target);
    // Move Qt's keyboard focus along, so that typing reaches the responder.
    settingFocus_ = true;
    // settingFocus_ makes widgetFocusChanged ignore the focus changes caused here, which could
    // otherwise choose a responder a second time.
    if (auto* view = dynamic_cast<View*>(target)) {
        if (ViewHost* h = view->host())
            h->setFocus(Qt::OtherFocusReason);
    } else if (auto* w = dynamic_cast<QWidget*>(target)) {
        w->setFocus(Qt::OtherFocusReason);
    } else if (target == this && widget_) {
        if (QWidget* f = widget_->focusWidget())
            f->clearFocus();
    }
    settingFocus_ = false;
    return true;
}

void Window::widgetFocusChanged(QWidget* now)
{
    if (settingFocus_ || !now)
        return;
    if (auto* host = qobject_cast<ViewHost*>(now)) {
        if (auto* view = dynamic_cast<View*>(firstResponder()); view && view->host() == host)
            return;
        return; // a click on the host makes its view first responder itself
    }
    Responder* r = nullptr;
    // The nearest enclosing widget that is a responder takes over. When a plain line edit with no
    // such widget around it gets the focus, the window becomes first responder, and a view that
    // was first responder stops receiving keys.
    for (QWidget* w = now; w && w != widget_; w = w->parentWidget())
        if ((r = dynamic_cast<Responder*>(w)))
            break;
    Responder* target = r ? r : this;
    if (target == firstResponder())
        return;
    // Qt has moved the focus already; the old responder is told, but cannot keep it.
    firstResponder()->resignFirstResponder();
    // Recorded before the target is told, so a handler that asks for the first responder gets the
    // new one.
    setFirstResponderPointer(target);
    if (target != this)
        target->becomeFirstResponder();
}

// Ends an edit in two steps: a focused Qt text control commits and drops the focus, then a widget
// or text view that is first responder is replaced by the window. The second step is limited to
// object, or applies to the present responder when object is null; the first step does not look at
// object.
void Window::endEditingFor(Responder* object)
{
    // A text control that has the focus commits its edit when it loses it.
    if (!widget_)
        return;
    QWidget* f = widget_->focusWidget();
    if (f && (qobject_cast<QLineEdit*>(f) || qobject_cast<QTextEdit*>(f) || qobject_cast<QPlainTextEdit*>(f)
              || qobject_cast<QAbstractSpinBox*>(f))) {
        if (auto* line = qobject_cast<QLineEdit*>(f))
            emit line->editingFinished();
        // Turns the text typed so far into the spin box's value.
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(f))
            spin->interpretText();
        settingFocus_ = true;
        f->clearFocus();
        settingFocus_ = false;
    }
    if (firstResponder_ && firstResponder_ != this && (!object || object == firstResponder_)) {
        Responder* current = firstResponder();
        if (dynamic_cast<QWidget*>(current)) {
            setFirstResponderPointer(this);
        } else if (auto* text = dynamic_cast<TextView*>(current)) {
            // Forced: a text view that refuses to resign still gives up the
            // focus and ends its edit.
            text->TextView::resignFirstResponder();
            setFirstResponderPointer(this);
        }
    }
}

// Clears the plain pointers that the window and its hosts hold into the given subtree. It has to
// run while the view is still attached, because isDescendantOf needs the tree as it was. The first
// responder is told to resign, but a refusal is ignored, as it is leaving anyway.
void Window::viewWillLeaveWindow(View* view)
{
    if (!view)
        return;
    if (auto* fr = dynamic_cast<View*>(firstResponder()); fr && fr->isDescendantOf(view)) {
        fr->resignFirstResponder();
        setFirstResponderPointer(this);
    }
    if (mouseDownView_ && mouseDownView_->isDescendantOf(view))
        mouseDownView_ = nullptr;
    if (mouseOverView_ && mouseOverView_->isDescendantOf(view))
        mouseOverView_ = nullptr;
    if (d_->cursorView && d_->cursorView->isDescendantOf(view)) {
        d_->cursorView = nullptr;
        d_->cursorIndex = -1;
    }
    for (ViewHost* h : hosts())
        if (h->dragTarget_ && h->dragTarget_->isDescendantOf(view))
            h->dragTarget_ = nullptr;
    cursorRectsValid_ = false;
}

// ---- events

Point Window::hostOriginInBase(const ViewHost* host) const
{
    return host ? host->originInBase() : ZeroPoint;
}

ViewHost* Window::hostAtBasePoint(Point p) const
{
    if (!widget_)
        return nullptr;
    // Base y is flipped to find the widget: in a window 300 high, base y 100 is widget y 200. The
    // search then goes outwards from the deepest child, so a plain widget placed inside a host
    // still leads to that host.
    const QPoint wp(int(std::floor(p.x)), int(std::floor(widget_->height() - p.y)));
    for (QWidget* w = widget_->childAt(wp); w; w = w->parentWidget()) {
        if (auto* h = qobject_cast<ViewHost*>(w))
            return h;
        if (w == widget_)
            break;
    }
    if (auto* h = qobject_cast<ViewHost*>(widget_.data()))
        return h;
    // Where no child widget lies, as at a point outside the window, the content host answers. A
    // child that belongs to no host gives null.
    if (contentHost_ && !widget_->childAt(wp))
        return contentHost_;
    return nullptr;
}

void Window::hostEvent(ViewHost* host, const Event& e)
{
    // Enter and exit events skip the queue and are dispatched at once, even during a tracking
    // loop.
    const bool queueable = e.type() != MouseEntered && e.type() != MouseExited;
    if ((trackingDepth_ > 0 || !queue_.empty()) && queueable) {
        // A tracking loop takes it, or it waits behind events queued earlier.
        queue_.emplace_back(e, QPointer<ViewHost>(host));
        // A waiting loop is woken to search the queue again. With no tracking in progress a later
        // dispatch is arranged; a tracking loop that is busy just now finds the event on its next
        // call.
        if (d_->waitLoop)
            d_->waitLoop->quit();
        else if (trackingDepth_ == 0)
            scheduleQueuedDispatch();
        return;
    }
    dispatch(e, host);
}

void Window::sendEvent(const Event& e)
{
    ViewHost* host = nullptr;
    // This route skips the queue. Drags and releases go to the host that got the press, even when
    // their location is over another one.
    if (e.isMouseEvent())
        host = mouseDownHost_ && (e.type() == LeftMouseDragged || e.type() == LeftMouseUp
                                  || e.type() == RightMouseDragged || e.type() == RightMouseUp
                                  || e.type() == OtherMouseDragged || e.type() == OtherMouseUp)
                   ? mouseDownHost_
                   : hostAtBasePoint(e.locationInWindow());
    dispatch(e, host);
}

void Window::postEvent(const Event& e, bool atStart)
{
    Event copy = e;
    if (!copy.window())
        copy.setWindow(this);
    // The host is looked up from the location now, and dispatchQueued looks again if it has been
    // deleted by then.
    ViewHost* host = copy.isMouseEvent() ? hostAtBasePoint(copy.locationInWindow()) : nullptr;
    if (atStart)
        queue_.emplace_front(copy, QPointer<ViewHost>(host));
    else
        queue_.emplace_back(copy, QPointer<ViewHost>(host));
    if (d_->waitLoop)
        d_->waitLoop->quit();
    scheduleQueuedDispatch();
}

void Window::scheduleQueuedDispatch()
{
    // One timer serves the whole queue, as dispatchQueued goes on until the queue is empty or
    // tracking starts. With this window as its context, the timer's call is dropped if the window
    // is deleted.
    if (queuedDispatchScheduled_)
        return;
    queuedDispatchScheduled_ = true;
    QTimer::singleShot(0, this, [this] { dispatchQueued(); });
}

void Window::dispatchQueued()
{
    // Reset before dispatching, so that an event posted by a handler can schedule another pass.
    queuedDispatchScheduled_ = false;
    // Events wait while a tracking loop runs; it takes what it asks for.
    while (trackingDepth_ == 0 && !queue_.empty()) {
        // Copied and taken off the queue before the dispatch, whose handlers may change the queue
        // or wait in a tracking loop.
        auto [e, host] = queue_.front();
        queue_.pop_front();
        dispatch(e, host ? host.data() : (e.isMouseEvent() ? hostAtBasePoint(e.locationInWindow()) : nullptr));
    }
}

void Window::discardEventsMatchingMask(EventMask mask)
{
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                [mask](const auto& entry) { return mask & eventMaskFromType(entry.first.type()); }),
                 queue_.end());
}

// Lets a view run its own event loop inside a handler. The queue is searched from the front and
// events outside the mask keep their order: with key down, drag and mouse up waiting, a mask for
// drag and up takes the drag and leaves the other two. If none matches, a nested event loop runs
// until an event is queued or the deadline passes. The queue is searched before the clock is read,
// so a date in the past makes this a poll.
std::optional<Event> Window::nextEventMatchingMask(EventMask mask, double untilDate, bool dequeue)
{
    QPointer<Window> self(this);
    ++trackingDepth_;
    std::optional<Event> result;
    for (;;) {
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if (mask & eventMaskFromType(it->first.type())) {
                result = it->first;
                // With dequeue off the event stays queued and the current event does not change,
                // so the caller can look ahead.
                if (dequeue) {
                    queue_.erase(it);
                    current_ = result;
                }
                break;
            }
        }
        if (result)
            break;
        const double now = Event::now();
        if (now >= untilDate)
            break;
        // Nothing waits for a window that is gone or hidden.
        if (!widget_ || (!widget_->isVisible() && untilDate == DistantFuture))
            break;
        QEventLoop loop;
        QTimer deadline;
        if (untilDate != DistantFuture) {
            deadline.setSingleShot(true);
            deadline.callOnTimeout(&loop, &QEventLoop::quit);
            // Rounded up so that the timer does not fire early and send the loop round for
            // nothing: 0.4 ms left becomes 1 ms.
            deadline.start(int(std::ceil(std::max(0.0, untilDate - now) * 1000.0)));
        }
        // Saved and put back, as a handler run by this loop may wait in a tracking loop of its
        // own.
        QEventLoop* outer = d_->waitLoop;
        d_->waitLoop = &loop;
        loop.exec();
        // Handlers run inside the loop may have deleted the window, after which no member may be
        // touched, not even the depth count.
        if (!self)
            return result;
        d_->waitLoop = outer;
    }
    --trackingDepth_;
    // Events that nobody asked for were held back meanwhile and are dispatched once the outermost
    // loop has ended.
    if (trackingDepth_ == 0 && !queue_.empty())
        scheduleQueuedDispatch();
    return result;
}

void Window::setAcceptsMouseMovedEvents(bool accepts)
{
    acceptsMouseMoved_ = accepts;
}

void Window::dispatchMouse(const Event& e, ViewHost* host)
{
    const EventType t = e.type();
    const bool isDown = t == LeftMouseDown || t == RightMouseDown || t == OtherMouseDown;
    const bool isUp = t == LeftMouseUp || t == RightMouseUp || t == OtherMouseUp;
    const bool isDrag = t == LeftMouseDragged || t == RightMouseDragged || t == OtherMouseDragged;

    if (isDown) {
        View* view = host ? host->viewAtBasePoint(e.locationInWindow()) : nullptr;
        // A left click on a window that is not key makes it key and main before anything else; the
        // other buttons do not do so here.
        if (t == LeftMouseDown && !isKey_ && canBecomeKeyWindow()) {
            makeKeyWindow();
            makeMainWindow();
            // The click that activates the window reaches the view only when
            // the view wants it.
            if (view && !view->acceptsFirstMouse(&e))
                return;
        }
        if (t == LeftMouseDown && view && view != firstResponder_ && view->acceptsFirstResponder())
            makeFirstResponder(view);
        // Stored before the handler is called, since the handler may remove the view, and
        // viewWillLeaveWindow must find the pointer to clear it.
        mouseDownView_ = view;
        mouseDownHost_ = host;
        if (!view)
            return;
        if (t == LeftMouseDown)
            view->mouseDown(e);
        else if (t == RightMouseDown)
            view->rightMouseDown(e);
        else
            view->otherMouseDown(e);
        return;
    }
    if (isDrag || isUp) {
        if (isDrag)
            updateTrackingAndCursor(e, host);
        // The view that took the press gets the drags and the release wherever the pointer is now,
        // so the pointer may leave it in mid-drag.
        View* view = mouseDownView_;
        if (!view)
            return;
        if (t == LeftMouseDragged) view->mouseDragged(e);
        else if (t == RightMouseDragged) view->rightMouseDragged(e);
        else if (t == OtherMouseDragged) view->otherMouseDragged(e);
        else if (t == LeftMouseUp) view->mouseUp(e);
        else if (t == RightMouseUp) view->rightMouseUp(e);
        else view->otherMouseUp(e);
        // Left alone if the handler's work has already put another view in its place.
        if (isUp && mouseDownView_ == view)
            mouseDownView_ = nullptr;
        return;
    }
    if (t == MouseMoved) {
        updateTrackingAndCursor(e, host);
        // Plain moves go to the first responder, not to the view under the pointer, and only in a
        // window set to accept them. Tracking areas are served in either case.
        if (acceptsMouseMoved_)
            firstResponder()->mouseMoved(e);
        return;
    }
    if (t == ScrollWheel) {
        View* view = host ? host->viewAtBasePoint(e.locationInWindow()) : nullptr;
        if (view)
            view->scrollWheel(e);
        return;
    }
    if (t == MouseEntered || t == MouseExited) {
        // Synthesized enter/exit events go to the owner of the tracking number.
        for (ViewHost* h : hosts()) {
            // The owner is found by tracking number. Within a host the last match visited is used,
            // and the first host with a match ends the search.
            View* owner = nullptr;
            forEachView(h->rootView(), [&](View* v) {
                for (const TrackingArea& a : v->trackingAreas())
                    if (a.tag == e.trackingNumber())
                        owner = v;
            });
            if (owner) {
                t == MouseEntered ? owner->mouseEntered(e) : owner->mouseExited(e);
                return;
            }
        }
    }
}

void Window::dispatch(const Event& incoming, ViewHost* host)
{
    Event e = incoming;
    if (!e.window())
        e.setWindow(this);
    QPointer<Window> self(this);
    // The window's and the application's current events are saved and put back like a stack,
    // because a handler may dispatch further events before it returns.
    std::optional<Event> savedCurrent = current_;
    current_ = e;
    const Event* appSaved = Application::shared().currentEvent();
    std::optional<Event> appSavedCopy;
    if (appSaved)
        appSavedCopy = *appSaved;
    Application::shared().setCurrentEvent(&e);

    if (e.isMouseEvent()) {
        dispatchMouse(e, host);
    } else {
        Responder* fr = firstResponder();
        switch (e.type()) {
        case KeyDown:
            // A Command chord is offered as a shortcut first and becomes keyDown only when it is
            // not taken; other keys go to keyDown straight away.
            if ((e.modifierFlags() & CommandKeyMask) && fr->performKeyEquivalent(e))
                break;
            fr->keyDown(e);
            break;
        case KeyUp:
            fr->keyUp(e);
            break;
        case FlagsChanged:
            lastFlags_ = e.modifierFlags();
            fr->flagsChanged(e);
            break;
        default:
            break;
        }
    }
    Application::shared().setCurrentEvent(appSavedCopy ? &*appSavedCopy : nullptr);
    // A handler may have deleted this window, so the member is written only if the window is still
    // there.
    if (self)
        current_ = savedCurrent;
}

void Window::updateTrackingAndCursor(const Event& e, ViewHost* host)
{
    if (!host)
        return;
    const Point p = e.locationInWindow();
    // Tracking rectangles: collect the crossings first, handlers may change them.
    struct Crossing {
        View* view;
        int tag;
        QVariant userData;
        bool entered;
    };
    std::vector<Crossing> crossings;
    // The flags are brought up to date before any handler runs, and just the areas whose state
    // changed are listed, so moving about inside an area sends no further enter events.
    forEachView(host->rootView(), [&](View* v) {
        if (v->trackingAreas().empty())
            return;
        const bool visible = !v->isHiddenOrHasHiddenAncestor();
        const Point local = v->convertPoint(p, nullptr);
        for (TrackingArea& a : v->trackingAreas()) {
            // A hidden view counts as having the mouse outside, so hiding one under the pointer
            // yields an exit at the next move.
            const bool inside = visible && a.rect.mouseInRect(local, v->isFlipped());
            if (inside != a.inside) {
                a.inside = inside;
                crossings.push_back({v, a.tag, a.userData, inside});
            }
        }
    });
    for (const Crossing& c : crossings) {
        // Exits first would need sorting; the platform sends them in the order found.
        const Event ce = Event::enterExitEvent(c.entered ? MouseEntered : MouseExited, p, c.tag, c.userData, this);
        // An earlier handler may have moved the view out of this host's tree, and it then gets no
        // event.
        if (!host->rootView() || !c.view->isDescendantOf(host->rootView()))
            continue;
        c.entered ? c.view->mouseEntered(ce) : c.view->mouseExited(ce);
    }

    // Cursor rectangles: the cursor changes when the mouse enters or leaves one.
    if (!areCursorRectsEnabled())
        return;
    // Areas are rebuilt here on demand, so many invalidations between two moves cost one rebuild.
    if (!cursorRectsValid_)
        resetCursorRects();
    View* hitView = nullptr;
    int hitIndex = -1;
    forEachView(host->rootView(), [&](View* v) {
        if (v->cursorAreas().empty() || v->isHiddenOrHasHiddenAncestor())
            return;
        const Point local = v->convertPoint(p, nullptr);
        // Testing the visible part first keeps an area scrolled out of sight from claiming the
        // cursor.
        const Rect visible = v->visibleRect();
        if (!visible.mouseInRect(local, v->isFlipped()))
            return;
        const auto& areas = v->cursorAreas();
        // Searched from the end, so of two overlapping areas in one view the later in its list
        // wins.
        for (int i = int(areas.size()) - 1; i >= 0; --i)
            if (areas[std::size_t(i)].rect.mouseInRect(local, v->isFlipped())) {
                hitView = v; // later (front-most) views win
                hitIndex = i;
                break;
            }
    });
    // The cursor is set only on a change, so one set by other code stays while the mouse remains
    // in the same area.
    if (hitView == d_->cursorView && hitIndex == d_->cursorIndex)
        return;
    d_->cursorView = hitView;
    d_->cursorIndex = hitIndex;
    if (hitView)
        hitView->cursorAreas()[std::size_t(hitIndex)].cursor.set();
    else
        Cursor::arrowCursor().set();
}

void Window::invalidateCursorRectsForView(View* view)
{
    // The view is not looked at: the areas of the whole window are marked stale together, so null
    // does as well.
    cursorRectsValid_ = false;
}

void Window::resetCursorRects()
{
    for (ViewHost* h : hosts())
        forEachView(h->rootView(), [](View* v) {
            // Hidden views lose their areas too, while only views in sight add new ones.
            v->discardCursorRects();
            if (!v->isHiddenOrHasHiddenAncestor())
                v->resetCursorRects();
        });
    cursorRectsValid_ = true;
    // An index from before the rebuild may now mean a different area, so the remembered one is
    // dropped.
    d_->cursorView = nullptr;
    d_->cursorIndex = -1;
}

void Window::disableCursorRects()
{
    // A count, not a flag, so calls can nest and each disable needs its own enable.
    --cursorRectsEnabled_;
}

void Window::enableCursorRects()
{
    ++cursorRectsEnabled_;
}

// ---- drawing

void Window::display()
{
    for (ViewHost* h : hosts())
        if (h->rootView()) {
            // Marks the whole tree and asks for the paint at once, unlike setViewsNeedDisplay,
            // which only marks.
            h->rootView()->setNeedsDisplay(true);
            h->repaintPending();
        }
}

void Window::displayIfNeeded()
{
    for (ViewHost* h : hosts())
        h->repaintPending();
}

void Window::setViewsNeedDisplay(bool flag)
{
    for (ViewHost* h : hosts())
        if (h->rootView())
            h->rootView()->setNeedsDisplay(flag);
}

// ---- undo, sheets, controller

UndoManager* Window::undoManager()
{
    // The provider comes first and the delegate second; a null answer passes the question on.
    // Nothing is kept, so a changed answer takes effect on the next call.
    if (undoProvider_)
        if (UndoManager* u = undoProvider_())
            return u;
    if (delegate_)
        if (UndoManager* u = delegate_->windowWillReturnUndoManager(this))
            return u;
    return nullptr;
}

void Window::setUndoManagerProvider(std::function<UndoManager*()> provider)
{
    undoProvider_ = std::move(provider);
}

void Window::setAttachedSheet(Window* sheet)
{
    // The former sheet lets go of its parent only if it still points here, as it may have been
    // attached to another window since.
    if (sheet_ && sheet_->sheetParent_ == this)
        sheet_->sheetParent_ = nullptr;
    sheet_ = sheet;
    if (sheet)
        sheet->sheetParent_ = this;
}

void Window::setWindowController(WindowController* controller)
{
    if (controller_ == controller)
        return;
    WindowController* old = controller_;
    // Changed before either controller is called, so that a call back from setWindow with this
    // same controller returns at the first test instead of going round again.
    controller_ = controller;
    if (old && old->window() == this)
        old->setWindow(nullptr);
    if (controller && controller->window() != this)
        controller->setWindow(this);
}

Responder* Window::nextResponder() const
{
    // A next responder set explicitly wins over the controller; with neither, the answer is null
    // and the chain ends here.
    if (Responder* n = explicitNextResponder())
        return n;
    return controller_;
}

Responder* Window::documentResponder() const
{
    if (document_)
        return document_;
    return controller_ ? controller_->document() : nullptr;
}

// ---- Qt side

bool Window::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != widget_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Close:
        // An owned window handles closing itself: performClose asks the delegate and hides it, and
        // the event is ignored so that Qt does not close the widget as well.
        if (ownsWidget_ && !closing_) {
            // The window system's close button asks the delegate first.
            performClose();
            event->ignore();
            return true;
        }
        // For an adopted widget Qt carries on with the close, so this only announces it and the
        // delegate is not asked for permission.
        if (!closing_) {
            post(WindowWillCloseNotification);
            if (delegate_)
                delegate_->windowWillClose(this);
        }
        break;
    case QEvent::WindowActivate:
        keepOnScreenOnceFramed();
        if (!isKey_)
            makeKeyWindow();
        if (!isMain_)
            makeMainWindow();
        break;
    case QEvent::Hide:
        // Owned windows give up their status in orderOut; an adopted one may be hidden by plain Qt
        // code, and this is where that is noticed.
        if (!ownsWidget_ && (isKey_ || isMain_)) {
            if (isKey_)
                resignKeyWindow();
            if (isMain_)
                resignMainWindow();
            if (sheetParent_ && sheetParent_->isVisible())
                sheetParent_->makeKeyWindow();
        }
        break;
    case QEvent::Resize:
        // Spontaneous resizes come from the window system, as when the user drags an edge; resizes
        // made by code start no live resize. Each one restarts the timer: with resizes at 0, 100
        // and 250 ms, the live resize ends at about 550 ms.
        if (event->spontaneous() && widget_->isVisible()) {
            if (!liveResize_) {
                liveResize_ = true;
                for (ViewHost* h : hosts())
                    forEachView(h->rootView(), [](View* v) { v->viewWillStartLiveResize(); });
            }
            d_->liveResizeTimer.start();
        }
        post(WindowDidResizeNotification);
        if (delegate_)
            delegate_->windowDidResize(this);
        cursorRectsValid_ = false;
        autosaveFrame();
        break;
    case QEvent::Move:
        keepOnScreenOnceFramed();
        post(WindowDidMoveNotification);
        autosaveFrame();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void Window::keepOnScreenOnceFramed()
{
    if (!onScreenWhenFramed_ || !widget_ || !widget_->isVisible()) {
        d_->framedTimer.stop();
        return;
    }
    // The first move of a window just shown often comes before the window
    // manager has framed it: its decorations are asked for again shortly.
    if (decorations().isNull()) {
        // Counted before the test: empty answers 1 to 20 leave room for another try, and the 21st
        // gives up.
        if (++d_->framedTries > kFramedRetries) {
            onScreenWhenFramed_ = false;
            d_->framedTimer.stop();
        } else if (!d_->framedTimer.isActive()) {
            d_->framedTimer.start();
        }
        return;
    }
    // Cleared first, because constraining may move the window, and the resulting Move event comes
    // back to this method.
    onScreenWhenFramed_ = false;
    d_->framedTimer.stop();
    constrainFrameToScreen();
}

void Window::setLiveResizeForTesting(bool live)
{
    // A call that changes nothing returns here, so the views get no second start or end notice in
    // a row.
    if (live == liveResize_)
        return;
    liveResize_ = live;
    for (ViewHost* h : hosts())
        forEachView(h->rootView(), [live](View* v) {
            if (live)
                v->viewWillStartLiveResize();
            else
                v->viewDidEndLiveResize();
        });
}

} // namespace kit
