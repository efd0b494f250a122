#pragma once
// Grabs the whole X11 screen (the root window, every monitor) in one go,
// through MIT-SHM when the server offers it to us, else with XGetImage.
// Thread rules: one thread, with a display connection of its own.
#include <cairo.h>

#include <string>

struct _XDisplay;

namespace snaptool {

class ScreenGrabber {
 public:
  // An RGB24 image surface of the root window (the caller owns it), or null
  // with `error` set.
  static cairo_surface_t* Grab(_XDisplay* display, std::string* error);
};

}  // namespace snaptool
