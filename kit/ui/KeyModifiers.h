// The keyboard modifiers held down right now, outside any event: a menu
// command asks them to choose between two behaviours (open or run).
#pragma once

#include "kit/ui/Event.h"

#include <optional>

namespace kit {

// The modifier flags of the keys down now (ShiftKeyMask, ControlKeyMask,
// AlternateKeyMask, CommandKeyMask); 0 when none is down or no GUI
// application exists.
ModifierFlags currentModifierFlags();

// Tests: a fixed answer; none asks the system again.
void setCurrentModifierFlagsForTesting(std::optional<ModifierFlags> flags);

} // namespace kit
