/*
 * Finds and inspects X11 windows for the tests. Each call opens a fresh connection to the display
 * set by SetTestDisplay, or to DISPLAY when none was set, and closes it before returning.
 * WindowsOf walks the root's children, and the children of unowned frames, to match _NET_WM_PID
 * against a process; for each window it records the title, map state, size and position on the
 * root. FindViewableWindow builds on that walk. The other functions read properties the window
 * manager keeps, compare a window's visual, or send the close request that a window manager sends.
 */
#include "app/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vt::test {

namespace {

// Empty until SetTestDisplay is called, and Open then connects through DISPLAY.
std::string g_display_name;

// Windows of other programs come and go while they are read: an error
// about one that vanished only leaves it out (Xlib's default handler
// would end the test run).
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

Display* Open() {
  // The handler applies to the whole process and stays set after the call, so errors on any
  // connection are dropped, not just errors on this one.
  XSetErrorHandler(&IgnoreXError);
  return XOpenDisplay(g_display_name.empty() ? nullptr : g_display_name.c_str());
}

std::optional<pid_t> PidOf(Display* display, Window window) {
  // Looked up without creating it: if no client ever interned _NET_WM_PID, no window can carry it.
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  if (pid_atom == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) !=
          Success ||
      !data) {
    return std::nullopt;
  }
  std::optional<pid_t> pid;
  // Only one format-32 item is read, and Xlib delivers it as a C long. A window without a single
  // cardinal pid gets nullopt, and Collect then treats that window as a frame.
  if (items == 1) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
  XFree(data);
  return pid;
}

std::string TitleOf(Display* display, Window window) {
  const Atom name_atom = XInternAtom(display, "_NET_WM_NAME", True);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", True);
  if (name_atom == None) return {};
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // UTF8_STRING comes in format 8, so items counts bytes, and a multibyte title such as 下载管理 is
  // copied whole. A window without _NET_WM_NAME gets an empty title.
  if (XGetWindowProperty(display, window, name_atom, 0, 256, False, utf8, &type, &format, &items, &after, &data) ==
          Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), items);
    XFree(data);
  }
  return title;
}

X11Window Describe(Display* display, Window root, Window id, std::optional<pid_t> owner) {
  X11Window window;
  window.id = id;
  window.pid = owner.value_or(0);
  window.title = TitleOf(display, id);
  XWindowAttributes attributes;
  // If the window has vanished, this call fails and leaves the size, position and viewable fields
  // untouched.
  if (XGetWindowAttributes(display, id, &attributes)) {
    window.viewable = attributes.map_state == IsViewable;
    window.override_redirect = attributes.override_redirect;
    window.width = attributes.width;
    window.height = attributes.height;
    Window child = 0;
    // Translating the window's origin into root coordinates gives its place on the screen even
    // inside a window-manager frame, whose offset the window's own x and y leave out.
    XTranslateCoordinates(display, id, root, 0, 0, &window.x, &window.y, &child);
  }
  return window;
}

// Windows of `pid` (any when 0) among `parent`'s children, looking one
// level into those that are not anyone's (window-manager frames).
void Collect(Display* display, Window parent, pid_t pid, int depth, std::vector<X11Window>& found) {
  Window root = 0, up = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    const std::optional<pid_t> owner = PidOf(display, children[i]);
    if (!owner) {
      // The walk starts at depth 0 on the root and stops descending at depth 2, so owned windows
      // are found up to three levels down. An owned window is never searched inside.
      if (depth < 2) Collect(display, children[i], pid, depth + 1, found);
      continue;
    }
    // A window owned by another process is skipped, and nothing inside it is searched.
    if (pid != 0 && *owner != pid) continue;
    found.push_back(Describe(display, root, children[i], owner));
  }
  if (children) XFree(children);
}

}  // namespace

void SetTestDisplay(const std::string& display_name) { g_display_name = display_name; }

std::vector<X11Window> WindowsOf(pid_t pid) {
  std::vector<X11Window> found;
  Display* display = Open();
  if (!display) return found;
  Collect(display, DefaultRootWindow(display), pid, 0, found);
  XCloseDisplay(display);
  return found;
}

bool SelectionHasOwner(const std::string& selection) {
  Display* display = Open();
  if (!display) return false;
  const Atom atom = XInternAtom(display, selection.c_str(), False);
  const bool owned = XGetSelectionOwner(display, atom) != None;
  XCloseDisplay(display);
  return owned;
}

