#include "platform/jsc/JsExtension.h"

#include <algorithm>
#include <regex>

namespace platform::jsc {

namespace {
// Global property that carries the natives into the block for the moment of
// evaluation; the block deletes it before any extension code runs.
constexpr const char* kHandOver = "__veltrion_extension_natives__";
constexpr const char* kLocal = "__natives";
}  // namespace

JsExtension::JsExtension(std::string name, std::string source)
    : name_(std::move(name)), source_(std::move(source)) {
  static const std::regex declaration(R"(native\s+function\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*\(\s*\)\s*;)");
  std::string body;
  auto begin = std::sregex_iterator(source_.begin(), source_.end(), declaration);
  std::size_t copied = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    const std::string native = m[1].str();
    if (std::find(native_names_.begin(), native_names_.end(), native) == native_names_.end())
      native_names_.push_back(native);
    body.append(source_, copied, static_cast<std::size_t>(m.position(0)) - copied);
    body += "function " + native + "() { return " + kLocal + "." + native + ".apply(this, arguments); }";
    copied = static_cast<std::size_t>(m.position(0) + m.length(0));
  }
  body.append(source_, copied, std::string::npos);
  prepared_ = std::string("{ const ") + kLocal + " = globalThis." + kHandOver + "; delete globalThis." +
              kHandOver + ";\n" + body + "\n}";
}

JsResult JsExtension::Install(const JsContext& context, const NativeLookup& lookup) const {
  JsValue natives = context.NewObject();
  for (const std::string& native : native_names_) {
    NativeFunction function = lookup ? lookup(native) : NativeFunction();
    if (!function) {
      const std::string message = "native function " + native + " is not available";
      function = [message](NativeCall& call) {
        call.Throw(message);
        return JsValue();
      };
    }
    natives.Set(native, context.NewFunction(native, std::move(function)));
  }
  JsValue global = context.Global();
  global.Set(kHandOver, natives);
  // The prepared text starts on a line of its own, so line 1 of the
  // extension is line 2 of what runs: name it line 0 to keep numbers true.
  JsResult result = context.Evaluate(prepared_, name_, 0);
  global.Delete(kHandOver);  // in case a syntax error stopped the block
  return result;
}

}  // namespace platform::jsc
