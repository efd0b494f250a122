#include "app/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace vt::test {

namespace {

// The top-level X windows of one process (several tests share the display).
struct TopWindow {
  Window id = 0;
  std::string title;
  bool viewable = false;
};

std::vector<TopWindow> TopWindowsOf(pid_t pid) {
  std::vector<TopWindow> found;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return found;
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  const Atom name_atom = XInternAtom(display, "_NET_WM_NAME", True);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", True);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (pid_atom != None && XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                             &after, &data) != Success || !data) {
        continue;
      }
      const bool ours = items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
      XFree(data);
      if (!ours) continue;
      TopWindow window;
      window.id = children[i];
      if (name_atom != None && XGetWindowProperty(display, children[i], name_atom, 0, 256, False, utf8, &type,
                                                  &format, &items, &after, &data) == Success && data) {
        window.title.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
      }
      XWindowAttributes attributes;
      window.viewable = XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable;
      found.push_back(window);
    }
    XFree(children);
  }
  XCloseDisplay(display);
  return found;
}

}  // namespace

bool HasViewableWindow(pid_t pid, const std::string& title) {
  for (const TopWindow& window : TopWindowsOf(pid)) {
    if (window.title == title && window.viewable) return true;
  }
  return false;
}

// What the window manager sends when the user presses a window's close
// button.
bool PressCloseButton(pid_t pid, const std::string& title) {
  for (const TopWindow& window : TopWindowsOf(pid)) {
    if (window.title != title || !window.viewable) continue;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window.id;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window.id, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return true;
  }
  return false;
}

}  // namespace vt::test
