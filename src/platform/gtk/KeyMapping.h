#pragma once
// Translation between GDK/X11 key values and the virtual-key codes and
// modifier flags the desktop core and the engine speak.
// Thread rules: pure functions.
#include <cstdint>

#include "platform/WindowTypes.h"

namespace platform::gtk {

// The virtual-key code of a GDK key value (letters and digits as their
// upper-case ASCII codes); 0 when there is none.
UINT VirtualKeyFromKeyval(unsigned keyval);
// The X keysym to grab for a virtual-key code; 0 when there is none.
unsigned long KeysymFromVirtualKey(UINT virtual_key);
// GdkModifierType bits -> MOD_* flags (MOD_ALT, MOD_CONTROL, MOD_SHIFT,
// MOD_WIN).
UINT ModifiersFromGdkState(unsigned state);
// MOD_* flags -> X modifier mask bits (ShiftMask, ControlMask, Mod1Mask,
// Mod4Mask).
unsigned XModifiersFromModifiers(UINT modifiers);
// X modifier mask bits -> MOD_* flags (Lock and NumLock ignored).
UINT ModifiersFromXState(unsigned state);
// GdkModifierType bits -> the engine's EVENTFLAG_* bits.
std::uint32_t EventFlagsFromGdkState(unsigned state);

inline constexpr UINT kModWin = 0x0008;  // MOD_WIN

}  // namespace platform::gtk
