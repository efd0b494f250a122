/*
 * Translates between GDK/X11 key values and virtual-key codes, and turns GDK or X modifier masks
 * into MOD_* flags or engine event flags (and MOD_* back into an X mask). Letters, digits, keypad
 * digits and function keys are handled by arithmetic on contiguous ranges. The remaining keys are
 * handled by linear search of one table that both directions share. None of the functions keeps
 * any state.
 */
#include "platform/gtk/KeyMapping.h"

// Before the X headers: they define None and other plain-word macros.
#include "platform/desktop/Messages.h"
#include "platform/engine/EngineTypes.h"

#include <X11/X.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>

#include <iterator>

namespace platform::gtk {

namespace {

// One row of the shared table. Several keysyms may map to one virtual key, such as a punctuation
// key and its shifted form.
struct KeyPair {
  unsigned keysym;
  UINT virtual_key;
};

// Keys other than letters, digits and function keys. The X keysyms and
// the GDK key values share their numbers.
constexpr KeyPair kKeys[] = {
    {XK_BackSpace, VK_BACK},
    {XK_Tab, VK_TAB},
    {XK_ISO_Left_Tab, VK_TAB},
    {XK_Return, VK_RETURN},
    {XK_KP_Enter, VK_RETURN},
    {XK_Shift_L, VK_SHIFT},
    {XK_Shift_R, VK_SHIFT},
    {XK_Control_L, VK_CONTROL},
    {XK_Control_R, VK_CONTROL},
    {XK_Alt_L, VK_MENU},
    {XK_Alt_R, VK_MENU},
    {XK_Pause, 0x13},
    {XK_Caps_Lock, 0x14},
    {XK_Escape, VK_ESCAPE},
    {XK_space, VK_SPACE},
    {XK_Page_Up, 0x21},
    {XK_Page_Down, 0x22},
    {XK_End, 0x23},
    {XK_Home, 0x24},
    {XK_Left, VK_LEFT},
    {XK_Up, VK_UP},
    {XK_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},
    {XK_Print, 0x2C},
    {XK_Insert, 0x2D},
    {XK_Delete, VK_DELETE},
    {XK_Super_L, 0x5B},
    {XK_Super_R, 0x5C},
    {XK_Menu, 0x5D},
    {XK_KP_Multiply, 0x6A},
    {XK_KP_Add, 0x6B},
    {XK_KP_Subtract, 0x6D},
    {XK_KP_Decimal, 0x6E},
    {XK_KP_Divide, 0x6F},
    {XK_Num_Lock, 0x90},
    {XK_Scroll_Lock, 0x91},
    {XK_semicolon, 0xBA},
    {XK_colon, 0xBA},
    {XK_equal, 0xBB},
    {XK_plus, 0xBB},
    {XK_comma, 0xBC},
    {XK_less, 0xBC},
    {XK_minus, 0xBD},
    {XK_underscore, 0xBD},
    {XK_period, 0xBE},
    {XK_greater, 0xBE},
    {XK_slash, 0xBF},
    {XK_question, 0xBF},
    {XK_grave, 0xC0},
    {XK_asciitilde, 0xC0},
    {XK_bracketleft, 0xDB},
    {XK_braceleft, 0xDB},
    {XK_backslash, 0xDC},
    {XK_bar, 0xDC},
    {XK_bracketright, 0xDD},
    {XK_braceright, 0xDD},
    {XK_apostrophe, 0xDE},
    {XK_quotedbl, 0xDE},
};

// Shifted digits on a US layout, so that Shift+1 still reads as "1".
constexpr unsigned kShiftedDigits[] = {XK_parenright, XK_exclam,      XK_at,        XK_numbersign, XK_dollar,
                                       XK_percent,    XK_asciicircum, XK_ampersand, XK_asterisk,   XK_parenleft};

}  // namespace

// Tries the ranges first, then the shifted digits, then the table; the first match wins.
UINT VirtualKeyFromKeyval(unsigned keyval) {
  // Both letter cases give the upper-case code. For example, XK_c and XK_C both give 'A' + 2 =
  // 'C'.
  if (keyval >= XK_a && keyval <= XK_z) return 'A' + (keyval - XK_a);
  if (keyval >= XK_A && keyval <= XK_Z) return 'A' + (keyval - XK_A);
  if (keyval >= XK_0 && keyval <= XK_9) return '0' + (keyval - XK_0);
  // Keypad digits map onto ten consecutive codes. For example, XK_KP_3 gives 0x60 + 3 = 0x63.
  if (keyval >= XK_KP_0 && keyval <= XK_KP_9) return 0x60 + (keyval - XK_KP_0);
  // XK_F1 gives 0x70 and XK_F24 gives 0x70 + 23 = 0x87.
  if (keyval >= XK_F1 && keyval <= XK_F24) return 0x70 + (keyval - XK_F1);
  // The index in kShiftedDigits is the digit. For example, XK_exclam sits at index 1 and gives
  // '1'.
  for (std::size_t digit = 0; digit < std::size(kShiftedDigits); ++digit) {
    if (kShiftedDigits[digit] == keyval) return static_cast<UINT>('0' + digit);
  }
  for (const KeyPair& pair : kKeys) {
    if (pair.keysym == keyval) return pair.virtual_key;
  }
  // An unknown key value gives 0, which callers treat as "no key".
  return 0;
}

// The inverse of VirtualKeyFromKeyval, except that letters come back lower case: 'C' gives XK_a +
// 2, which is XK_c.
unsigned long KeysymFromVirtualKey(UINT virtual_key) {
  if (virtual_key >= 'A' && virtual_key <= 'Z') return XK_a + (virtual_key - 'A');
  if (virtual_key >= '0' && virtual_key <= '9') return XK_0 + (virtual_key - '0');
  // Covers the same ranges as VirtualKeyFromKeyval, so 0x63 gives XK_KP_3 and 0x87 gives XK_F24.
  if (virtual_key >= 0x60 && virtual_key <= 0x69) return XK_KP_0 + (virtual_key - 0x60);
  if (virtual_key >= 0x70 && virtual_key <= 0x87) return XK_F1 + (virtual_key - 0x70);
  for (const KeyPair& pair : kKeys) {
    if (pair.virtual_key == virtual_key) return pair.keysym;  // the first, unshifted form
  }
  return 0;
}

// Alt is read from MOD1; other modifier bits such as Lock are dropped.
UINT ModifiersFromGdkState(unsigned state) {
  UINT modifiers = 0;
  if (state & GDK_SHIFT_MASK) modifiers |= MOD_SHIFT;
  if (state & GDK_CONTROL_MASK) modifiers |= MOD_CONTROL;
  if (state & GDK_MOD1_MASK) modifiers |= MOD_ALT;
  // Either the Super or the Mod4 bit gives the Win flag, because the two bits can appear apart.
  if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) modifiers |= kModWin;
  return modifiers;
}

