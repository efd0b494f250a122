#pragma once
// The X windows of one process on the display of the test (the test's own
// private desktop once SetTestDisplay named it; else DISPLAY), as the X
// server sees them: managed windows inside their window-manager frames and
// override-redirect ones alike, told apart from other programs' windows by
// their _NET_WM_PID. Kept apart from the tests because Xlib's macros clash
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
  std::string title;
  bool viewable = false;
  bool override_redirect = false;
  // The window's own area in root coordinates (frame not included).
  int x = 0, y = 0, width = 0, height = 0;
  bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// Every window of `pid` that is a top-level one: managed (a child of the
// root or of its frame) or override-redirect.
std::vector<X11Window> WindowsOf(pid_t pid);
// The viewable window of `pid` titled `title`.
std::optional<X11Window> FindViewableWindow(pid_t pid, const std::string& title);

// The window the window manager holds active (_NET_ACTIVE_WINDOW): the
// client window, not its frame; 0 when none is.
unsigned long ActiveWindow();

// A mapped (viewable) top-level window of `pid` titled `title` exists.
bool HasViewableWindow(pid_t pid, const std::string& title);

// Sends what a window manager sends when the user presses the close button
// of the viewable window of `pid` titled `title`; false when there is none.
bool PressCloseButton(pid_t pid, const std::string& title);

}  // namespace vt::test
