#pragma once
// Another program's window on the test's desktop: a plain X client window
// with a title and a solid background, mapped at a place of the test's
// choosing, that accepts the keyboard focus like any application window.
// It needs no event loop: the X server paints its background and the
// window manager gives it the focus on a click. Kept apart from the tests
// because Xlib's macros clash with GoogleTest's names.
#include <string>

struct _XDisplay;

namespace vt::test {

class PlainX11Window {
 public:
  // Opens its own connection to the display named by DISPLAY and maps the
  // window; id() is 0 when that failed.
  PlainX11Window(const std::string& title, int x, int y, int width, int height, unsigned long rgb);
  ~PlainX11Window();
  PlainX11Window(const PlainX11Window&) = delete;
  PlainX11Window& operator=(const PlainX11Window&) = delete;

  unsigned long id() const { return window_; }

 private:
  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace vt::test
