/*
 * Keeps the keys one window answers, each an id with a virtual key and an exact modifier set. add
 * and match both mask modifiers down to Alt, Control and Shift, so other bits never decide a
 * match. HeldModifiers builds such a set from the modifier keys that are down right now.
 */
#include "native/toolkit/HotKeyTable.h"

#include <algorithm>

#include "platform/desktop/DesktopApi.h"

namespace native {

namespace {
constexpr UINT kKnownModifiers = MOD_ALT | MOD_CONTROL | MOD_SHIFT;
}  // namespace

bool HotKeyTable::add(int id, UINT modifiers, UINT virtual_key) {
  modifiers &= kKnownModifiers;
  for (const Key& key : keys_) {
    // Only another id already holding the same combination refuses. Example: id 3 holds Ctrl+S;
    // add(5, MOD_CONTROL, 'S') fails, while add(3, MOD_CONTROL, 'S') passes and replaces id 3's
    // entry.
    if (key.id != id && key.modifiers == modifiers && key.virtual_key == virtual_key) return false;
  }
  // Dropping the id's old entry first keeps one entry per id. Together with the check above, at
  // most one entry can match a key.
  remove(id);
  keys_.push_back(Key{id, modifiers, virtual_key});
  return true;
}

void HotKeyTable::remove(int id) {
  std::erase_if(keys_, [id](const Key& key) { return key.id == id; });
}

std::optional<int> HotKeyTable::match(UINT modifiers, UINT virtual_key) const {
  modifiers &= kKnownModifiers;
  for (const Key& key : keys_) {
    if (key.virtual_key == virtual_key && key.modifiers == modifiers) return key.id;
  }
  return std::nullopt;
}

UINT HotKeyTable::HeldModifiers() {
  auto held = [](int vk) { return (platform::GetKeyState(vk) & 0x8000) != 0; };
  UINT modifiers = 0;
  if (held(VK_SHIFT)) modifiers |= MOD_SHIFT;
  if (held(VK_CONTROL)) modifiers |= MOD_CONTROL;
  if (held(VK_MENU)) modifiers |= MOD_ALT;
  return modifiers;
}

}  // namespace native
