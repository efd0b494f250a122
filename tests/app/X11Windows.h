#pragma once
// The top-level X windows of one process on the display of the test run,
// as the X server sees them (several tests share one display, so windows
// are told apart by their _NET_WM_PID). Kept apart from the tests because
// Xlib's macros clash with GoogleTest's names.
#include <sys/types.h>

#include <string>

namespace vt::test {

// A mapped (viewable) top-level window of `pid` titled `title` exists.
bool HasViewableWindow(pid_t pid, const std::string& title);

// Sends what a window manager sends when the user presses the close button
// of the viewable window of `pid` titled `title`; false when there is none.
bool PressCloseButton(pid_t pid, const std::string& title);

}  // namespace vt::test
