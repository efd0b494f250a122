#pragma once
// Outcome of running script: a value, or the exception the script raised.
// Exceptions never cross into C++ as C++ exceptions; callers test ok().
#include <optional>
#include <string>

#include "platform/jsc/JsValue.h"

namespace platform::jsc {

struct JsError {
  std::string name;        // "TypeError", "Error", ... (may be empty)
  std::string message;     // the error's message text
  std::string source_url;  // script the exception came from
  unsigned line = 0;
  unsigned column = 0;
  std::string stack;  // backtrace text, may be empty
  // "Name: message" as a page would see String(error).
  std::string Text() const { return name.empty() ? message : name + ": " + message; }
};

struct JsResult {
  JsValue value;                 // undefined when the script threw
  std::optional<JsError> error;  // set when the script threw
  bool ok() const { return !error.has_value(); }
};

}  // namespace platform::jsc
