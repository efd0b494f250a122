#pragma once
// Conversions between the UTF-16 texts of the library's interface and the
// UTF-8 the rest of it works in. Unpaired surrogates become U+FFFD.
// Thread rules: stateless; callable from any thread.
#include <cstddef>
#include <string>

class Utf16Text {
 public:
  static std::string ToUtf8(const char16_t* text);
  // Writes `utf8` into `out` (capacity in characters, terminator included),
  // cut at a character boundary when it does not fit; always terminated.
  static void CopyInto(const std::string& utf8, char16_t* out, std::size_t capacity);
  static std::u16string FromUtf8(const std::string& utf8);
};
