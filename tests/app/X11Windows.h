#pragma once
// The X windows of one process on the display of the test (the test's own
// private desktop once SetTestDisplay named it; else DISPLAY), as the X
// server sees them: managed windows inside their window-manager frames and
// override-redirect ones alike, told apart from other programs' windows by
// their _NET_WM_PID; the display's pop-ups (menus) of anyone; and the icons
// a window offers. Kept apart from the tests because Xlib's macros clash
// with GoogleTest's names.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vt::test {

// Where the window functions below look; empty: DISPLAY.
void SetTestDisplay(const std::string& display_name);

struct X11Window {
  unsigned long id = 0;
  pid_t pid = 0;  // its _NET_WM_PID; 0 when it names none
  std::string title;
  bool viewable = false;
  bool override_redirect = false;
  // The window's own area in root coordinates (frame not included).
  int x = 0, y = 0, width = 0, height = 0;
  bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// Every window of `pid` (of any process when pid is 0) that is a top-level
// one: managed (a child of the root or of its frame) or override-redirect.
std::vector<X11Window> WindowsOf(pid_t pid);
// The viewable window of `pid` (of any process when pid is 0) titled
// `title`.
std::optional<X11Window> FindViewableWindow(pid_t pid, const std::string& title);

// The window the window manager holds active (_NET_ACTIVE_WINDOW): the
// client window, not its frame; 0 when none is.
unsigned long ActiveWindow();

// The windows in the window manager's _NET_CLIENT_LIST (the ones a
// taskbar and Alt+Tab know of).
std::vector<unsigned long> ClientList();

// Whether the window is realised with the root window's own visual (so it
// shares the screen's installed colormap), or, where `translucent_ok`, with
// a 32-bit visual a compositing manager blends.
bool UsesScreenVisual(unsigned long window, bool translucent_ok = false);

// The override-redirect windows a person sees on the screen: menus,
// tooltips and drag icons, whoever opened them (not every toolkit names its
// process on them).
std::vector<X11Window> ViewablePopups();

// The sizes in the window's _NET_WM_ICON, in the order offered, as "WxH".
std::vector<std::string> IconSizes(unsigned long window);

// A mapped (viewable) top-level window of `pid` titled `title` exists.
bool HasViewableWindow(pid_t pid, const std::string& title);

// Some client owns the X selection named `selection` (a tray manager owns
// "_NET_SYSTEM_TRAY_S0").
bool SelectionHasOwner(const std::string& selection);

// Sends what a window manager sends when the user presses the close button
// of the viewable window of `pid` titled `title`; false when there is none.
bool PressCloseButton(pid_t pid, const std::string& title);

}  // namespace vt::test
