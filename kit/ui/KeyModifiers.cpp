#include "kit/ui/KeyModifiers.h"

#include <QGuiApplication>

namespace kit {

namespace {

std::optional<ModifierFlags>& overrideSlot()
{
    static std::optional<ModifierFlags> flags;
    return flags;
}

} // namespace

ModifierFlags currentModifierFlags()
{
    if (overrideSlot())
        return *overrideSlot();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 0;
    // Asks the window system, not the last event: the menu that sends the
    // command may have eaten the key events that changed the modifiers.
    // The keypad bit says where a key came from, not that one is held.
    return Event::modifiersFromQt(QGuiApplication::queryKeyboardModifiers()) & ~NumericPadKeyMask;
}

void setCurrentModifierFlagsForTesting(std::optional<ModifierFlags> flags)
{
    overrideSlot() = flags;
}

} // namespace kit
