/*
 * Asks a running X server, over a short-lived connection per call, about state the tests cannot
 * see from their own client: keyboard grabs, window placement, the window manager and the
 * clipboard. Each function opens the named display, frees the Xlib allocations it receives and
 * closes the display before returning. When the display cannot be opened, the functions return
 * false, nullopt or "no display", and RequestMap does nothing.
 */
#include "siblings/snaptool/SnapDesktopProbe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace vt::test {

bool KeyboardHeldByAnother(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return false;
  // Grabbing the keyboard on our own connection's root window fails with AlreadyGrabbed when
  // another client holds it, or GrabFrozen when another grab has frozen it; a success is undone at
  // once so the probe leaves no grab behind.
  const int status =
      XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (status == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
  XCloseDisplay(display);
  // Other grab failures count as not held.
  return status == AlreadyGrabbed || status == GrabFrozen;
}

namespace {

// Depth-first search for the first viewable window whose WM_NAME equals title, looking at most
// three levels below parent, since recursion stops at depth 2.
std::optional<WindowArea> Find(Display* display, Window parent, const std::string& title, int depth) {
  Window root = 0, up = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return std::nullopt;
  std::optional<WindowArea> area;
  // Stops at the first match; each child is checked itself, then its subtree, before the next
  // sibling.
  for (unsigned i = 0; i < count && !area; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes;
    if (XFetchName(display, children[i], &name) && name && title == name &&
        XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
      WindowArea found;
      Window child = 0;
      // Attribute x and y are relative to the parent, so the origin is translated to root
      // coordinates, which places the area inside any frame around the window.
      XTranslateCoordinates(display, children[i], root, 0, 0, &found.x, &found.y, &child);
      found.width = attributes.width;
      found.height = attributes.height;
      area = found;
    }
    if (name) XFree(name);
    if (!area && depth < 2) area = Find(display, children[i], title, depth + 1);
  }
  // XQueryTree allocates the child list; it is freed only after the loop and its recursion are
  // done with it.
  if (children) XFree(children);
  return area;
}

}  // namespace

std::string DescribeForFailure(const std::string& display_name, unsigned long window) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return "no display";
  std::string text = "window " + std::to_string(window);
  XWindowAttributes attributes;
  // A zero window, or one the server no longer knows, is reported as unknown.
  if (window && XGetWindowAttributes(display, window, &attributes)) {
    text += " map_state " + std::to_string(attributes.map_state) + " at " + std::to_string(attributes.x) + "," +
            std::to_string(attributes.y);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
      // parent == root means the window has no frame around it.
      text += parent == root ? " parent root" : " parent " + std::to_string(parent);
      if (children) XFree(children);
    }
  } else {
    text += " unknown";
  }
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  // The root's _NET_SUPPORTING_WM_CHECK property names the manager's check window; one item of
  // type XA_WINDOW gives that id.
  if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format, &items,
                         &after, &data) == Success &&
      data && items == 1) {
    const Window manager = *reinterpret_cast<Window*>(data);
    // The manager counts as alive while its check window still exists.
    text += XGetWindowAttributes(display, manager, &attributes) ? "; manager alive" : "; manager gone";
  } else {
    text += "; no manager";
  }
  if (data) XFree(data);
  XCloseDisplay(display);
  return text;
}

void RequestMap(const std::string& display_name, unsigned long window) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return;
  XMapWindow(display, window);
  // XSync waits until the server has handled the map request before the connection closes.
  XSync(display, False);
  XCloseDisplay(display);
}

std::optional<WindowArea> AreaOfWindow(const std::string& display_name, const std::string& title) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return std::nullopt;
  std::optional<WindowArea> area = Find(display, DefaultRootWindow(display), title, 0);
  XCloseDisplay(display);
  return area;
}

std::optional<std::string> ReadClipboard(const std::string& display_name, const std::string& target, int timeout_ms) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return std::nullopt;
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom wanted = XInternAtom(display, target.c_str(), False);
  const Atom property = XInternAtom(display, "VT_SNAP_PROBE", False);
  // A 1x1 unmapped window of our own receives the converted selection in its property.
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  std::optional<std::string> content;
  // With no owner, no conversion is requested and nullopt is returned.
  if (XGetSelectionOwner(display, clipboard) != None) {
    XConvertSelection(display, clipboard, wanted, property, window, CurrentTime);
    XFlush(display);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool answered = false;
    // Polls every 10 ms for the SelectionNotify until timeout_ms passes; the first notify ends the
    // loop, whether or not it carried data.
    while (!answered && std::chrono::steady_clock::now() < deadline) {
      XEvent event;
      if (!XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      answered = true;
      // A property of None means the owner refused the target.
      if (event.xselection.property == None) break;
      Atom type = None;
      int format = 0;
      unsigned long count = 0, remaining = 0;
      unsigned char* data = nullptr;
      // Asks for up to 64 * 1024 * 1024 32-bit units in one read and deletes the property once it
      // is read.
      if (XGetWindowProperty(display, window, property, 0, 64 * 1024 * 1024, True, AnyPropertyType, &type, &format,
                             &count, &remaining, &data) == Success &&
          data) {
        // Incremental transfer is not followed, so an INCR reply leaves the result nullopt.
        if (type == XInternAtom(display, "INCR", False)) {
          // Not expected for the small pictures of the tests.
        } else if (format == 32 && target == "TARGETS") {
          std::string names;
          const Atom* atoms = reinterpret_cast<const Atom*>(data);
          for (unsigned long i = 0; i < count; ++i) {
            if (char* name = XGetAtomName(display, atoms[i])) {
              names += name;
              names += '\n';
              XFree(name);
            }
          }
          content = names;
        } else {
          // Other data is copied as count items of format / 8 bytes each, so 8-bit data copies
          // count bytes.
          content = std::string(reinterpret_cast<const char*>(data), count * (format / 8));
        }
        XFree(data);
      }
    }
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return content;
}

}  // namespace vt::test
