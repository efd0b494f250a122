#pragma once
// The keys one native window answers while it has the keyboard: each entry
// is an identifier with a virtual key and the modifiers (MOD_ALT,
// MOD_CONTROL, MOD_SHIFT) that must be held, no more and no fewer.
// Unlike the desktop's global hot keys these are never grabbed from the
// rest of the screen: a box's Escape must not take Escape away from every
// other program while the box is open.
//
// Thread rules: the window's thread.
#include <optional>
#include <vector>

#include "platform/WindowTypes.h"

namespace native {

class HotKeyTable {
 public:
  // False when the key with these modifiers belongs to another identifier
  // already; an identifier registered again takes the new key.
  bool add(int id, UINT modifiers, UINT virtual_key);
  void remove(int id);
  // The identifier of the key pressed with `modifiers` held; none when no
  // entry matches.
  std::optional<int> match(UINT modifiers, UINT virtual_key) const;
  bool empty() const { return keys_.empty(); }

  // The modifiers the desktop reports as held right now.
  static UINT HeldModifiers();

 private:
  struct Key {
    int id;
    UINT modifiers;
    UINT virtual_key;
  };
  std::vector<Key> keys_;
};

}  // namespace native
