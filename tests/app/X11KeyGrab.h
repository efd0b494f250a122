#pragma once
// Another program holding a key combination: a connection of its own to
// the test's display that grabs the key on the root window (with every
// lock-modifier combination, as a desktop's shortcut daemon does) until it
// is destroyed. Kept apart from the tests because Xlib's macros clash with
// GoogleTest's names.
#include <memory>
#include <string>

namespace vt::test {

class X11KeyGrab {
 public:
  // `key`: a keysym name ("x"); `control`, `alt`: the modifiers held.
  X11KeyGrab(const std::string& display_name, const std::string& key, bool control, bool alt);
  ~X11KeyGrab();
  X11KeyGrab(const X11KeyGrab&) = delete;
  X11KeyGrab& operator=(const X11KeyGrab&) = delete;

  // The server granted every grab.
  bool held() const { return held_; }

 private:
  void* display_ = nullptr;
  bool held_ = false;
};

}  // namespace vt::test
