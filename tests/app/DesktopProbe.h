#pragma once
// What the client-handler e2e tests read from and do on the X display:
// windows found by process and title (also inside window-manager frames),
// override-redirect pop-ups (menus), the icons a window offers, screen
// pixels, and real pointer and key input through XTest. Kept apart from the
// tests because Xlib's macros clash with GoogleTest's names.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt::test {

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct FoundWindow {
  unsigned long id = 0;
  pid_t pid = 0;
  ScreenRect rect;  // on the screen
};

// The viewable managed window of `pid` (any process when pid is 0) titled
// `title`; with an empty title the largest one.
std::optional<FoundWindow> FindViewableWindowOf(pid_t pid, const std::string& title);

// Viewable override-redirect windows (menus, tooltips) on the display;
// GTK's menus carry no process id, so `pid` does not narrow them down.
std::vector<FoundWindow> ViewablePopups(pid_t pid);

// The sizes (width == height expected) in the window's _NET_WM_ICON, in
// order, as "WxH".
std::vector<std::string> IconSizes(unsigned long window);

// The screen's pixels of `rect` as 0xRRGGBB, row by row.
std::vector<std::uint32_t> ReadPixels(const ScreenRect& rect);

// XTest input.
void MovePointer(int x, int y);
void PressButton(int button);
void ReleaseButton(int button);
void PressKey(const char* keysym_name);

}  // namespace vt::test
