#pragma once
// The envelope "msg_js_bridge" built from a bridge request address
// "korvane:" name ":" callback ":" data:
//   "name"        the shortest text after the first "korvane:" up to the
//                 next ":" (empty when there is none)
//   "callbackId"  the first run of decimal digits anywhere in the address,
//                 as a 32-bit integer; 0 when none or when it does not fit
//   "data"        everything after the first match of "\d+:"; "undefined"
//                 becomes empty; otherwise percent-decoded, "+" as a blank
// These are the results of the regular expressions "(?<=korvane:).*?(?=:)",
// "\d+" and "\d+:" that define the format, read in one linear pass
// instead of by a regular-expression engine: the address comes from a page,
// and an engine's time on it rests on its optimisations and its limits (when
// it gives up it throws, and the envelope would lose every field).
// Thread rules: pure functions, any thread.
#include <json/value.h>

#include <string>

namespace bridge {

class JsBridgeEnvelope {
 public:
  static constexpr const char* kMessageName = "msg_js_bridge";

  static Json::Value Build(const std::string& address);
  // The envelope in the styled layout, the text the start window receives.
  static std::string BuildText(const std::string& address);
  // "%XX" becomes that byte, "+" a blank, any other "%" stays.
  static std::string DecodeData(const std::string& text);
};

}  // namespace bridge
