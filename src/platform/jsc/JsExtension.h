#pragma once
// A script extension in the classic embedder form: source text evaluated at
// global scope in every new context, where a declaration
//   native function name();
// inside it binds `name` to a C++ function supplied by the embedder.
//
// How: each such declaration is rewritten into an ordinary function that
// forwards to the native, and the whole text is wrapped in a block whose
// block-scoped constant holds the natives. `var` and sloppy function
// declarations still land on the global object, while the natives stay
// reachable only from the extension's own closures (no global name).
// Limits: declarations are found textually (one inside a string literal
// would be rewritten too); top-level let/const/class of the extension
// become block-scoped.
//
// Thread rules: an extension object is immutable after construction and
// may be shared; Install runs on the context's thread.
#include <functional>
#include <string>
#include <vector>

#include "platform/jsc/JsContext.h"

namespace platform::jsc {

class JsExtension {
 public:
  // Answers the C++ function for one declared native name; an empty
  // function makes calls to that native throw.
  using NativeLookup = std::function<NativeFunction(const std::string& name)>;

  JsExtension(std::string name, std::string source);

  const std::string& name() const { return name_; }
  const std::string& source() const { return source_; }
  // The natives the source declares, in order of first appearance.
  const std::vector<std::string>& native_names() const { return native_names_; }
  // The text actually evaluated (for diagnostics and tests).
  const std::string& prepared_source() const { return prepared_; }

  // Evaluates the extension in `context`; a script error comes back in the
  // result (source URL: the extension's name).
  JsResult Install(const JsContext& context, const NativeLookup& lookup) const;

 private:
  std::string name_;
  std::string source_;
  std::vector<std::string> native_names_;
  std::string prepared_;
};

}  // namespace platform::jsc
