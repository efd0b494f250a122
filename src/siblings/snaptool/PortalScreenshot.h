#pragma once
// In a Wayland session an X11 client sees only the other X11 clients, so the
// capture goes through the desktop portal instead: its Screenshot call,
// interactive (the desktop's own dialog lets the person pick the area), over
// the session bus; the answer comes back as the Response signal of a request
// object and names the picture by a file URI.
// Thread rules: one thread; runs a private GLib main loop while waiting.
#include <string>

namespace snaptool {

class PortalScreenshot {
 public:
  enum class Answer {
    kTaken,        // `uri` names the picture
    kCancelled,    // the person closed the portal's dialog
    kUnavailable,  // no session bus, or no portal with a Screenshot call on it
    kFailed,       // the portal answered with an error or went away
  };

  static Answer Take(std::string* uri, std::string* error);
};

}  // namespace snaptool
