/*
 * Grabs one key combination on the root window through a connection of its own, once for each mix
 * of Caps Lock and Num Lock, so that lock keys being on cannot let the combination slip past. The
 * grabs last until the destructor closes the connection.
 */
#include "app/X11KeyGrab.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace vt::test {

namespace {

bool g_refused = false;

int NoteRefusal(Display*, XErrorEvent* error) {
  if (error->error_code == BadAccess) g_refused = true;
  return 0;
}

}  // namespace

X11KeyGrab::X11KeyGrab(const std::string& display_name, const std::string& key, bool control, bool alt) {
  Display* display = XOpenDisplay(display_name.c_str());
  display_ = display;
  if (!display) return;
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key.c_str()));
  // A keysym name that is unknown or has no keycode leaves held_ false, with the display still
  // open.
  if (!code) return;
  const unsigned modifiers = (control ? ControlMask : 0) | (alt ? Mod1Mask : 0);
  g_refused = false;
  XErrorHandler previous = XSetErrorHandler(&NoteRefusal);
  for (unsigned lock : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
    XGrabKey(display, code, modifiers | lock, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  }
  // XSync waits for the server's answer to every grab, so a BadAccess caused by another client's
  // grab reaches NoteRefusal before the previous handler is restored.
  XSync(display, False);
  XSetErrorHandler(previous);
  held_ = !g_refused;
}

X11KeyGrab::~X11KeyGrab() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

}  // namespace vt::test
