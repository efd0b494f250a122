/*
 * For each stroke, the stroke is recorded and the held modifiers and Caps Lock state are updated
 * under the lock. The stroke is then sent to the backend as a key press or release, outside the
 * lock, with the modifiers as they stand after that stroke.
 */
#include "platform/sim/SimKeyboard.h"

#include "platform/desktop/Messages.h"
#include "platform/sim/SimBackend.h"

namespace platform::sim {

namespace {

UINT ModifierOf(UINT virtual_key) {
  switch (virtual_key) {
    case VK_SHIFT: return MOD_SHIFT;
    case VK_CONTROL: return MOD_CONTROL;
    case VK_MENU: return MOD_ALT;
    default: return 0;
  }
}

}  // namespace

SimKeyboard::SimKeyboard(SimBackend& backend) : backend_(backend) {}

bool SimKeyboard::Inject(const std::vector<KeyStroke>& strokes) {
  for (const KeyStroke& stroke : strokes) {
    UINT modifiers = 0;
    {
      std::lock_guard lock(mutex_);
      injected_.push_back(stroke);
      const UINT modifier = ModifierOf(stroke.virtual_key);
      // Only Shift, Control and Alt change the flags. So Shift down already carries MOD_SHIFT, a
      // following A down carries it too, and Shift up clears it.
      modifiers_ = stroke.down ? (modifiers_ | modifier) : (modifiers_ & ~modifier);
      modifiers = modifiers_;
      if (stroke.virtual_key == kVirtualKeyCapsLock) {
        // The lock flips on the press; auto-repeat of a held key does not.
        if (stroke.down && !caps_lock_down_) caps_lock_on_ = !caps_lock_on_;
        caps_lock_down_ = stroke.down;
      }
    }
    if (stroke.down) {
      backend_.keyDown(stroke.virtual_key, modifiers);
    } else {
      backend_.keyUp(stroke.virtual_key, modifiers);
    }
  }
  // Always true: the sim keyboard never refuses strokes.
  return true;
}

bool SimKeyboard::IsCapsLockOnAndReleased() {
  std::lock_guard lock(mutex_);
  return caps_lock_on_ && !caps_lock_down_;
}

void SimKeyboard::SetCapsLock(bool toggled_on, bool held_down) {
  std::lock_guard lock(mutex_);
  caps_lock_on_ = toggled_on;
  caps_lock_down_ = held_down;
}

std::vector<KeyStroke> SimKeyboard::injected() const {
  std::lock_guard lock(mutex_);
  return injected_;
}

}  // namespace platform::sim
