#pragma once
// The X server's keyboard: strokes go into the server's input queue through
// XTest (the focused X window receives them exactly as typed keys), and the
// Caps Lock state is read from XKB (the locked Lock modifier) together with
// the key's current up or down state.
//
// The keyboard keeps its own connection to the display, so it works from
// any thread without touching GDK's connection; it connects to the display
// it is given, the one GDK shows the windows on, so that strokes reach them
// and the state read is theirs whatever DISPLAY says.
// Thread rules: any thread; calls are serialised by a lock. Without a
// display or without the XTest extension every call fails quietly (logged
// once).
#include <mutex>
#include <string>

#include "platform/desktop/Keyboard.h"

typedef struct _XDisplay Display;

namespace platform::gtk {

class X11Keyboard : public Keyboard {
 public:
  // `display_name` as for XOpenDisplay (":1"); empty: DISPLAY.
  explicit X11Keyboard(std::string display_name);
  ~X11Keyboard() override;
  X11Keyboard(const X11Keyboard&) = delete;
  X11Keyboard& operator=(const X11Keyboard&) = delete;

  bool Inject(const std::vector<KeyStroke>& strokes) override;
  bool IsCapsLockOnAndReleased() override;

 private:
  // The connection, opened on first use; null when it cannot be.
  Display* display();

  const std::string display_name_;
  std::mutex mutex_;
  Display* display_ = nullptr;
  bool tried_ = false;
  bool has_xtest_ = false;
};

}  // namespace platform::gtk
