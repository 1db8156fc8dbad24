// Input events as the view layer sees them: a value type with the platform's
// event kinds, modifier masks and key codes, made from Qt input events or
// synthesized (tests, tracking loops, replays).
#pragma once

#include "kit/graphics/Geometry.h"

#include <QString>
#include <QVariant>
#include <cstdint>

class QInputEvent;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

namespace kit {

class Window;

// Event kinds keep the platform's numbering: callers compare with the numbers
// (a left mouse-up is 2).
enum EventType : int {
    LeftMouseDown = 1,
    LeftMouseUp = 2,
    RightMouseDown = 3,
    RightMouseUp = 4,
    MouseMoved = 5,
    LeftMouseDragged = 6,
    RightMouseDragged = 7,
    MouseEntered = 8,
    MouseExited = 9,
    KeyDown = 10,
    KeyUp = 11,
    FlagsChanged = 12,
    ApplicationDefined = 15,
    ScrollWheel = 22,
    OtherMouseDown = 25,
    OtherMouseUp = 26,
    OtherMouseDragged = 27,
};

// Masks for nextEventMatchingMask: one bit per kind.
using EventMask = std::uint32_t;
constexpr EventMask eventMaskFromType(EventType t) { return EventMask(1) << int(t); }
constexpr EventMask LeftMouseDownMask = EventMask(1) << LeftMouseDown;
constexpr EventMask LeftMouseUpMask = EventMask(1) << LeftMouseUp;
constexpr EventMask RightMouseDownMask = EventMask(1) << RightMouseDown;
constexpr EventMask RightMouseUpMask = EventMask(1) << RightMouseUp;
constexpr EventMask MouseMovedMask = EventMask(1) << MouseMoved;
constexpr EventMask LeftMouseDraggedMask = EventMask(1) << LeftMouseDragged;
constexpr EventMask RightMouseDraggedMask = EventMask(1) << RightMouseDragged;
constexpr EventMask MouseEnteredMask = EventMask(1) << MouseEntered;
constexpr EventMask MouseExitedMask = EventMask(1) << MouseExited;
constexpr EventMask KeyDownMask = EventMask(1) << KeyDown;
constexpr EventMask KeyUpMask = EventMask(1) << KeyUp;
constexpr EventMask FlagsChangedMask = EventMask(1) << FlagsChanged;
constexpr EventMask ApplicationDefinedMask = EventMask(1) << ApplicationDefined;
constexpr EventMask ScrollWheelMask = EventMask(1) << ScrollWheel;
constexpr EventMask OtherMouseDownMask = EventMask(1) << OtherMouseDown;
constexpr EventMask OtherMouseUpMask = EventMask(1) << OtherMouseUp;
constexpr EventMask OtherMouseDraggedMask = EventMask(1) << OtherMouseDragged;
constexpr EventMask AnyEventMask = 0xffffffffu;

// Modifier flags. Shift, Control, Option and Command map to Qt's Shift, Meta,
// Alt and Ctrl, so Command-shortcuts land on the Ctrl key on Linux.
using ModifierFlags = std::uint32_t;
constexpr ModifierFlags AlphaShiftKeyMask = 1u << 16;
constexpr ModifierFlags ShiftKeyMask = 1u << 17;
constexpr ModifierFlags ControlKeyMask = 1u << 18;
constexpr ModifierFlags AlternateKeyMask = 1u << 19;
constexpr ModifierFlags CommandKeyMask = 1u << 20;
constexpr ModifierFlags NumericPadKeyMask = 1u << 21;
constexpr ModifierFlags FunctionKeyMask = 1u << 23;
constexpr ModifierFlags DeviceIndependentModifierFlagsMask = 0xffff0000u;

// Unicode values the platform puts in `characters` for keys without a glyph.
enum FunctionKey : char16_t {
    UpArrowFunctionKey = 0xF700,
    DownArrowFunctionKey = 0xF701,
    LeftArrowFunctionKey = 0xF702,
    RightArrowFunctionKey = 0xF703,
    F1FunctionKey = 0xF704, // F2 ... F35 follow in order
    InsertFunctionKey = 0xF727,
    DeleteFunctionKey = 0xF728, // forward delete
    HomeFunctionKey = 0xF729,
    BeginFunctionKey = 0xF72A,
    EndFunctionKey = 0xF72B,
    PageUpFunctionKey = 0xF72C,
    PageDownFunctionKey = 0xF72D,
    HelpFunctionKey = 0xF746,
};
constexpr char16_t EnterCharacter = 0x0003;
constexpr char16_t BackspaceCharacter = 0x0008;
constexpr char16_t TabCharacter = 0x0009;
constexpr char16_t NewlineCharacter = 0x000A;
constexpr char16_t CarriageReturnCharacter = 0x000D;
constexpr char16_t BackTabCharacter = 0x0019;
constexpr char16_t EscapeCharacter = 0x001B;
constexpr char16_t DeleteCharacter = 0x007F; // the backspace key

// Hardware-independent key codes of the platform's ANSI keyboard, which the
// keyboard handlers compare with (36 Return, 76 keypad Enter, 33 "[", ...).
enum KeyCode : unsigned short {
    KeyCodeA = 0, KeyCodeS = 1, KeyCodeD = 2, KeyCodeF = 3, KeyCodeH = 4, KeyCodeG = 5,
    KeyCodeZ = 6, KeyCodeX = 7, KeyCodeC = 8, KeyCodeV = 9, KeyCodeB = 11, KeyCodeQ = 12,
    KeyCodeW = 13, KeyCodeE = 14, KeyCodeR = 15, KeyCodeY = 16, KeyCodeT = 17,
    KeyCode1 = 18, KeyCode2 = 19, KeyCode3 = 20, KeyCode4 = 21, KeyCode6 = 22, KeyCode5 = 23,
    KeyCodeEqual = 24, KeyCode9 = 25, KeyCode7 = 26, KeyCodeMinus = 27, KeyCode8 = 28,
    KeyCode0 = 29, KeyCodeRightBracket = 30, KeyCodeO = 31, KeyCodeU = 32,
    KeyCodeLeftBracket = 33, KeyCodeI = 34, KeyCodeP = 35, KeyCodeReturn = 36,
    KeyCodeL = 37, KeyCodeJ = 38, KeyCodeQuote = 39, KeyCodeK = 40, KeyCodeSemicolon = 41,
    KeyCodeBackslash = 42, KeyCodeComma = 43, KeyCodeSlash = 44, KeyCodeN = 45, KeyCodeM = 46,
    KeyCodePeriod = 47, KeyCodeTab = 48, KeyCodeSpace = 49, KeyCodeGrave = 50,
    KeyCodeDelete = 51, KeyCodeEscape = 53, KeyCodeCommand = 55, KeyCodeShift = 56,
    KeyCodeCapsLock = 57, KeyCodeOption = 58, KeyCodeControl = 59, KeyCodeKeypadEnter = 76,
    KeyCodeHelp = 114, KeyCodeHome = 115, KeyCodePageUp = 116, KeyCodeForwardDelete = 117,
    KeyCodeEnd = 119, KeyCodePageDown = 121, KeyCodeLeftArrow = 123, KeyCodeRightArrow = 124,
    KeyCodeDownArrow = 125, KeyCodeUpArrow = 126,
    KeyCodeUnknown = 0xFFFF,
};

class Event {
public:
    Event() = default;

