// Mapping of Qt input to the platform's event values.
#include "kit/ui/Event.h"

#include <QKeyEvent>

using namespace kit;

// These key events carry no text, so the character has to be derived from the Qt key code alone.
TEST(EventKeys, QtKeysMapToFunctionCharactersAndKeyCodes)
{
    // One row for each key: the single UTF-16 unit expected as its text, the platform's key code,
    // and whether the event must carry the function key flag.
    struct Case {
        int qtKey;
        char16_t character;
        unsigned short keyCode;
        bool functionKey;
    };
    // The two deleting keys are easily confused. Qt's Delete is the forward delete and counts as a
    // function key, while Backspace gives the plain delete character and KeyCodeDelete. Return and
    // the keypad's Enter also differ in both character and key code.
    const std::vector<Case> cases = {
        {Qt::Key_Up, UpArrowFunctionKey, KeyCodeUpArrow, true},
        {Qt::Key_Down, DownArrowFunctionKey, KeyCodeDownArrow, true},
        {Qt::Key_Left, LeftArrowFunctionKey, KeyCodeLeftArrow, true},
        {Qt::Key_Right, RightArrowFunctionKey, KeyCodeRightArrow, true},
        {Qt::Key_Delete, DeleteFunctionKey, KeyCodeForwardDelete, true},
        {Qt::Key_Home, HomeFunctionKey, KeyCodeHome, true},
        {Qt::Key_End, EndFunctionKey, KeyCodeEnd, true},
        {Qt::Key_PageUp, PageUpFunctionKey, KeyCodePageUp, true},
        {Qt::Key_PageDown, PageDownFunctionKey, KeyCodePageDown, true},
        {Qt::Key_Backspace, DeleteCharacter, KeyCodeDelete, false},
        {Qt::Key_Return, CarriageReturnCharacter, KeyCodeReturn, false},
        {Qt::Key_Enter, EnterCharacter, KeyCodeKeypadEnter, false},
        {Qt::Key_Tab, TabCharacter, KeyCodeTab, false},
        {Qt::Key_Escape, EscapeCharacter, KeyCodeEscape, false},
        {Qt::Key_F1, F1FunctionKey, KeyCodeUnknown, true},
    };
    for (const Case& c : cases) {
        QKeyEvent qe(QEvent::KeyPress, c.qtKey, Qt::NoModifier);
        const Event e = Event::fromQtKey(qe, nullptr);
        EXPECT_EQ(e.type(), KeyDown);
        // This stops the test when the text is not exactly one character, because the next check
        // reads index 0.
        ASSERT_EQ(e.characters().size(), 1) << c.qtKey;
        EXPECT_EQ(e.characters().at(0).unicode(), c.character) << c.qtKey;
        EXPECT_EQ(e.charactersIgnoringModifiers(), e.characters()) << c.qtKey;
        // KeyCodeUnknown in a row means that the key code is left unchecked, as for F1.
        if (c.keyCode != KeyCodeUnknown)
            EXPECT_EQ(e.keyCode(), c.keyCode) << c.qtKey;
        EXPECT_EQ(bool(e.modifierFlags() & FunctionKeyMask), c.functionKey) << c.qtKey;
    }
}