std::optional<X11Window> FindViewableWindow(pid_t pid, const std::string& title) {
  for (const X11Window& window : WindowsOf(pid)) {
    // The first match in WindowsOf's tree order wins. An unmapped window with the same title is
    // passed over.
    if (window.title == title && window.viewable) return window;
  }
  return std::nullopt;
}

std::vector<X11Window> ViewablePopups() {
  std::vector<X11Window> popups;
  Display* display = Open();
  if (!display) return popups;
  // Override-redirect windows are never reparented into frames: the
  // root's children are all there is to look at.
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      // Every child of the root is described, owned or not, so popups from any program are
      // included.
      const X11Window window = Describe(display, root, children[i], PidOf(display, children[i]));
      // Toolkits and window managers keep helper windows mapped off the
      // screen (at -100,-100): nobody sees those.
      const bool on_screen = window.x + window.width > 0 && window.y + window.height > 0 &&
                             window.x < DisplayWidth(display, DefaultScreen(display)) &&
                             window.y < DisplayHeight(display, DefaultScreen(display));
      if (window.viewable && window.override_redirect && on_screen) popups.push_back(window);
    }
    if (children) XFree(children);
  }
  XCloseDisplay(display);
  return popups;
}

std::vector<std::string> IconSizes(unsigned long window) {
  std::vector<std::string> sizes;
  Display* display = Open();
  if (!display) return sizes;
  const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, icon, 0, 1 << 24, False, XA_CARDINAL, &type, &format, &items, &after,
                         &data) == Success &&
      data) {
    // Format 32 comes as longs: width, height, then width * height pixels.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    // Each icon is stored as width, height, then width*height pixels. With a 16x16 icon and a
    // 32x32 icon, at takes the values 0, 258 and 1284, giving "16x16" and "32x32". The loop stops
    // once fewer than two items remain.
    for (unsigned long at = 0; at + 2 <= items;) {
      const unsigned long width = values[at], height = values[at + 1];
      sizes.push_back(std::to_string(width) + "x" + std::to_string(height));
      at += 2 + width * height;
    }
    XFree(data);
  }
  XCloseDisplay(display);
  return sizes;
}

unsigned long ActiveWindow() {
  Display* display = Open();
  if (!display) return 0;
  unsigned long active = 0;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1,
                         False, XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
      data) {
    // Stays 0 when the window manager does not set _NET_ACTIVE_WINDOW.
    if (items == 1 && format == 32) active = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
  }
  XCloseDisplay(display);
  return active;
}

std::vector<unsigned long> ClientList() {
  std::vector<unsigned long> clients;
  Display* display = Open();
  if (!display) return clients;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 4096,
                         False, XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
      data) {
    // Keeps the window manager's order and reads at most 4096 ids.
    if (format == 32) {
      const auto* ids = reinterpret_cast<const unsigned long*>(data);
      clients.assign(ids, ids + items);
    }
    XFree(data);
  }
  XCloseDisplay(display);
  return clients;
}

bool UsesScreenVisual(unsigned long window, bool translucent_ok) {
  Display* display = Open();
  if (!display) return false;
  XWindowAttributes attributes{};
  bool ok = false;
  if (XGetWindowAttributes(display, window, &attributes) && attributes.visual) {
    const Visual* root = DefaultVisual(display, DefaultScreen(display));
    // A window passes when it uses the screen's default visual or, with translucent_ok, any visual
    // 32 bits deep, such as an ARGB one.
    ok = XVisualIDFromVisual(attributes.visual) == XVisualIDFromVisual(const_cast<Visual*>(root)) ||
         (translucent_ok && attributes.depth == 32);
  }
  XCloseDisplay(display);
  return ok;
}

bool HasViewableWindow(pid_t pid, const std::string& title) { return FindViewableWindow(pid, title).has_value(); }

// What the window manager sends when the user presses a window's close
// button.
bool PressCloseButton(pid_t pid, const std::string& title) {
  const std::optional<X11Window> window = FindViewableWindow(pid, title);
  if (!window) return false;
  Display* display = Open();
  if (!display) return false;
  XEvent event{};
  // A WM_PROTOCOLS message carrying WM_DELETE_WINDOW, sent with no event mask so that it goes to
  // the window's owner.
  event.xclient.type = ClientMessage;
  event.xclient.window = window->id;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window->id, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  // The result is true once the message has been sent; whether the window actually closes is up to
  // its program.
  return true;
}

}  // namespace vt::test
