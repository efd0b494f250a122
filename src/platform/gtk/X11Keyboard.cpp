#include "platform/gtk/X11Keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <utility>

#include "platform/gtk/KeyMapping.h"

namespace platform::gtk {

X11Keyboard::X11Keyboard(std::string display_name) : display_name_(std::move(display_name)) {}

X11Keyboard::~X11Keyboard() {
  if (display_) XCloseDisplay(display_);
}

Display* X11Keyboard::display() {
  if (tried_) return display_;
  tried_ = true;
  display_ = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
  if (!display_) {
    std::fprintf(stderr, "veltrion: no X display \"%s\" for keyboard input\n", display_name_.c_str());
    return nullptr;
  }
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  has_xtest_ = XTestQueryExtension(display_, &event_base, &error_base, &major, &minor);
  if (!has_xtest_) std::fprintf(stderr, "veltrion: the X server has no XTest extension; key input is not sent\n");
  return display_;
}

bool X11Keyboard::Inject(const std::vector<KeyStroke>& strokes) {
  std::lock_guard lock(mutex_);
  Display* x = display();
  if (!x || !has_xtest_) return false;
  bool all_sent = true;
  for (const KeyStroke& stroke : strokes) {
    const unsigned long keysym = KeysymFromVirtualKey(stroke.virtual_key);
    const KeyCode keycode = keysym ? XKeysymToKeycode(x, keysym) : 0;
    if (keycode == 0 || !XTestFakeKeyEvent(x, keycode, stroke.down ? True : False, CurrentTime)) {
      all_sent = false;
    }
  }
  // Delivered to the server now, not whenever the buffer fills.
  XSync(x, False);
  return all_sent;
}

bool X11Keyboard::IsCapsLockOnAndReleased() {
  std::lock_guard lock(mutex_);
  Display* x = display();
  if (!x) return false;
  XkbStateRec state{};
  if (XkbGetState(x, XkbUseCoreKbd, &state) != Success) return false;
  if (!(state.locked_mods & LockMask)) return false;
  const KeyCode caps = XKeysymToKeycode(x, XK_Caps_Lock);
  if (caps == 0) return true;
  char keys[32] = {};
  XQueryKeymap(x, keys);
  const bool held_down = keys[caps / 8] & (1 << (caps % 8));
  return !held_down;
}

}  // namespace platform::gtk