// The Win flag always goes out as Mod4Mask, which ModifiersFromXState reads back as kModWin, so
// the two functions round-trip these four flags.
unsigned XModifiersFromModifiers(UINT modifiers) {
  unsigned mask = 0;
  if (modifiers & MOD_SHIFT) mask |= ShiftMask;
  if (modifiers & MOD_CONTROL) mask |= ControlMask;
  if (modifiers & MOD_ALT) mask |= Mod1Mask;
  if (modifiers & kModWin) mask |= Mod4Mask;
  return mask;
}

UINT ModifiersFromXState(unsigned state) {
  UINT modifiers = 0;
  if (state & ShiftMask) modifiers |= MOD_SHIFT;
  if (state & ControlMask) modifiers |= MOD_CONTROL;
  if (state & Mod1Mask) modifiers |= MOD_ALT;
  if (state & Mod4Mask) modifiers |= kModWin;
  return modifiers;
}

// Unlike ModifiersFromGdkState, this also reports Caps Lock and a held left mouse button. Super or
// Mod4 becomes the engine's command flag.
std::uint32_t EventFlagsFromGdkState(unsigned state) {
  std::uint32_t flags = engine::EVENTFLAG_NONE;
  if (state & GDK_LOCK_MASK) flags |= engine::EVENTFLAG_CAPS_LOCK_ON;
  if (state & GDK_SHIFT_MASK) flags |= engine::EVENTFLAG_SHIFT_DOWN;
  if (state & GDK_CONTROL_MASK) flags |= engine::EVENTFLAG_CONTROL_DOWN;
  if (state & GDK_MOD1_MASK) flags |= engine::EVENTFLAG_ALT_DOWN;
  if (state & GDK_BUTTON1_MASK) flags |= engine::EVENTFLAG_LEFT_MOUSE_BUTTON;
  if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) flags |= engine::EVENTFLAG_COMMAND_DOWN;
  return flags;
}

}  // namespace platform::gtk
