#include "platform/jsc/JsExtension.h"

#include <algorithm>
#include <string>

namespace platform::jsc {

namespace {
// Global property that carries the natives into the block for the moment of
// evaluation; the block deletes it before any extension code runs.
constexpr const char* kHandOver = "__veltrion_extension_natives__";
constexpr const char* kLocal = "__natives";
}  // namespace

namespace {

bool IsIdentifierStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool IsIdentifierPart(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Matches "native function NAME ( ) ;" (any whitespace between the
// tokens) at pos; answers the length matched (0: no match) and the name.
std::size_t MatchDeclaration(const std::string& text, std::size_t pos, std::string& name) {
  auto skip = [&](std::size_t p, bool required) -> std::size_t {
    const std::size_t start = p;
    while (p < text.size() && IsSpace(text[p])) ++p;
    return (required && p == start) ? std::string::npos : p;
  };
  auto word = [&](std::size_t p, const char* w) -> std::size_t {
    const std::size_t n = std::char_traits<char>::length(w);
    return text.compare(p, n, w) == 0 ? p + n : std::string::npos;
  };
  if (pos > 0 && IsIdentifierPart(text[pos - 1])) return 0;
  std::size_t p = word(pos, "native");
  if (p == std::string::npos || (p = skip(p, true)) == std::string::npos) return 0;
  if ((p = word(p, "function")) == std::string::npos || (p = skip(p, true)) == std::string::npos) return 0;
  if (p >= text.size() || !IsIdentifierStart(text[p])) return 0;
  const std::size_t name_start = p;
  while (p < text.size() && IsIdentifierPart(text[p])) ++p;
  name = text.substr(name_start, p - name_start);
  for (const char expected : {'(', ')', ';'}) {
    p = skip(p, false);
    if (p >= text.size() || text[p] != expected) return 0;
    ++p;
  }
  return p - pos;
}

}  // namespace

JsExtension::JsExtension(std::string name, std::string source) : name_(std::move(name)), source_(std::move(source)) {
  std::string body;
  std::size_t copied = 0;
  for (std::size_t pos = source_.find("native"); pos != std::string::npos; pos = source_.find("native", pos)) {
    std::string native;
    const std::size_t length = MatchDeclaration(source_, pos, native);
    if (length == 0) {
      pos += 6;
      continue;
    }
    if (std::find(native_names_.begin(), native_names_.end(), native) == native_names_.end())
      native_names_.push_back(native);
    body.append(source_, copied, pos - copied);
    body += "function " + native + "() { return " + kLocal + "." + native + ".apply(this, arguments); }";
    copied = pos + length;
    pos = copied;
  }
  body.append(source_, copied, std::string::npos);
  prepared_ = std::string("{ const ") + kLocal + " = globalThis." + kHandOver + "; delete globalThis." + kHandOver +
              ";\n" + body + "\n}";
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
