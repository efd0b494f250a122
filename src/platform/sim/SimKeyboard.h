#pragma once
// The sim desktop's keyboard: injected strokes are recorded and replayed as
// the user's own key input on the sim backend (so they reach the focused
// window and hot keys as typed keys), and Caps Lock is a state the test
// sets or toggles with the strokes themselves, as a real keyboard does.
// Install it with platform::Keyboard::Install for the lifetime of a sim run.
//
// Thread rules: any thread; the records are guarded by a lock. Strokes are
// replayed outside the lock (the backend reports them to the desktop).
#include <mutex>
#include <vector>

#include "platform/desktop/Keyboard.h"

namespace platform::sim {

class SimBackend;

class SimKeyboard : public Keyboard {
 public:
  explicit SimKeyboard(SimBackend& backend);

  bool Inject(const std::vector<KeyStroke>& strokes) override;
  bool IsCapsLockOnAndReleased() override;

  void SetCapsLock(bool toggled_on, bool held_down = false);
  // Every stroke injected so far, in order.
  std::vector<KeyStroke> injected() const;

 private:
  SimBackend& backend_;
  mutable std::mutex mutex_;
  std::vector<KeyStroke> injected_;
  UINT modifiers_ = 0;  // MOD_* flags of the modifier keys held by injected strokes
  bool caps_lock_on_ = false;
  bool caps_lock_down_ = false;
};

}  // namespace platform::sim
