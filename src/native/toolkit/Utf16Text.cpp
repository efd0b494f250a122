/*
 * Converts between UTF-16 and UTF-8 through the platform's converters; a null zero-terminated
 * pointer gives an empty string without reaching the converter.
 */
#include "native/toolkit/Utf16Text.h"

#include "platform/os/Utf16.h"

namespace native {

std::string Utf16Text::ToUtf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

std::u16string Utf16Text::FromUtf8(const std::string& text) { return platform::Utf8ToUtf16(text); }

std::string Utf16Text::ZeroTerminatedToUtf8(const char16_t* text) {
  return text ? platform::Utf16ToUtf8(text) : std::string();
}

}  // namespace native
