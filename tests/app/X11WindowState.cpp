/*
 * Reads a window's state as the window manager shows it: the atom names in its _NET_WM_STATE and
 * the urgency flag in its WM_HINTS. Each call opens and closes its own connection to the default
 * display.
 */
#include "app/X11WindowState.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace vt::test {

std::vector<std::string> NetWmState(unsigned long window) {
  std::vector<std::string> names;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return names;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // Reads at most 64 atoms of the list. A window without the property leaves data null, and the
  // result is then empty.
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                         &format, &items, &after, &data) == Success &&
      data) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < items; ++i) {
      if (char* name = XGetAtomName(display, atoms[i])) {
        names.emplace_back(name);
        XFree(name);
      }
    }
    XFree(data);
  }
  XCloseDisplay(display);
  return names;
}

bool HasNetWmState(unsigned long window, const std::string& name) {
  const std::vector<std::string> names = NetWmState(window);
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool HasUrgencyHint(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  bool urgent = false;
  // A window without WM_HINTS counts as not urgent.
  if (XWMHints* hints = XGetWMHints(display, window)) {
    urgent = (hints->flags & XUrgencyHint) != 0;
    XFree(hints);
  }
  XCloseDisplay(display);
  return urgent;
}

}  // namespace vt::test
