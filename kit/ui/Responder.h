// The responder chain: views, windows, window controllers, the application and
// any widget that wants to take part answer actions named by selector strings
// ("copy:", "alignLeft:") and pass events they do not handle to the next
// responder.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <type_traits>
#include <vector>

class QObject;

namespace kit {

class Event;
class Responder;
class UndoManager;

// What menus and controls show about an action they send; the menu item of
// the menus module implements it, so validation needs no menu type here.
class ValidatedItem {
public:
    virtual ~ValidatedItem() = default;
    virtual QString action() const = 0;
    virtual int tag() const = 0;
    virtual QString title() const { return {}; }
    virtual int state() const { return 0; }
    virtual void setState(int state) {}
    virtual void setEnabled(bool enabled) = 0;
    virtual void setTitle(const QString& title) {}
};

// Control states as the platform numbers them.
constexpr int OffState = 0;
constexpr int OnState = 1;
constexpr int MixedState = -1;

// The object that sent an action: a menu item, a Qt control, a view, or
// nothing. Holds non-owning pointers for the duration of the call.
class Sender {
public:
    Sender() = default;
    Sender(std::nullptr_t) {}
    Sender(QObject* object);
    Sender(Responder* responder);
    Sender(ValidatedItem* item);

    QObject* object() const { return object_; }
    Responder* responder() const { return responder_; }
    ValidatedItem* item() const { return item_; }
    bool isNull() const { return !object_ && !responder_ && !item_; }

    // The sender's tag: the item's tag, a widget's "kitTag", a view's tag; 0.
    int tag() const;
    // The menu item's or control's state (OnState ...), 0 when it has none.
    int state() const;
    QString title() const;

    // The sender as T when it is one (e.g. as<QAbstractButton>()).
    template <class T> T* as() const
    {
        if constexpr (std::is_base_of_v<QObject, T>) {
            if (auto* p = qobject_cast_helper<T>(object_))
                return p;
        }
        if (auto* p = dynamic_cast<T*>(responder_))
            return p;
        if (auto* p = dynamic_cast<T*>(item_))
            return p;
        return nullptr;
    }

private:
    template <class T> static T* qobject_cast_helper(QObject* o) { return dynamic_cast<T*>(o); }
    QObject* object_ = nullptr;
    Responder* responder_ = nullptr;
    ValidatedItem* item_ = nullptr;
};

using ActionHandler = std::function<void(const Sender&)>;

class Responder {
public:
    Responder() = default;
    virtual ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // The next responder: one set explicitly, else the owner's natural one (a
    // view's superview, a window's controller).
    virtual Responder* nextResponder() const { return next_; }
    virtual void setNextResponder(Responder* next) { next_ = next; }

    // Actions. A responder answers an action when actionHandler(name) gives a
    // callable; by default that is a handler registered with registerAction.
    virtual ActionHandler actionHandler(const QString& action);
    bool respondsToAction(const QString& action);
    // Runs the action here; answers whether this responder handled it.
    bool performAction(const QString& action, const Sender& sender = {});
    // Runs the action here or on the first of the following responders that
    // answers it; answers whether one did.
    virtual bool tryToPerform(const QString& action, const Sender& sender = {});

    // Enabling of a menu item or control whose action this responder answers;
    // answering true keeps it enabled (the default).
    virtual bool validateMenuItem(ValidatedItem& item) { return validateUserInterfaceItem(item); }
    virtual bool validateUserInterfaceItem(ValidatedItem& item) { return true; }

    // Events. The defaults pass the event on to the next responder; at the end
    // of the chain an unhandled key press beeps (noResponderFor).
    virtual void mouseDown(const Event& e);
    virtual void mouseDragged(const Event& e);
    virtual void mouseUp(const Event& e);
    virtual void rightMouseDown(const Event& e);
    virtual void rightMouseDragged(const Event& e);
    virtual void rightMouseUp(const Event& e);
    virtual void otherMouseDown(const Event& e);
    virtual void otherMouseDragged(const Event& e);
    virtual void otherMouseUp(const Event& e);
    virtual void mouseMoved(const Event& e);
    virtual void mouseEntered(const Event& e);
    virtual void mouseExited(const Event& e);
    virtual void scrollWheel(const Event& e);
    virtual void keyDown(const Event& e);
    virtual void keyUp(const Event& e);
    virtual void flagsChanged(const Event& e);
    // Keyboard equivalents (Command-key presses) offered before keyDown;
    // answers whether one was handled.
    virtual bool performKeyEquivalent(const Event& e) { return false; }
    virtual void noResponderFor(const Event& e);

    // Text input. interpretKeyEvents maps key presses through the standard key
    // bindings: printable text goes to insertText, editing keys become
    // commands ("moveLeft:", "deleteBackward:", "insertNewline:", ...) sent
    // with doCommandBySelector.
    virtual void interpretKeyEvents(const std::vector<Event>& events);
    virtual void insertText(const QString& text);
    virtual void doCommandBySelector(const QString& action);
    // The command name the standard bindings give a key event; empty when the
    // key inserts text instead.
    static QString commandForKeyEvent(const Event& e);

    // First responder status.
    virtual bool acceptsFirstResponder() { return false; }
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }

    // The undo manager that edits in this responder register with; by default
    // the next responder's.
    virtual UndoManager* undoManager();

protected:
    void registerAction(const QString& action, ActionHandler handler);
    template <class C> void registerAction(const QString& action, void (C::*method)(const Sender&))
    {
        C* self = static_cast<C*>(this);
        registerAction(action, [self, method](const Sender& s) { (self->*method)(s); });
    }
    void unregisterAction(const QString& action);

    Responder* explicitNextResponder() const { return next_; }

private:
    Responder* next_ = nullptr;
    std::map<QString, ActionHandler> actions_;
};

} // namespace kit
