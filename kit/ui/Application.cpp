/*
 * Routes actions along the responder chain and carries the application through quitting. An
 * action's target is searched from the key window, through the main window, to the application and
 * its delegate; sending and validating use the same search, so a menu item is enabled by the
 * object that would handle it. Quit requests from menus, signals and the session manager all meet
 * in terminate(), which asks the delegate, announces the end, lets queued writes finish and leaves
 * the event loop. Two flags, terminated_ and terminationPending_, keep this from running twice.
 */
#include "kit/ui/Application.h"

#include "kit/foundation/Defaults.h"
#include "kit/foundation/WriteQueue.h"
#include "kit/textsystem/FontManager.h"
#include "kit/ui/ColorPanel.h"

#include "kit/foundation/ChildGroups.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"
#include "kit/ui/WindowController.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTextEdit>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kit {

namespace {

std::atomic<int> gBeeps{0};

// Standard editing actions for Qt text controls that have the focus, so that
// Edit menu commands reach a text field as they would the platform's field
// editor.
class TextWidgetResponder : public Responder {
public:
    // The names passed to call() are slots that QLineEdit, QTextEdit and QPlainTextEdit all have,
    // so they can be invoked without knowing the class. Deleting has no such common slot and gets
    // its own method.
    TextWidgetResponder()
    {
        registerAction(QStringLiteral("cut:"), [this](const Sender&) { call("cut"); });
        registerAction(QStringLiteral("copy:"), [this](const Sender&) { call("copy"); });
        registerAction(QStringLiteral("paste:"), [this](const Sender&) { call("paste"); });
        registerAction(QStringLiteral("selectAll:"), [this](const Sender&) { call("selectAll"); });
        registerAction(QStringLiteral("undo:"), [this](const Sender&) { call("undo"); });
        registerAction(QStringLiteral("redo:"), [this](const Sender&) { call("redo"); });
        registerAction(QStringLiteral("delete:"), [this](const Sender&) { deleteSelection(); });
    }

    // The adapter outlives the widgets it serves. The QPointer turns null when the widget is
    // destroyed, and then the actions do nothing and the state queries answer as for no text
    // control.
    void setWidget(QWidget* w) { widget_ = w; }

    bool validateMenuItem(ValidatedItem& item) override
    {
        const QString a = item.action();
        if (a == QLatin1String("cut:") || a == QLatin1String("copy:") || a == QLatin1String("delete:"))
            return hasSelection();
        if (a == QLatin1String("paste:")) {
            const QMimeData* m = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
            // Paste needs text on the clipboard and a control that can be edited; an image alone
            // leaves the item disabled.
            return m && m->hasText() && !readOnly();
        }
        if (a == QLatin1String("undo:"))
            return available(true);
        if (a == QLatin1String("redo:"))
            return available(false);
        return true;
    }

private:
    QWidget* target() const
    {
        // A spin box is edited through a line edit inside it, so that child is the one to act on.
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget_.data()))
            return spin->findChild<QLineEdit*>();
        return widget_;
    }
    void call(const char* method)
    {
        if (QWidget* t = target())
            QMetaObject::invokeMethod(t, method);
    }
    bool hasSelection() const
    {
        QWidget* t = target();
        if (auto* l = qobject_cast<QLineEdit*>(t))
            return l->hasSelectedText();
        if (auto* te = qobject_cast<QTextEdit*>(t))
            return te->textCursor().hasSelection();
        if (auto* pe = qobject_cast<QPlainTextEdit*>(t))
            return pe->textCursor().hasSelection();
        return false;
    }
    bool readOnly() const
    {
        QWidget* t = target();
        if (auto* l = qobject_cast<QLineEdit*>(t))
            return l->isReadOnly();
        if (auto* te = qobject_cast<QTextEdit*>(t))
            return te->isReadOnly();
        if (auto* pe = qobject_cast<QPlainTextEdit*>(t))
            return pe->isReadOnly();
        // With no known text control the answer is read-only, which keeps paste disabled.
        return true;
    }
    bool available(bool undo) const
    {
        QWidget* t = target();
        if (auto* l = qobject_cast<QLineEdit*>(t))
            return undo ? l->isUndoAvailable() : l->isRedoAvailable();
        if (auto* te = qobject_cast<QTextEdit*>(t))
            return undo ? te->document()->isUndoAvailable() : te->document()->isRedoAvailable();
        if (auto* pe = qobject_cast<QPlainTextEdit*>(t))
            return undo ? pe->document()->isUndoAvailable() : pe->document()->isRedoAvailable();
        return false;
    }
    // QLineEdit::del() removes the selection or, without one, the character after the cursor; the
    // two editors remove only a selection. Validation offers the command only when there is a
    // selection.
    void deleteSelection()
    {
        QWidget* t = target();
        if (auto* l = qobject_cast<QLineEdit*>(t))
            l->del();
        else if (auto* te = qobject_cast<QTextEdit*>(t))
            te->textCursor().removeSelectedText();
        else if (auto* pe = qobject_cast<QPlainTextEdit*>(t))
            pe->textCursor().removeSelectedText();
    }
    QPointer<QWidget> widget_;
};

} // namespace

