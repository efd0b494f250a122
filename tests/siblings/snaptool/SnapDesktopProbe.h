#pragma once
// What the capture program's end-to-end tests ask the X server from outside:
// whether another client holds the keyboard (the overlay's grab is in
// place), and what the CLIPBOARD's owner hands out for a target. Kept apart
// from the tests because Xlib's macros clash with GoogleTest's names.
#include <optional>
#include <string>

namespace vt::test {

// True when a keyboard grab of ours is refused because another client holds
// the keyboard (ours is released at once when it succeeds).
bool KeyboardHeldByAnother(const std::string& display_name);

struct WindowArea {
  int x = 0, y = 0, width = 0, height = 0;
};
// The area on the screen of the viewable window named `title` (WM_NAME),
// inside any frame the window manager put around it.
std::optional<WindowArea> AreaOfWindow(const std::string& display_name, const std::string& title);

// A line about `window` and the window manager for a failure message: its
// map state, its parent, and whether the manager's check window is alive.
std::string DescribeForFailure(const std::string& display_name, unsigned long window);

// Asks again for `window` to be mapped (a new MapRequest to the window
// manager).
void RequestMap(const std::string& display_name, unsigned long window);

// The CLIPBOARD's content converted to `target` ("TARGETS" gives the
// targets' names, one a line); nullopt when nobody owns it or the owner
// refused within `timeout_ms`.
std::optional<std::string> ReadClipboard(const std::string& display_name, const std::string& target,
                                         int timeout_ms = 10000);

}  // namespace vt::test
