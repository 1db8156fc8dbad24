/*
 * Builds Event values in two layers. The factories mouseEvent and keyEvent fill the common fields.
 * The wheel, enter/exit and other-event builders and the Qt mouse and wheel conversions start from
 * mouseEvent and add what is special to them, while both Qt key paths work out characters, flags
 * and key code first and end in keyEvent. Real and synthesized key presses share the same lookup
 * helpers, so a change to a table reaches both. The only mutable state is one process-wide clock,
 * which starts when it is first read.
 */
#include "kit/ui/Event.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace kit {

namespace {

// The timer is a function-local static, so it starts once, on the first call. Time zero is
// therefore that first reading, and timestamps can be compared only within one process.
QElapsedTimer& clock()
{
    // A QElapsedTimer is not running when constructed, and elapsed time read from an unstarted one
    // is undefined; the lambda starts it as part of the initialization.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

// Qt keys that have a function-key character or a control character.
struct SpecialKey {
    int qtKey;
    char16_t character;
    unsigned short keyCode;
};

// Two kinds of character are mixed here: function-key values from 0xF700 up, and control
// characters such as Return or Tab. A new control-character row must also be excluded by key in
// keyEventForQtKey and fromQtKey, or its events gain FunctionKeyMask. Key codes are not unique:
// Insert shares Help's and Backtab shares Tab's, so a code cannot be mapped back to one row.
constexpr SpecialKey kSpecialKeys[] = {
    {Qt::Key_Up, UpArrowFunctionKey, KeyCodeUpArrow},
    {Qt::Key_Down, DownArrowFunctionKey, KeyCodeDownArrow},
    {Qt::Key_Left, LeftArrowFunctionKey, KeyCodeLeftArrow},
    {Qt::Key_Right, RightArrowFunctionKey, KeyCodeRightArrow},
    {Qt::Key_Insert, InsertFunctionKey, KeyCodeHelp},
    {Qt::Key_Delete, DeleteFunctionKey, KeyCodeForwardDelete},
    {Qt::Key_Home, HomeFunctionKey, KeyCodeHome},
    {Qt::Key_End, EndFunctionKey, KeyCodeEnd},
    {Qt::Key_PageUp, PageUpFunctionKey, KeyCodePageUp},
    {Qt::Key_PageDown, PageDownFunctionKey, KeyCodePageDown},
    {Qt::Key_Help, HelpFunctionKey, KeyCodeHelp},
    {Qt::Key_Backspace, DeleteCharacter, KeyCodeDelete},
    {Qt::Key_Return, CarriageReturnCharacter, KeyCodeReturn},
    {Qt::Key_Enter, EnterCharacter, KeyCodeKeypadEnter},
    {Qt::Key_Tab, TabCharacter, KeyCodeTab},
    {Qt::Key_Backtab, BackTabCharacter, KeyCodeTab},
    {Qt::Key_Escape, EscapeCharacter, KeyCodeEscape},
};

const SpecialKey* findSpecial(int qtKey)
{
    for (const SpecialKey& k : kSpecialKeys)
        if (k.qtKey == qtKey)
            return &k;
    return nullptr;
}

// ANSI key codes of the printable keys, by the unshifted character.
unsigned short keyCodeForCharacter(char16_t c)
{
    // The codes follow no character order (5 is 23 but 6 is 22), hence a table instead of
    // arithmetic. Only unshifted characters are listed: an upper-case letter or "?" finds nothing,
    // so callers must reduce it first.
    static const std::pair<char16_t, unsigned short> table[] = {
        {u'a', KeyCodeA}, {u's', KeyCodeS}, {u'd', KeyCodeD}, {u'f', KeyCodeF}, {u'h', KeyCodeH},
        {u'g', KeyCodeG}, {u'z', KeyCodeZ}, {u'x', KeyCodeX}, {u'c', KeyCodeC}, {u'v', KeyCodeV},
        {u'b', KeyCodeB}, {u'q', KeyCodeQ}, {u'w', KeyCodeW}, {u'e', KeyCodeE}, {u'r', KeyCodeR},
        {u'y', KeyCodeY}, {u't', KeyCodeT}, {u'1', KeyCode1}, {u'2', KeyCode2}, {u'3', KeyCode3},
        {u'4', KeyCode4}, {u'6', KeyCode6}, {u'5', KeyCode5}, {u'=', KeyCodeEqual}, {u'9', KeyCode9},
        {u'7', KeyCode7}, {u'-', KeyCodeMinus}, {u'8', KeyCode8}, {u'0', KeyCode0},
        {u']', KeyCodeRightBracket}, {u'o', KeyCodeO}, {u'u', KeyCodeU}, {u'[', KeyCodeLeftBracket},
        {u'i', KeyCodeI}, {u'p', KeyCodeP}, {u'l', KeyCodeL}, {u'j', KeyCodeJ}, {u'\'', KeyCodeQuote},
        {u'k', KeyCodeK}, {u';', KeyCodeSemicolon}, {u'\\', KeyCodeBackslash}, {u',', KeyCodeComma},
        {u'/', KeyCodeSlash}, {u'n', KeyCodeN}, {u'm', KeyCodeM}, {u'.', KeyCodePeriod},
        {u' ', KeyCodeSpace}, {u'`', KeyCodeGrave},
    };
    for (const auto& [ch, code] : table)
        if (ch == c)
            return code;
    // Zero cannot mean "not found", since it is the code of the A key.
    return KeyCodeUnknown;
}

// The character a printable Qt key gives without modifiers.
QString plainCharacterForQtKey(int qtKey)
{
    // Must come before the ASCII range below, which contains the letters too but would return them
    // in upper case, as Qt numbers them.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return QString(QChar(char16_t(u'a' + (qtKey - Qt::Key_A))));
    if (qtKey >= Qt::Key_Space && qtKey <= Qt::Key_AsciiTilde)
        return QString(QChar(char16_t(qtKey)));
    // In this range a Qt key is its Unicode code point; from 0x01000000 up come keys without a
    // character. A code point beyond U+FFFF gives a string of two QChars, which keyCodeForQtKey
    // rejects by its size check.
    if (qtKey > 0xff && qtKey < 0x01000000)
        { const char32_t u = char32_t(qtKey); return QString::fromUcs4(&u, 1).toLower(); }
    // Also reached for 0x7f to 0xff; both key event builders then fall back on the text they were
    // given.
    return {};
}

} // namespace

double Event::now()
{
    return double(clock().nsecsElapsed()) / 1e9;
}

// Wheel and enter/exit events count as mouse events; ApplicationDefined does not, although
// otherEvent builds it through mouseEvent.
bool Event::isMouseEvent() const
{
    switch (type_) {
    case LeftMouseDown: case LeftMouseUp: case RightMouseDown: case RightMouseUp:
    case MouseMoved: case LeftMouseDragged: case RightMouseDragged: case MouseEntered:
    case MouseExited: case ScrollWheel: case OtherMouseDown: case OtherMouseUp:
    case OtherMouseDragged:
        return true;
    default:
        return false;
    }
}

bool Event::isKeyEvent() const
{
    return type_ == KeyDown || type_ == KeyUp || type_ == FlagsChanged;
}

Event Event::mouseEvent(EventType type, Point location, ModifierFlags modifiers, int clickCount,
                        Window* window, double timestamp)
{
    Event e;
    e.type_ = type;
    e.location_ = location;
    e.modifiers_ = modifiers;
    e.clickCount_ = clickCount;
    e.window_ = window;
    // Any negative timestamp, such as the default -1, means the current time; 0 is kept as a real
    // time.
    e.timestamp_ = timestamp < 0 ? now() : timestamp;
    // The button number follows from the event kind alone, so every "other" button reports 2.
    switch (type) {
    case RightMouseDown: case RightMouseUp: case RightMouseDragged: e.button_ = 1; break;
    case OtherMouseDown: case OtherMouseUp: case OtherMouseDragged: e.button_ = 2; break;
    default: e.button_ = 0; break;
    }
    return e;
}

Event Event::keyEvent(EventType type, Point location, ModifierFlags modifiers, const QString& characters,
                      const QString& charactersIgnoringModifiers, bool isARepeat,
                      unsigned short keyCode, Window* window, double timestamp)
{
    Event e;
    e.type_ = type;
    e.location_ = location;
    e.modifiers_ = modifiers;
    e.characters_ = characters;
    e.charactersIgnoring_ = charactersIgnoringModifiers;
    e.repeat_ = isARepeat;
    e.keyCode_ = keyCode;
    e.window_ = window;
    e.timestamp_ = timestamp < 0 ? now() : timestamp;
    return e;
}

QString Event::specialCharactersForQtKey(int qtKey)
{
    if (const SpecialKey* k = findSpecial(qtKey))
        return QString(QChar(k->character));
    // Qt numbers F1 to F35 consecutively, as do the character values: F5 gives 0xF704 + 4 =
    // 0xF708, and F35 gives 0xF726, just below InsertFunctionKey.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return QString(QChar(char16_t(F1FunctionKey + (qtKey - Qt::Key_F1))));
    return {};
}

unsigned short Event::keyCodeForQtKey(int qtKey, bool keypad)
{
    // Must precede the table lookup, which would answer 36 for Return instead of the keypad's 76.
    if (qtKey == Qt::Key_Return && keypad)
        return KeyCodeKeypadEnter;
    if (const SpecialKey* k = findSpecial(qtKey))
        return k->keyCode;
    switch (qtKey) {
    case Qt::Key_Shift: return KeyCodeShift;
    case Qt::Key_Control: return KeyCodeCommand; // Command is Ctrl here
    case Qt::Key_Meta: return KeyCodeControl;
    case Qt::Key_Alt: return KeyCodeOption;
    case Qt::Key_CapsLock: return KeyCodeCapsLock;
    default: break;
    }
    // Shifted punctuation lies on the key of its unshifted character.
    static const std::pair<int, char16_t> shifted[] = {
        {Qt::Key_Exclam, u'1'}, {Qt::Key_At, u'2'}, {Qt::Key_NumberSign, u'3'}, {Qt::Key_Dollar, u'4'},
        {Qt::Key_Percent, u'5'}, {Qt::Key_AsciiCircum, u'6'}, {Qt::Key_Ampersand, u'7'},
        {Qt::Key_Asterisk, u'8'}, {Qt::Key_ParenLeft, u'9'}, {Qt::Key_ParenRight, u'0'},
        {Qt::Key_Underscore, u'-'}, {Qt::Key_Plus, u'='}, {Qt::Key_BraceLeft, u'['},
        {Qt::Key_BraceRight, u']'}, {Qt::Key_Colon, u';'}, {Qt::Key_QuoteDbl, u'\''},
        {Qt::Key_Less, u','}, {Qt::Key_Greater, u'.'}, {Qt::Key_Question, u'/'},
        {Qt::Key_Bar, u'\\'}, {Qt::Key_AsciiTilde, u'`'},
    };
    // Tried before the plain lookup because that table lacks shifted characters: Key_Question
    // becomes "/" here and so 44, where "?" itself would give KeyCodeUnknown.
    for (const auto& [k, c] : shifted)
        if (k == qtKey)
            return keyCodeForCharacter(c);
    const QString plain = plainCharacterForQtKey(qtKey);
    if (plain.size() == 1)
        return keyCodeForCharacter(plain.at(0).unicode());
    return KeyCodeUnknown;
}

Event Event::keyEventForQtKey(EventType type, int qtKey, ModifierFlags modifiers, const QString& text,
                              Window* window)
{
    QString chars = specialCharactersForQtKey(qtKey);
    QString ignoring = chars;
    // Without text, the characters are made from the key: Key_A with Shift gives "A" in both
    // strings. toUpper leaves digits and punctuation alone, so a shifted symbol must be passed as
    // its own Qt key or as text. Shift is the one modifier that still shows in the "ignoring"
    // string.
    if (chars.isEmpty()) {
        const QString plain = plainCharacterForQtKey(qtKey);
        chars = text.isEmpty() ? ((modifiers & ShiftKeyMask) ? plain.toUpper() : plain) : text;
        ignoring = (modifiers & ShiftKeyMask) ? plain.toUpper() : plain;
        if (ignoring.isEmpty())
            ignoring = chars;
    }
    // Modifier changes carry no characters, whatever text was passed in.
    if (type == FlagsChanged)
        chars.clear(), ignoring.clear();
    ModifierFlags flags = modifiers;
    // Asks for the special characters again because chars may by now hold ordinary text or have
    // been cleared. The keys listed give control characters, not function-key values, and stay
    // unflagged; arrows, Home, F1 and the like are flagged.
    if (!specialCharactersForQtKey(qtKey).isEmpty() && qtKey != Qt::Key_Return && qtKey != Qt::Key_Tab
        && qtKey != Qt::Key_Backtab && qtKey != Qt::Key_Escape && qtKey != Qt::Key_Backspace
        && qtKey != Qt::Key_Enter)
        flags |= FunctionKeyMask;
    return keyEvent(type, Point{}, flags, chars, ignoring, false, keyCodeForQtKey(qtKey, false), window);
}

Event Event::scrollWheelEvent(Point location, float deltaX, float deltaY, ModifierFlags modifiers,
                              Window* window)
{
    // Leaves the precise flag false, so synthesized deltas read as lines, not pixels.
    Event e = mouseEvent(ScrollWheel, location, modifiers, 0, window);
    e.deltaX_ = deltaX;
    e.deltaY_ = deltaY;
    return e;
}

Event Event::enterExitEvent(EventType type, Point location, int trackingNumber, const QVariant& userData,
                            Window* window)
{
    Event e = mouseEvent(type, location, 0, 0, window);
    e.trackingNumber_ = trackingNumber;
    e.userData_ = userData;
    return e;
}

Event Event::otherEvent(EventType type, Point location, ModifierFlags modifiers, short subtype, long data1,
                        long data2, Window* window)
{
    Event e = mouseEvent(type, location, modifiers, 0, window);
    e.subtype_ = subtype;
    e.data1_ = data1;
    e.data2_ = data2;
    return e;
}

// Qt's Ctrl becomes Command and Meta becomes Control, matching the swap in keyCodeForQtKey;
// Ctrl+Shift gives 0x120000. AlphaShiftKeyMask is not set here, and FunctionKeyMask is added by
// the key event builders.
ModifierFlags Event::modifiersFromQt(Qt::KeyboardModifiers m)
{
    ModifierFlags f = 0;
    if (m & Qt::ShiftModifier) f |= ShiftKeyMask;
    if (m & Qt::MetaModifier) f |= ControlKeyMask;
    if (m & Qt::AltModifier) f |= AlternateKeyMask;
    if (m & Qt::ControlModifier) f |= CommandKeyMask;
    if (m & Qt::KeypadModifier) f |= NumericPadKeyMask;
    return f;
}

// Inverse of modifiersFromQt for the five shared modifiers. Caps lock and function-key bits have
// no counterpart here and are dropped, so a round trip can lose them.
Qt::KeyboardModifiers Event::modifiersToQt(ModifierFlags f)
{
    Qt::KeyboardModifiers m;
    if (f & ShiftKeyMask) m |= Qt::ShiftModifier;
    if (f & ControlKeyMask) m |= Qt::MetaModifier;
    if (f & AlternateKeyMask) m |= Qt::AltModifier;
    if (f & CommandKeyMask) m |= Qt::ControlModifier;
    if (f & NumericPadKeyMask) m |= Qt::KeypadModifier;
    return m;
}

Event Event::fromQtMouse(const QMouseEvent& qe, EventType type, Point location, int clickCount,
                         Window* window)
{
    // Timestamps use one clock for real and synthesized events alike.
    return mouseEvent(type, location, modifiersFromQt(qe.modifiers()), clickCount, window, now());
}

Event Event::fromQtKey(const QKeyEvent& qe, Window* window)
{
    const int key = qe.key();
    const bool keypad = qe.modifiers() & Qt::KeypadModifier;
    ModifierFlags flags = modifiersFromQt(qe.modifiers());
    EventType type = qe.type() == QEvent::KeyRelease ? KeyUp : KeyDown;
    const bool modifierKey = key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta
                             || key == Qt::Key_Alt || key == Qt::Key_CapsLock || key == Qt::Key_AltGr;
    // Press and release of a modifier both become FlagsChanged, replacing the KeyDown or KeyUp
    // chosen above; the strings then stay empty.
    if (modifierKey)
        type = FlagsChanged;
    QString chars = specialCharactersForQtKey(key);
    QString ignoring = chars;
    if (chars.isEmpty() && !modifierKey) {
        chars = qe.text();
        // Control chords give control characters in text(); the platform
        // gives the key's letter.
        if (!chars.isEmpty() && chars.at(0).unicode() < 0x20)
            chars = plainCharacterForQtKey(key);
        // Ctrl+C arrives with text U+0003, which was replaced by "c" above, and this gives "c" for
        // the other string as well. A key with no plain character uses its text for both.
        QString plain = plainCharacterForQtKey(key);
        if (plain.isEmpty())
            plain = chars;
        ignoring = (flags & ShiftKeyMask) ? plain.toUpper() : plain;
        // Text can be empty for a key that has a character; the key's own character then stands
        // in.
        if (chars.isEmpty())
            chars = ignoring;
    }
    // Same exclusions as in keyEventForQtKey; keep the two lists alike, or synthesized and real
    // presses of one key will differ in their flags.
    if (!specialCharactersForQtKey(key).isEmpty() && key != Qt::Key_Return && key != Qt::Key_Enter
        && key != Qt::Key_Tab && key != Qt::Key_Backtab && key != Qt::Key_Escape && key != Qt::Key_Backspace)
        flags |= FunctionKeyMask;
    Event e = keyEvent(type, Point{}, flags, chars, ignoring, qe.isAutoRepeat(), keyCodeForQtKey(key, keypad),
                       window, now());
    return e;
}

Event Event::fromQtWheel(const QWheelEvent& qe, Point location, Window* window)
{
    Event e = mouseEvent(ScrollWheel, location, modifiersFromQt(qe.modifiers()), 0, window, now());
    // One notch (120 eighths of a degree) is one line, as the platform's
    // wheel deltas count lines; y up means wheel away from the user is
    // positive, which is Qt's sign too.
    const QPoint pixels = qe.pixelDelta();
    // Pixel deltas win when either axis is nonzero. The unit of the deltas therefore varies, and a
    // reader must check hasPreciseScrollingDeltas before treating them as lines.
    if (!pixels.isNull()) {
        e.precise_ = true;
        e.deltaX_ = float(pixels.x());
        e.deltaY_ = float(pixels.y());
    } else {
        // Dividing as float keeps partial notches: an angle of 30 gives 0.25 line.
        e.deltaX_ = float(qe.angleDelta().x()) / 120.0f;
        e.deltaY_ = float(qe.angleDelta().y()) / 120.0f;
    }
    return e;
}

} // namespace kit