void beep()
{
    // Counted before the check, so beeps are also counted when there is no QApplication to sound
    // them.
    ++gBeeps;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

int beepCount()
{
    return gBeeps.load();
}

Application& Application::shared()
{
    static Application* app = new Application(); // lives for the process
    return *app;
}

Application::Application()
{
    registerAction(QStringLiteral("terminate:"), [this](const Sender& sender) { terminate(sender); });
    // The font and colour panels are the application's, as on the platform.
    registerAction(QStringLiteral("orderFrontFontPanel:"),
                   [](const Sender&) { FontManager::sharedFontManager().orderFrontFontPanel(); });
    registerAction(QStringLiteral("orderFrontColorPanel:"), [](const Sender&) {
        if (ColorPanel* panel = ColorPanel::sharedColorPanel())
            panel->orderFront();
    });
    connectToQt();
}

// Called from the constructor and again from terminate(). Without a Qt GUI application it leaves
// connectedToQt_ false, so the later call can still connect; once connected, further calls do
// nothing, so an activation is not reported twice.
void Application::connectToQt()
{
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (connectedToQt_ || !gui)
        return;
    connectedToQt_ = true;
    QObject::connect(gui, &QGuiApplication::applicationStateChanged, gui, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            didBecomeActive();
    });
}

ApplicationDelegate* Application::applicationDelegate() const
{
    // Null both when no delegate is set and when the delegate is a responder that doesn't
    // implement ApplicationDelegate; callers treat the two alike.
    return dynamic_cast<ApplicationDelegate*>(delegate_);
}

void Application::terminate(const Sender&)
{
    // The Qt application may have been made after the first use of this one.
    connectToQt();
    // Quitting can be asked for again while a late answer is awaited or after the end was
    // announced, and the delegate must not be asked or told twice.
    if (terminated_ || terminationPending_)
        return;
    TerminateReply reply = TerminateReply::Now;
    if (ApplicationDelegate* d = applicationDelegate())
        reply = d->applicationShouldTerminate();
    if (reply == TerminateReply::Cancel)
        return;
    if (reply == TerminateReply::Later) {
        // The flag is set only after the delegate has returned, so its reply has to come later:
        // one sent from inside applicationShouldTerminate() finds nothing pending and is ignored.
        terminationPending_ = true;
        return;
    }
    finishTerminating();
}

void Application::replyToApplicationShouldTerminate(bool shouldTerminate)
{
    if (!terminationPending_)
        return;
    // Cleared for either answer, so after a refusal the next terminate() asks the delegate afresh.
    terminationPending_ = false;
    if (shouldTerminate)
        finishTerminating();
}

void Application::finishTerminating()
{
    // Set before anyone is told, so a delegate or observer that calls terminate() in turn is
    // ignored.
    terminated_ = true;
    if (ApplicationDelegate* d = applicationDelegate())
        d->applicationWillTerminate();
    NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(ApplicationWillTerminateNotification),
                                                         this);
    // An installed handler replaces everything below, including the synchronizing of settings and
    // the wait for queued writes.
    if (exitHandler_) {
        exitHandler_();
        return;
    }
    // What the will-terminate observers queued (the list, the settings)
    // reaches the disk with the loop still running, so that the window
    // answers while a slow disk writes it; bounded, inside the deadline of
    // a termination signal. main flushes once more after the loop.
    // The settings the observers changed go along (the library pane's
    // state, the window's frame), so that nothing is left to write after
    // the loop.
    Defaults::synchronizeStandardIfMade();
    // Comes after the settings are synchronized so that the wait takes in their writes. The
    // callback ignores its argument and leaves the loop whatever the outcome.
    WriteQueue::whenAllWritten(kLeaveWriteWaitMs, [this](bool) { leaveEventLoop(); });
}

