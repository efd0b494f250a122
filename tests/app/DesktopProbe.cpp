/*
 * Gives tests one-shot looks at the X desktop: each public function opens its own connection to
 * the default display, does its work and closes it when the owning pointer leaves scope. Window
 * searches walk the tree from the root and pass each window through Describe, which keeps viewable
 * windows whose override-redirect flag matches the one sought and, for managed windows, whose
 * _NET_WM_PID matches. FindViewableWindowOf keeps the largest such window; ViewablePopups keeps
 * every override-redirect one. The input helpers send their XTest events and sync before the
 * connection closes. Each opening first installs the process-wide handler that ignores X errors.
 */
#include "app/DesktopProbe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <functional>
#include <memory>

namespace vt::test {

namespace {

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

// Windows of other processes come and go while they are read: an error
// about one that vanished only leaves it out.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// A null display, as when the default display is unset or unreachable, is never passed to
// XCloseDisplay, since unique_ptr skips its deleter for null.
DisplayPtr OpenDisplay() {
  XSetErrorHandler(IgnoreXError);
  return DisplayPtr(XOpenDisplay(nullptr), XCloseDisplay);
}

std::optional<unsigned long> CardinalOf(Display* display, Window window, const char* name) {
  // True asks only for an existing atom: if no client ever interned the name, no window can carry
  // the property, and nothing is created.
  const Atom atom = XInternAtom(display, name, True);
  if (atom == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // Asks for one long of type CARDINAL; the value is kept only when exactly one item comes back.
  if (XGetWindowProperty(display, window, atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) !=
          Success ||
      !data) {
    return std::nullopt;
  }
  std::optional<unsigned long> value;
  // Format-32 properties arrive from Xlib as an array of longs.
  if (items == 1) value = *reinterpret_cast<unsigned long*>(data);
  XFree(data);
  return value;
}

std::string TitleOf(Display* display, Window window) {
  const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // Up to 1024 longs, 4096 bytes, of UTF-8; for format 8, items counts bytes, so a longer title is
  // cut there.
  if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
          Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), items);
    XFree(data);
  }
  return title;
}

// Every window down to two levels below the root: clients sit directly
// below it, or inside a window manager's frame.
void ForEachTopWindow(Display* display, const std::function<void(Window)>& visit) {
  // A std::function lets the lambda call itself. Starting at depth 1, the root's children are
  // visited and walked, and their children are visited but not walked.
  std::function<void(Window, int)> walk = [&](Window window, int depth) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {
      visit(children[i]);
      if (depth < 2) walk(children[i], depth + 1);
    }
    if (children) XFree(children);
  };
  walk(DefaultRootWindow(display), 1);
}

std::optional<FoundWindow> Describe(Display* display, Window window, pid_t pid, bool override_redirect) {
  XWindowAttributes attributes;
  // IsViewable needs the window and every ancestor mapped.
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
  if (static_cast<bool>(attributes.override_redirect) != override_redirect) return std::nullopt;
  // Menus carry no _NET_WM_PID: any pop-up counts for them.
  const auto owner = CardinalOf(display, window, "_NET_WM_PID");
  // A pid of 0 accepts any owner, but a managed window without _NET_WM_PID is always dropped.
  if (!override_redirect && (!owner || (pid != 0 && static_cast<pid_t>(*owner) != pid))) return std::nullopt;
  FoundWindow found;
  found.id = window;
  found.pid = owner ? static_cast<pid_t>(*owner) : 0;
  Window child = 0;
  // The origin is translated to root coordinates, so a window inside a frame gets its place on the
  // screen.
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &found.rect.x, &found.rect.y, &child);
  found.rect.width = attributes.width;
  found.rect.height = attributes.height;
  return found;
}

}  // namespace