TEST(EventKeys, PrintableKeysAndModifiers)
{
    // The text is what Qt puts into the event; the two strings after it are what the platform
    // event must report with and without regard to modifiers.
    struct Case {
        int qtKey;
        Qt::KeyboardModifiers mods;
        const char* text;
        const char* characters;
        const char* ignoring;
        unsigned short keyCode;
        ModifierFlags flags;
    };
    // Shift is not among the ignored modifiers: Shift with A gives "A" in both strings. Qt reports
    // the exclamation mark as a key of its own, but the key code names the key pressed, so it must
    // be that of 1.
    const std::vector<Case> cases = {
        {Qt::Key_A, Qt::NoModifier, "a", "a", "a", KeyCodeA, 0},
        {Qt::Key_A, Qt::ShiftModifier, "A", "A", "A", KeyCodeA, ShiftKeyMask},
        // Ctrl is Command here: the text is a control character, the event carries the letter.
        {Qt::Key_C, Qt::ControlModifier, "\x03", "c", "c", KeyCodeC, CommandKeyMask},
        {Qt::Key_BracketLeft, Qt::NoModifier, "[", "[", "[", KeyCodeLeftBracket, 0},
        {Qt::Key_BracketRight, Qt::AltModifier, "]", "]", "]", KeyCodeRightBracket, AlternateKeyMask},
        {Qt::Key_1, Qt::MetaModifier, "1", "1", "1", KeyCode1, ControlKeyMask},
        {Qt::Key_Exclam, Qt::ShiftModifier, "!", "!", "!", KeyCode1, ShiftKeyMask},
    };
    for (const Case& c : cases) {
        QKeyEvent qe(QEvent::KeyPress, c.qtKey, c.mods, QString::fromLatin1(c.text));
        const Event e = Event::fromQtKey(qe, nullptr);
        EXPECT_EQ(e.characters(), QString::fromLatin1(c.characters)) << c.text;
        EXPECT_EQ(e.charactersIgnoringModifiers(), QString::fromLatin1(c.ignoring)) << c.text;
        EXPECT_EQ(e.keyCode(), c.keyCode) << c.text;
        // The function key flag is masked out along with the device-dependent bits, so only the
        // modifiers held are compared.
        EXPECT_EQ(e.modifierFlags() & DeviceIndependentModifierFlagsMask & ~FunctionKeyMask, c.flags) << c.text;
    }
}

TEST(EventKeys, ModifierKeysAreFlagsChangedAndReleasesAreKeyUp)
{
    // Qt reports a modifier as an ordinary key press. It must become a change of flags with no
    // characters, not a key down.
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(Event::fromQtKey(shift, nullptr).type(), FlagsChanged);
    EXPECT_TRUE(Event::fromQtKey(shift, nullptr).characters().isEmpty());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    EXPECT_EQ(Event::fromQtKey(release, nullptr).type(), KeyUp);
    // Qt can report the keypad's Enter as Return with the keypad modifier, and this form must give
    // the same key code as Key_Enter.
    QKeyEvent keypadReturn(QEvent::KeyPress, Qt::Key_Return, Qt::KeypadModifier);
    EXPECT_EQ(Event::fromQtKey(keypadReturn, nullptr).keyCode(), KeyCodeKeypadEnter);
}

TEST(EventModifiers, RoundTripBetweenQtAndPlatformFlags)
{
    const Qt::KeyboardModifiers all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    EXPECT_EQ(Event::modifiersFromQt(all), ShiftKeyMask | CommandKeyMask | AlternateKeyMask | ControlKeyMask);
    EXPECT_EQ(Event::modifiersToQt(Event::modifiersFromQt(all)), all);
    // With all four modifiers set, a swap of Command and Control would go unnoticed, since both
    // sides would still hold the same set. The single modifiers show which one maps to which.
    EXPECT_EQ(Event::modifiersFromQt(Qt::ControlModifier), CommandKeyMask);
    EXPECT_EQ(Event::modifiersFromQt(Qt::MetaModifier), ControlKeyMask);
}

TEST(EventMasks, TypesKeepTheirNumbersAndMasks)
{
    // The numeric value is fixed as well as the name, so a reordering of the event types fails
    // here.
    EXPECT_EQ(int(LeftMouseUp), 2);
    EXPECT_EQ(eventMaskFromType(LeftMouseDragged), LeftMouseDraggedMask);
    const Event e = Event::mouseEvent(LeftMouseUp, Point(1, 2), ShiftKeyMask, 2);
    EXPECT_TRUE(e.isMouseEvent());
    EXPECT_FALSE(e.isKeyEvent());
    EXPECT_EQ(e.clickCount(), 2);
    EXPECT_EQ(e.locationInWindow(), Point(1, 2));
    // No time was passed in, so the factory method has to fill in the timestamp itself.
    EXPECT_GT(e.timestamp(), 0.0);
}