void Application::leaveEventLoop()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->exit(0);
        // exit() does nothing while no loop runs; a loop started later must
        // end at once as well. Not once the termination is reset (tests): a
        // late exit would end every event loop the process starts afterwards.
        QMetaObject::invokeMethod(
            app, [this, app] {
                if (terminated_)
                    app->exit(0);
            },
            Qt::QueuedConnection);
    }
}

namespace {

// Written by the signal handler, read on the main thread.
int gSignalPipe[2] = {-1, -1};
// Number of the first termination signal, 0 until one arrives. The handlers use it to tell a first
// signal from a second and to form the exit status.
volatile sig_atomic_t gFirstSignal = 0;
volatile sig_atomic_t gDeadlineSeconds = 8;

// Only async-signal-safe calls here.
void onTerminationSignal(int signal)
{
    // A second signal ends the process without waiting for the main thread. The status uses the
    // first signal: SIGTERM followed by SIGHUP gives 128 + 15 = 143.
    if (gFirstSignal != 0) {
        ChildGroups::endAll();
        ::_exit(128 + gFirstSignal);
    }
    // Stored before the alarm is set, so onDeadline finds the signal to report. Nothing here calls
    // the alarm off, so the deadline holds even when the delegate cancels or answers Later.
    gFirstSignal = signal;
    ::alarm(unsigned(gDeadlineSeconds));
    // The byte's value is not used; its arrival wakes the notifier, which calls terminate() on the
    // main thread, where ordinary code may run.
    const char byte = char(signal);
    (void)!::write(gSignalPipe[1], &byte, 1);
}

// Reached when quitting takes longer than the deadline. A SIGALRM that no termination signal
// preceded gives 128 + 14 = 142.
void onDeadline(int)
{
    ChildGroups::endAll();
    ::_exit(128 + (gFirstSignal != 0 ? gFirstSignal : SIGALRM));
}

} // namespace

// Turns signals into ordinary events: the handler writes to a pipe, and a socket notifier reads it
// in the event loop. The pipe and the notifier are ready before the handlers are installed, so a
// signal cannot find them missing.
void Application::quitOnTerminationSignals(int deadlineSeconds)
{
    // At least 1, because alarm(0) sets no alarm but cancels one. Stored before the early return
    // below, which is how a later call changes the deadline.
    gDeadlineSeconds = std::max(1, deadlineSeconds);
    if (gSignalPipe[0] >= 0)
        return;
    // Non-blocking so that the draining loop ends when the pipe is empty instead of hanging the
    // main thread; close-on-exec so that programs started from here do not inherit the pipe.
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Back to -1 so that a later call tries again; until then no handlers are installed.
        gSignalPipe[0] = gSignalPipe[1] = -1;
        return;
    }
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] {
        char bytes[16];
        // Empties the pipe, else the notifier would fire again and again for the same byte.
        while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        terminate();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts are restarted where possible, so code elsewhere sees
    // fewer EINTR failures.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    struct sigaction alarmAction = {};
    alarmAction.sa_handler = onDeadline;
    sigemptyset(&alarmAction.sa_mask);
    ::sigaction(SIGALRM, &alarmAction, nullptr);
#if QT_CONFIG(sessionmanager)
    // The session manager's request takes the same way out but sets no alarm, so the deadline
    // doesn't apply to it.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(gui, &QGuiApplication::commitDataRequest, gui, [this](QSessionManager&) { terminate(); });
#endif
}

void Application::resetTerminationForTesting()
{
    // Clears only these two flags. The Qt connection, the signal handlers and the exit handler
    // stay in place.
    terminated_ = false;
    terminationPending_ = false;
}

void Application::didBecomeActive()
{
    if (ApplicationDelegate* d = applicationDelegate())
        d->applicationDidBecomeActive();
    NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(ApplicationDidBecomeActiveNotification),
                                                         this);
}

std::vector<Window*> Application::windows() const
{
    return windows_;
}

void Application::windowCreated(Window* w)
{
    windows_.push_back(w);
}

// Also clears the key and main window, since targetForAction follows both pointers and must not
// reach a destroyed window.
void Application::windowDestroyed(Window* w)
{
    windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
    if (key_ == w)
        key_ = nullptr;
    if (main_ == w)
        main_ = nullptr;
}

void Application::setKeyWindow(Window* w)
{
    key_ = w;
}

void Application::setMainWindow(Window* w)
{
    main_ = w;
}

// Points into the application's own copy, so it is good only until the next setCurrentEvent();
// copy the event to keep it longer.
const Event* Application::currentEvent() const
{
    return current_ ? &*current_ : nullptr;
}

