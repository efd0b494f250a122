#pragma once
// What the window manager shows of a window's state: the names in its
// _NET_WM_STATE (as "_NET_WM_STATE_ABOVE", ...) and whether it asks for
// attention through its urgency hint. Kept apart from the tests because
// Xlib's macros clash with GoogleTest's names.
#include <string>
#include <vector>

namespace vt::test {

std::vector<std::string> NetWmState(unsigned long window);
bool HasNetWmState(unsigned long window, const std::string& name);
bool HasUrgencyHint(unsigned long window);

}  // namespace vt::test
