/*
 * Routes actions and events along a chain of responders. Actions are looked up by name in each
 * responder's table, and the first one with a handler runs it; events and text not handled by an
 * override pass to nextResponder(). Key presses given to interpretKeyEvents() become either a
 * named command, sent through the same action lookup, or text for insertText(). Sender wraps
 * whatever sent an action, so that handlers can ask its tag, state and title without knowing its
 * type.
 */
#include "kit/ui/Responder.h"

#include "kit/ui/Application.h"
#include "kit/ui/Event.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

#include <QAbstractButton>
#include <QAction>
#include <QObject>
#include <QWidget>

namespace kit {

// ---- Sender

Sender::Sender(QObject* object) : object_(object)
{
    // dynamic_cast can cross between unrelated bases of one object, so each constructor finds the
    // other two views of the sender; those it lacks stay null.
    responder_ = dynamic_cast<Responder*>(object);
    item_ = dynamic_cast<ValidatedItem*>(object);
}

Sender::Sender(Responder* responder) : responder_(responder)
{
    object_ = dynamic_cast<QObject*>(responder);
    item_ = dynamic_cast<ValidatedItem*>(responder);
}

Sender::Sender(ValidatedItem* item) : item_(item)
{
    object_ = dynamic_cast<QObject*>(item);
    responder_ = dynamic_cast<Responder*>(item);
}

int Sender::tag() const
{
    // The item's own answer comes first, then the view's, and only then the Qt properties.
    if (item_)
        return item_->tag();
    if (auto* view = dynamic_cast<View*>(responder_))
        return view->tag();
    if (auto* w = qobject_cast<QWidget*>(object_))
        return widgetTag(w);
    if (auto* a = qobject_cast<QAction*>(object_)) {
        bool ok = false;
        const int t = a->property(WidgetTagProperty).toInt(&ok);
        // An action that has no tag property, or one that is no number, answers 0.
        return ok ? t : 0;
    }
    return 0;
}

int Sender::state() const
{
    if (item_)
        return item_->state();
    if (auto* b = qobject_cast<QAbstractButton*>(object_)) {
        if (auto* box = qobject_cast<QAbstractButton*>(b); box && box->isCheckable())
            return box->isChecked() ? OnState : OffState;
    }
    if (auto* a = qobject_cast<QAction*>(object_))
        return a->isChecked() ? OnState : OffState;
    return OffState;
}

QString Sender::title() const
{
    if (item_)
        return item_->title();
    // The text comes as the widget holds it, including ampersands that mark mnemonics.
    if (auto* b = qobject_cast<QAbstractButton*>(object_))
        return b->text();
    if (auto* a = qobject_cast<QAction*>(object_))
        return a->text();
    return {};
}

// ---- Responder

Responder::~Responder() = default;

void Responder::registerAction(const QString& action, ActionHandler handler)
{
    // An empty handler removes the entry, so the table holds only callable ones.
    if (handler)
        actions_[action] = std::move(handler);
    else
        actions_.erase(action);
}

void Responder::unregisterAction(const QString& action)
{
    actions_.erase(action);
}

ActionHandler Responder::actionHandler(const QString& action)
{
    auto it = actions_.find(action);
    // Returns a copy, so a handler may unregister or replace itself while it runs.
    return it == actions_.end() ? ActionHandler{} : it->second;
}

bool Responder::respondsToAction(const QString& action)
{
    return bool(actionHandler(action));
}

bool Responder::performAction(const QString& action, const Sender& sender)
{
    ActionHandler h = actionHandler(action);
    if (!h)
        return false;
    // Nothing may use this object after the call, because the handler can destroy it.
    h(sender);
    return true;
}

bool Responder::tryToPerform(const QString& action, const Sender& sender)
{
    // Walk iteratively: chains can be long and a cycle must not recurse forever.
    int guard = 0;
    // The walk starts with this responder. In a cycle it gives up after 10000 steps and answers
    // false, as if nobody handled the action.
    for (Responder* r = this; r && guard < 10000; r = r->nextResponder(), ++guard) {
        if (r->performAction(action, sender))
            return true;
    }
    return false;
}

// These defaults pass the event on until an override takes it; at the end of the chain it is
// dropped silently, unlike keyDown(), which reports it.
void Responder::mouseDown(const Event& e) { if (auto* n = nextResponder()) n->mouseDown(e); }
void Responder::mouseDragged(const Event& e) { if (auto* n = nextResponder()) n->mouseDragged(e); }
void Responder::mouseUp(const Event& e) { if (auto* n = nextResponder()) n->mouseUp(e); }
void Responder::rightMouseDown(const Event& e) { if (auto* n = nextResponder()) n->rightMouseDown(e); }
void Responder::rightMouseDragged(const Event& e) { if (auto* n = nextResponder()) n->rightMouseDragged(e); }
void Responder::rightMouseUp(const Event& e) { if (auto* n = nextResponder()) n->rightMouseUp(e); }
void Responder::otherMouseDown(const Event& e) { if (auto* n = nextResponder()) n->otherMouseDown(e); }
void Responder::otherMouseDragged(const Event& e) { if (auto* n = nextResponder()) n->otherMouseDragged(e); }
void Responder::otherMouseUp(const Event& e) { if (auto* n = nextResponder()) n->otherMouseUp(e); }
void Responder::mouseMoved(const Event& e) { if (auto* n = nextResponder()) n->mouseMoved(e); }
void Responder::mouseEntered(const Event& e) { if (auto* n = nextResponder()) n->mouseEntered(e); }
void Responder::mouseExited(const Event& e) { if (auto* n = nextResponder()) n->mouseExited(e); }
void Responder::scrollWheel(const Event& e) { if (auto* n = nextResponder()) n->scrollWheel(e); }
void Responder::keyUp(const Event& e) { if (auto* n = nextResponder()) n->keyUp(e); }
void Responder::flagsChanged(const Event& e) { if (auto* n = nextResponder()) n->flagsChanged(e); }

void Responder::keyDown(const Event& e)
{
    if (auto* n = nextResponder())
        n->keyDown(e);
    else
        noResponderFor(e);
}

void Responder::noResponderFor(const Event& e)
{
    // Only an unhandled key press beeps; other event types are ignored.
    if (e.type() == KeyDown)
        beep();
}

UndoManager* Responder::undoManager()
{
    // The nearest override up the chain decides; without one the answer is null.
    Responder* n = nextResponder();
    return n ? n->undoManager() : nullptr;
}

// Answers the command for a key, "noop:" for a function key without one, or an empty string when
// the key should be treated as text. Only the first UTF-16 unit of the characters is examined.
QString Responder::commandForKeyEvent(const Event& e)
{
    const QString chars = e.charactersIgnoringModifiers();
    if (chars.isEmpty())
        return {};
    const char16_t c = chars.at(0).unicode();
    const ModifierFlags m = e.modifierFlags();
    const bool shift = m & ShiftKeyMask;
    const bool alt = m & AlternateKeyMask;
    const bool cmd = m & CommandKeyMask;
    // Shift picks the selecting variant. Both names are spelled out because they do not always
    // differ by a suffix alone, as with Option-Up and the page keys.
    auto sel = [shift](const char* plain, const char* extend) {
        return QString::fromLatin1(shift ? extend : plain);
    };
    switch (c) {
    case LeftArrowFunctionKey:
        // For arrows Command wins over Option, so both with Left go to the beginning of the line.
        // Shift and Option with Left give moveWordLeftAndModifySelection:.
        if (cmd) return sel("moveToBeginningOfLine:", "moveToBeginningOfLineAndModifySelection:");
        if (alt) return sel("moveWordLeft:", "moveWordLeftAndModifySelection:");
        return sel("moveLeft:", "moveLeftAndModifySelection:");
    case RightArrowFunctionKey:
        if (cmd) return sel("moveToEndOfLine:", "moveToEndOfLineAndModifySelection:");
        if (alt) return sel("moveWordRight:", "moveWordRightAndModifySelection:");
        return sel("moveRight:", "moveRightAndModifySelection:");
    case UpArrowFunctionKey:
        if (cmd) return sel("moveToBeginningOfDocument:", "moveToBeginningOfDocumentAndModifySelection:");
        if (alt) return sel("moveToBeginningOfParagraph:", "moveParagraphBackwardAndModifySelection:");
        return sel("moveUp:", "moveUpAndModifySelection:");
    case DownArrowFunctionKey:
        if (cmd) return sel("moveToEndOfDocument:", "moveToEndOfDocumentAndModifySelection:");
        if (alt) return sel("moveToEndOfParagraph:", "moveParagraphForwardAndModifySelection:");
        return sel("moveDown:", "moveDownAndModifySelection:");
    // Home and End move the caret along its line, and with Control to either
    // end of the text, as everywhere else on the desktop.
    case HomeFunctionKey:
        if (cmd) return sel("moveToBeginningOfDocument:", "moveToBeginningOfDocumentAndModifySelection:");
        return sel("moveToBeginningOfLine:", "moveToBeginningOfLineAndModifySelection:");
    case EndFunctionKey:
        if (cmd) return sel("moveToEndOfDocument:", "moveToEndOfDocumentAndModifySelection:");
        return sel("moveToEndOfLine:", "moveToEndOfLineAndModifySelection:");
    case PageUpFunctionKey:
        return sel("scrollPageUp:", "pageUpAndModifySelection:");
    case PageDownFunctionKey:
        return sel("scrollPageDown:", "pageDownAndModifySelection:");
    case DeleteCharacter:
    case BackspaceCharacter:
        // Here Option is tested before Command, the reverse of the arrows, so holding both deletes
        // a word.
        if (alt) return QStringLiteral("deleteWordBackward:");
        if (cmd) return QStringLiteral("deleteToBeginningOfLine:");
        return QStringLiteral("deleteBackward:");
    case DeleteFunctionKey:
        if (alt) return QStringLiteral("deleteWordForward:");
        return QStringLiteral("deleteForward:");
    case CarriageReturnCharacter:
    case NewlineCharacter:
    case EnterCharacter:
        if (alt) return QStringLiteral("insertNewlineIgnoringFieldEditor:");
        return QStringLiteral("insertNewline:");
    case TabCharacter:
        // Option is tested before Shift, so both together still insert a tab.
        if (alt) return QStringLiteral("insertTabIgnoringFieldEditor:");
        return shift ? QStringLiteral("insertBacktab:") : QStringLiteral("insertTab:");
    case BackTabCharacter:
        return QStringLiteral("insertBacktab:");
    case EscapeCharacter:
        return QStringLiteral("cancelOperation:");
    default:
        break;
    }
    // Reached only by keys the switch does not name; without this their private-use character
    // would be inserted as text.
    if (c >= 0xF700 && c <= 0xF8FF)
        return QStringLiteral("noop:"); // other function keys insert nothing
    return {};
}

void Responder::interpretKeyEvents(const std::vector<Event>& events)
{
    for (const Event& e : events) {
        if (e.type() != KeyDown)
            continue;
        // Looked up before the modifier test below, so that chords such as Command-Left still
        // reach their command.
        const QString command = commandForKeyEvent(e);
        if (!command.isEmpty()) {
            doCommandBySelector(command);
            continue;
        }
        // Control and Command chords insert nothing; their text is a control
        // character or a shortcut, not input.
        if (e.modifierFlags() & (ControlKeyMask | CommandKeyMask)) {
            // Sent as a command, so a responder can take it by registering "noop:"; otherwise it
            // beeps. Option is not in the mask, since it is used to type characters.
            doCommandBySelector(QStringLiteral("noop:"));
            continue;
        }
        // Unlike the lookup, this uses the characters with modifiers applied, which is what the
        // user typed.
        const QString text = e.characters();
        if (!text.isEmpty())
            insertText(text);
    }
}

void Responder::insertText(const QString& text)
{
    // The default only forwards, so text that no responder in the chain accepts ends in a beep at
    // the last one.
    if (auto* n = nextResponder())
        n->insertText(text);
    else
        beep();
}

void Responder::doCommandBySelector(const QString& action)
{
    // The search begins at this responder, which is also the sender that the handler sees, even
    // when one further up the chain runs the command.
    if (!tryToPerform(action, Sender(this)))
        beep();
}

} // namespace kit
