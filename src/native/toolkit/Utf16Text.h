#pragma once
// UTF-16 texts where a message fixes that layout (the skin name of message
// 1112) and UTF-8 everywhere else.
#include <string>

namespace native {

class Utf16Text {
 public:
  // Invalid sequences become U+FFFD.
  static std::string ToUtf8(const std::u16string& text);
  static std::u16string FromUtf8(const std::string& text);
  // The text up to the first zero (null: empty).
  static std::string ZeroTerminatedToUtf8(const char16_t* text);
};

}  // namespace native
