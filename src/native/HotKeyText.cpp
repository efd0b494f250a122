/*
 * Turns a hot key's virtual-key code and modifier bits into its displayed text, as the modifier
 * prefix followed by the key's name.
 */
#include "native/HotKeyText.h"

namespace native {

std::string HotKeyText::Of(UINT key, UINT modifiers) {
  // Key 0 reads as no key whatever the modifiers; a key without a name leaves only the prefix,
  // e.g. modifiers 2 with an unnamed key give "Ctrl+".
  if (key == 0) return kNone;
  return Prefix(modifiers) + KeyName(key);
}

std::string HotKeyText::Prefix(UINT modifiers) {
  switch (modifiers) {
    case 1: return "Alt+";
    case 2: return "Ctrl+";
    case 3: return "Ctrl+Alt+";
    case 4: return "Shift+";
    case 5: return "Shift+Alt+";
    case 6: return "Ctrl+Shift+";
    case 7: return "Ctrl+Shift+Alt+";
    // Only combinations of the bits 1, 2 and 4 have a prefix; 8 or any higher bit gives none.
    default: return {};
  }
}

std::string HotKeyText::KeyName(UINT key) {
  switch (key) {
    case 0x0D: return "Enter";
    case 0x1B: return "ESC";
    case 0x21: return "PageUp";
    case 0x22: return "PageDown";
    case 0x23: return "End";
    case 0x24: return "Home";
    case 0x25: return "Left";
    case 0x26: return "Up";
    case 0x27: return "Right";
    case 0x28: return "Down";
    case 0x2D: return "Insert";
    case 0x6A: return "Num *";
    case 0x6B: return "Num +";
    case 0x6E: return "Num Del";
    // The punctuation keys as a US layout maps them.
    case 0xBA: return ";";
    case 0xBB: return "=";
    case 0xBC: return ",";
    case 0xBD: return "-";
    case 0xBE: return ".";
    case 0xBF: return "/";
    case 0xC0: return "`";
    case 0xDB: return "[";
    case 0xDC: return "\\";
    case 0xDD: return "]";
    case 0xDE: return "'";
    default: break;
  }
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, static_cast<char>(key));
  // Ranges count from their first code: 0x65 reads "Num 5", and 0x7B reads "F12" since 0x7B − 0x6F
  // is 12.
  if (key >= 0x60 && key <= 0x69) return "Num " + std::to_string(key - 0x60);
  if (key >= 0x70 && key <= 0x7B) return "F" + std::to_string(key - 0x6F);
  return {};
}

}  // namespace native
