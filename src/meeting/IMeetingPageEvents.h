#pragma once
// Where the meeting's bridge events go: the start window's pages. The app
// wires it to the bridge's event sender.
// Thread rules: called from any thread of the meeting logic; implementations
// serialise their sends.
#include <string>

namespace meeting {

class IMeetingPageEvents {
 public:
  virtual ~IMeetingPageEvents() = default;
  // One event with one JSON text as its argument.
  virtual void SendPageEvent(const std::string& name, const std::string& json) = 0;
};

}  // namespace meeting