    // Synthesized events. `location` is in the window's base coordinates (y
    // up from the bottom of the window's content area).
    static Event mouseEvent(EventType type, Point location, ModifierFlags modifiers = 0,
                            int clickCount = 1, Window* window = nullptr,
                            double timestamp = -1);
    static Event keyEvent(EventType type, Point location, ModifierFlags modifiers,
                          const QString& characters, const QString& charactersIgnoringModifiers,
                          bool isARepeat, unsigned short keyCode, Window* window = nullptr,
                          double timestamp = -1);
    // A key event made from a Qt key (Qt::Key_Left ...) and Qt text, mapped as
    // real key presses are.
    static Event keyEventForQtKey(EventType type, int qtKey, ModifierFlags modifiers,
                                  const QString& text = {}, Window* window = nullptr);
    static Event scrollWheelEvent(Point location, float deltaX, float deltaY,
                                  ModifierFlags modifiers = 0, Window* window = nullptr);
    static Event enterExitEvent(EventType type, Point location, int trackingNumber,
                                const QVariant& userData, Window* window = nullptr);
    static Event otherEvent(EventType type, Point location, ModifierFlags modifiers,
                            short subtype, long data1, long data2, Window* window = nullptr);

    // Conversions from Qt input events; `location` is already in window base
    // coordinates (the host did the flip).
    static ModifierFlags modifiersFromQt(Qt::KeyboardModifiers m);
    static Qt::KeyboardModifiers modifiersToQt(ModifierFlags f);
    static Event fromQtMouse(const QMouseEvent& e, EventType type, Point location, int clickCount,
                             Window* window);
    static Event fromQtKey(const QKeyEvent& e, Window* window);
    static Event fromQtWheel(const QWheelEvent& e, Point location, Window* window);
    static unsigned short keyCodeForQtKey(int qtKey, bool keypad);
    // The characters a key without a glyph puts in `characters` (a function
    // key value, Return, Tab, ...), or an empty string for other keys.
    static QString specialCharactersForQtKey(int qtKey);

    EventType type() const { return type_; }
    bool isValid() const { return type_ != EventType(0); }
    Point locationInWindow() const { return location_; }
    ModifierFlags modifierFlags() const { return modifiers_; }
    int clickCount() const { return clickCount_; }
    QString characters() const { return characters_; }
    QString charactersIgnoringModifiers() const { return charactersIgnoring_; }
    bool isARepeat() const { return repeat_; }
    unsigned short keyCode() const { return keyCode_; }
    double timestamp() const { return timestamp_; }
    float deltaX() const { return deltaX_; }
    float deltaY() const { return deltaY_; }
    float deltaZ() const { return 0.0f; }
    // Wheel deltas in pixels when the device reports them (touchpads).
    bool hasPreciseScrollingDeltas() const { return precise_; }
    int trackingNumber() const { return trackingNumber_; }
    QVariant userData() const { return userData_; }
    short subtype() const { return subtype_; }
    long data1() const { return data1_; }
    long data2() const { return data2_; }
    int buttonNumber() const { return button_; }
    Window* window() const { return window_; }

    void setLocationInWindow(Point p) { location_ = p; }
    void setWindow(Window* w) { window_ = w; }
    void setType(EventType t) { type_ = t; }
    void setModifierFlags(ModifierFlags f) { modifiers_ = f; }

    bool isMouseEvent() const;
    bool isKeyEvent() const;

    // Seconds since an arbitrary start, monotonic: the clock of `timestamp`.
    static double now();

private:
    EventType type_ = EventType(0);
    Point location_{};
    ModifierFlags modifiers_ = 0;
    int clickCount_ = 0;
    QString characters_;
    QString charactersIgnoring_;
    bool repeat_ = false;
    unsigned short keyCode_ = KeyCodeUnknown;
    double timestamp_ = 0;
    float deltaX_ = 0, deltaY_ = 0;
    bool precise_ = false;
    int trackingNumber_ = 0;
    QVariant userData_;
    short subtype_ = 0;
    long data1_ = 0, data2_ = 0;
    int button_ = 0;
    Window* window_ = nullptr;
};

} // namespace kit
