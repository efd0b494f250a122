#pragma once
// How a hot key reads in the settings window: "Ctrl+Alt+X", "F12",
// "Ctrl+Shift+Num 5", "无(None)" for no key. Modifiers: Alt 1, Control 2,
// Shift 4; keys are virtual-key codes.
// Thread rules: none (pure).
#include <string>

#include "platform/WindowTypes.h"

namespace native {

class HotKeyText {
 public:
  static constexpr const char* kNone = "无(None)";

  static std::string Of(UINT key, UINT modifiers);
  // The modifiers prefix ("Ctrl+Alt+"); empty for 0 and unknown values.
  static std::string Prefix(UINT modifiers);
  // The key's own name; empty for keys without one.
  static std::string KeyName(UINT key);
};

}  // namespace native