std::optional<FoundWindow> FindViewableWindowOf(pid_t pid, const std::string& title) {
  DisplayPtr display = OpenDisplay();
  if (!display) return std::nullopt;
  std::optional<FoundWindow> best;
  ForEachTopWindow(display.get(), [&](Window window) {
    auto found = Describe(display.get(), window, pid, false);
    if (!found) return;
    if (!title.empty() && TitleOf(display.get(), window) != title) return;
    // Larger area wins, and on a tie the first one found stays: an 800x600 window beats a 1x1 one.
    if (!best || found->rect.width * found->rect.height > best->rect.width * best->rect.height) best = found;
  });
  return best;
}

std::vector<FoundWindow> ViewablePopups(pid_t pid) {
  std::vector<FoundWindow> popups;
  DisplayPtr display = OpenDisplay();
  if (!display) return popups;
  ForEachTopWindow(display.get(), [&](Window window) {
    if (auto found = Describe(display.get(), window, pid, true)) popups.push_back(*found);
  });
  return popups;
}

std::vector<std::string> IconSizes(unsigned long window) {
  std::vector<std::string> sizes;
  DisplayPtr display = OpenDisplay();
  if (!display) return sizes;
  const Atom icon = XInternAtom(display.get(), "_NET_WM_ICON", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // 1 << 24 longs is the most this read takes.
  if (XGetWindowProperty(display.get(), window, icon, 0, 1 << 24, False, XA_CARDINAL, &type, &format, &items, &after,
                         &data) != Success ||
      !data) {
    return sizes;
  }
  // Format 32 comes as longs: width, height, then width * height pixels.
  const auto* values = reinterpret_cast<const unsigned long*>(data);
  // Items 2 + 256 + 2 + 1024 read as 16, 16, then 256 pixels, then 32, 32 and 1024 pixels, giving
  // "16x16" and "32x32"; fewer than two items left ends the walk.
  for (unsigned long at = 0; at + 2 <= items;) {
    const unsigned long width = values[at], height = values[at + 1];
    sizes.push_back(std::to_string(width) + "x" + std::to_string(height));
    at += 2 + width * height;
  }
  XFree(data);
  return sizes;
}

std::vector<std::uint32_t> ReadPixels(const ScreenRect& rect) {
  std::vector<std::uint32_t> pixels;
  DisplayPtr display = OpenDisplay();
  if (!display) return pixels;
  XImage* image = XGetImage(display.get(), DefaultRootWindow(display.get()), rect.x, rect.y,
                            static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height), AllPlanes, ZPixmap);
  if (!image) return pixels;
  for (int y = 0; y < rect.height; ++y) {
    // Keeps the low 24 bits of each pixel value and drops anything above them.
    for (int x = 0; x < rect.width; ++x) pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
  }
  XDestroyImage(image);
  return pixels;
}

void MovePointer(int x, int y) {
  DisplayPtr display = OpenDisplay();
  if (!display) return;
  // Screen -1 lets XTest use the screen the pointer is on.
  XTestFakeMotionEvent(display.get(), -1, x, y, CurrentTime);
  XSync(display.get(), False);
}

void PressButton(int button) {
  DisplayPtr display = OpenDisplay();
  if (!display) return;
  XTestFakeButtonEvent(display.get(), static_cast<unsigned>(button), True, CurrentTime);
  // XSync makes the server take the event before the connection closes.
  XSync(display.get(), False);
}

void ReleaseButton(int button) {
  DisplayPtr display = OpenDisplay();
  if (!display) return;
  XTestFakeButtonEvent(display.get(), static_cast<unsigned>(button), False, CurrentTime);
  XSync(display.get(), False);
}

void PressKey(const char* keysym_name) {
  DisplayPtr display = OpenDisplay();
  if (!display) return;
  const KeyCode code = XKeysymToKeycode(display.get(), XStringToKeysym(keysym_name));
  // Press and release go out on the same connection, one after the other.
  XTestFakeKeyEvent(display.get(), code, True, CurrentTime);
  XTestFakeKeyEvent(display.get(), code, False, CurrentTime);
  XSync(display.get(), False);
}

}  // namespace vt::test
