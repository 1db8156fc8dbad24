// The application's place in the responder chain, action sending and
// validation, the key and main windows, the current event and the beep.
#pragma once

#include "kit/ui/Event.h"
#include "kit/ui/Responder.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace kit {

class Window;

// Posted by the application, with the application as object.
inline constexpr char ApplicationWillTerminateNotification[] = "NSApplicationWillTerminateNotification";
inline constexpr char ApplicationDidBecomeActiveNotification[] = "NSApplicationDidBecomeActiveNotification";

// The delegate's answer to a request to quit.
enum class TerminateReply { Cancel = 0, Now = 1, Later = 2 };

// What an application delegate may answer, found on the delegate with
// dynamic_cast; a delegate without it lets the application quit.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual TerminateReply applicationShouldTerminate() { return TerminateReply::Now; }
    // Called before the notifications of the same names are posted.
    virtual void applicationWillTerminate() {}
    virtual void applicationDidBecomeActive() {}
};

class Application : public Responder {
public:
    // The one instance, made on first use (a QApplication must exist for
    // windows; actions work without one).
    static Application& shared();

    // The delegate: the last step of the action chain.
    Responder* delegate() const { return delegate_; }
    void setDelegate(Responder* delegate) { delegate_ = delegate; }

    Window* keyWindow() const { return key_; }
    Window* mainWindow() const { return main_; }
    // Every live window, oldest first.
    std::vector<Window*> windows() const;

    // The object that would handle the action: `to` when it answers it (or
    // the chain from `to` when `to` is given and does not), else the first
    // along: the key window's first responder, its views and superviews, the
    // key window, its controller, its delegate, its document; the same for
    // the main window when it differs; the application; its delegate.
    Responder* targetForAction(const QString& action, Responder* to = nullptr, const Sender& from = {});
    // Sends the action to that target; answers whether one handled it.
    bool sendAction(const QString& action, Responder* to = nullptr, const Sender& from = {});
    // Validation for a menu item or control: enabled when a target answers
    // the action and, asked through validateMenuItem, does not refuse.
    bool validateItem(ValidatedItem& item, Responder* to = nullptr);
    // The application and then its delegate, not the windows' chains.
    bool tryToPerform(const QString& action, const Sender& sender = {}) override;

    // The event being dispatched by any window, or nullptr.
    const Event* currentEvent() const;
    void setCurrentEvent(const Event* event);

    // ---- quitting and activation
    // The action "terminate:" and menus reach this: asks the delegate;
    // unless it cancels, or answers Later and then replies false, tells the
    // delegate and posts ApplicationWillTerminateNotification, then leaves
    // the event loop. A second request while one is pending is ignored.
    void terminate(const Sender& sender = {});
    // The delegate's late answer after TerminateReply::Later.
    void replyToApplicationShouldTerminate(bool shouldTerminate);
    // Whether the application has gone through terminate.
    bool hasTerminated() const { return terminated_; }
    // What leaving the loop does: by default QCoreApplication::exit(0), and
    // a later exec() returns at once. Tests install their own.
    void setExitHandler(std::function<void()> handler) { exitHandler_ = std::move(handler); }
    // Whether a test drives leaving the loop (an exit handler is set): the
    // waits of quitting then happen in place rather than with the loop
    // running.
    bool hasExitHandler() const { return bool(exitHandler_); }
    // Tests: forget an earlier terminate.
    void resetTerminationForTesting();
    // Ends the run as Quit does (terminate on the main thread) on SIGTERM
    // and SIGHUP, which a logout or shutdown sends first, and on the session
    // manager's request to save before it ends the session. A second
    // signal, or `deadlineSeconds` after the first, ends the process at once
    // with status 128 + the signal. Main thread, once the Qt application
    // exists; a later call changes only the deadline.
    void quitOnTerminationSignals(int deadlineSeconds = 8);
    // Tells the delegate and posts ApplicationDidBecomeActiveNotification;
    // the Qt application's change to the active state calls it.
    void didBecomeActive();

    // For windows.
    void windowCreated(Window* w);
    void windowDestroyed(Window* w);
    void setKeyWindow(Window* w);
    void setMainWindow(Window* w);

    // The responder the chain uses for a Qt widget that has the keyboard
    // focus but is no responder itself (a text field): it answers the
    // standard editing actions (cut:, copy:, paste:, selectAll:, delete:,
    // undo:, redo:). nullptr when the widget is no text control.
    static Responder* responderForFocusWidget(QWidget* widget);

private:
    Application();
    std::vector<Responder*> chainOf(Window* w);
    ApplicationDelegate* applicationDelegate() const;
    void finishTerminating();
    void leaveEventLoop();
    void connectToQt();
    // How long leaving the loop waits for the writes the will-terminate
    // observers queued.
    static constexpr int kLeaveWriteWaitMs = 2500;

    Responder* delegate_ = nullptr;
    Window* key_ = nullptr;
    Window* main_ = nullptr;
    std::vector<Window*> windows_;
    std::optional<Event> current_;
    std::function<void()> exitHandler_;
    bool terminated_ = false;
    bool terminationPending_ = false;
    bool connectedToQt_ = false;
};

// Sounds the system beep.
void beep();
// Counts beeps (tests check that a refused key or drop beeps).
int beepCount();

} // namespace kit