void Application::setCurrentEvent(const Event* event)
{
    if (event)
        current_ = *event;
    else
        current_.reset();
}

Responder* Application::responderForFocusWidget(QWidget* widget)
{
    if (!widget)
        return nullptr;
    if (!qobject_cast<QLineEdit*>(widget) && !qobject_cast<QTextEdit*>(widget)
        && !qobject_cast<QPlainTextEdit*>(widget) && !qobject_cast<QAbstractSpinBox*>(widget))
        return nullptr;
    // One adapter serves all text controls, and each call points it at the given widget. A result
    // kept from an earlier call therefore acts on the latest widget.
    static TextWidgetResponder adapter;
    adapter.setWidget(widget);
    return &adapter;
}

namespace {

// The responder after `r`: its own next responder, else for a responder
// widget the nearest responder widget around it, then its window.
Responder* nextInChain(Responder* r, Window* w)
{
    // An explicit next responder wins; the widget parents are tried only when there is none.
    if (Responder* n = r->nextResponder())
        return n;
    if (auto* widget = dynamic_cast<QWidget*>(r)) {
        for (QWidget* p = widget->parentWidget(); p; p = p->parentWidget())
            if (auto* pr = dynamic_cast<Responder*>(p))
                return pr;
        // Every chain of widgets ends at the window, but the window must not follow itself.
        if (r != w)
            return w;
    }
    return nullptr;
}

} // namespace

// Lists a window's responders in the order they are asked, each once. A null window gives an empty
// list, so callers need not check for a key or main window.
std::vector<Responder*> Application::chainOf(Window* w)
{
    std::vector<Responder*> chain;
    if (!w)
        return chain;
    // Skips null and repeated responders and answers whether it added one; the loop below relies
    // on that answer to stop at a cycle.
    auto add = [&chain](Responder* r) {
        if (r && std::find(chain.begin(), chain.end(), r) == chain.end()) {
            chain.push_back(r);
            return true;
        }
        return false;
    };
    // Qt's focus widget is looked at only while the window itself is first responder, that is,
    // when no view of the kit has taken that role.
    if (w->widget() && w->firstResponder() == w)
        add(responderForFocusWidget(w->widget()->focusWidget()));
    // The first responder's chain, guarded against cycles.
    for (Responder* r = w->firstResponder(); r; r = nextInChain(r, w))
        if (!add(r))
            break;
    // A chain of explicit next responders may never reach the window, so it is added here; if it
    // is in the list already, nothing changes.
    add(w);
    if (WindowController* c = w->windowController())
        add(c);
    // The delegate takes part only if it is a responder as well.
    add(dynamic_cast<Responder*>(w->delegate()));
    add(w->documentResponder());
    return chain;
}

Responder* Application::targetForAction(const QString& action, Responder* to, const Sender& from)
{
    // With a given target only its own nextResponder() links are followed. The windows, the
    // application and its delegate are not tried, so an action meant for one object cannot land on
    // another.
    if (to) {
        for (Responder* r = to; r; r = r->nextResponder())
            if (r->respondsToAction(action))
                return r;
        return nullptr;
    }
    std::vector<Responder*> order = chainOf(key_);
    // When one window is both key and main, its chain is searched once. Otherwise the main
    // window's responders come after those of the key window, less the ones already listed.
    if (main_ != key_)
        for (Responder* r : chainOf(main_))
            if (std::find(order.begin(), order.end(), r) == order.end())
                order.push_back(r);
    order.push_back(this);
    if (delegate_)
        order.push_back(delegate_);
    for (Responder* r : order)
        if (r->respondsToAction(action))
            return r;
    return nullptr;
}

// Answers false when no target is found; otherwise the result is what the target's performAction()
// reports.
bool Application::sendAction(const QString& action, Responder* to, const Sender& from)
{
    Responder* target = targetForAction(action, to, from);
    return target ? target->performAction(action, from) : false;
}

bool Application::validateItem(ValidatedItem& item, Responder* to)
{
    Responder* target = targetForAction(item.action(), to);
    // No target means the item is disabled; a target that answers the action may still refuse it.
    if (!target)
        return false;
    return target->validateMenuItem(item);
}

bool Application::tryToPerform(const QString& action, const Sender& sender)
{
    // Only if the application has not performed the action itself is the delegate tried, so it is
    // never carried out by both.
    if (performAction(action, sender))
        return true;
    return delegate_ && delegate_->tryToPerform(action, sender);
}

} // namespace kit
