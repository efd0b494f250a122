#pragma once
// The keyboard of the desktop as a service: putting key strokes into the
// system's input queue (they reach the focused window as if typed) and
// reading the Caps Lock state. The gtk wiring installs the X keyboard
// (platform::gtk::X11Keyboard, XTest and XKB), the sim backend one that
// replays the strokes as sim input (platform::sim::SimKeyboard). With
// nothing installed no stroke is sent and Caps Lock reads as off.
//
// Thread rules: any thread. Install while no call runs (start-up, test
// set-up); an installed keyboard must outlive its installation.
#include <vector>

#include "platform/WindowTypes.h"

namespace platform {

inline constexpr UINT kVirtualKeyCapsLock = 0x14;

struct KeyStroke {
  UINT virtual_key = 0;
  bool down = false;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // The installed keyboard, or the one that has no device.
  static Keyboard& Current();
  // Null puts the device-less one back.
  static void Install(Keyboard* keyboard);

  // Queues the strokes in order; true when every one was queued.
  virtual bool Inject(const std::vector<KeyStroke>& strokes);
  // Caps Lock is toggled on and its key is not held down at the moment.
  virtual bool IsCapsLockOnAndReleased();
};

}  // namespace platform
