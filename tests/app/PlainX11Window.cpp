/*
 * Creates one titled, solid-colour X window on a display connection of its own and maps it; the
 * destructor tears down both the window and the connection.
 */
#include "app/PlainX11Window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vt::test {

PlainX11Window::PlainX11Window(const std::string& title, int x, int y, int width, int height, unsigned long rgb) {
  display_ = XOpenDisplay(nullptr);
  // On failure window_ stays 0 and the destructor returns at once.
  if (!display_) return;
  const Window root = DefaultRootWindow(display_);
  window_ =
      XCreateSimpleWindow(display_, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, rgb);
  XStoreName(display_, window_, title.c_str());
  // XStoreName sets the Latin-1 WM_NAME. _NET_WM_NAME carries the UTF-8 bytes, so EWMH readers see
  // non-ASCII titles intact.
  XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False),
                  XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  // Placed where the test asked, and willing to take the keyboard.
  XSizeHints size{};
  // The US* flags mark position and size as user-chosen, which asks the window manager to keep
  // them.
  size.flags = USPosition | PPosition | USSize | PSize;
  size.x = x;
  size.y = y;
  size.width = width;
  size.height = height;
  XSetWMNormalHints(display_, window_, &size);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(display_, window_, &hints);
  XMapWindow(display_, window_);
  // XSync waits until the server has processed every request above, including the map.
  XSync(display_, False);
}

PlainX11Window::~PlainX11Window() {
  if (!display_) return;
  if (window_) XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

}  // namespace vt::test
