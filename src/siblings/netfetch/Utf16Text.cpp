/*
 * Thin wrappers over the platform's UTF-16/UTF-8 conversions, plus CopyInto, which truncates into
 * a fixed buffer; a null input gives an empty string.
 */
#include "siblings/netfetch/Utf16Text.h"

#include "platform/os/Utf16.h"

std::string Utf16Text::ToUtf8(const char16_t* text) { return text ? platform::Utf16ToUtf8(text) : std::string(); }

std::u16string Utf16Text::FromUtf8(const std::string& utf8) { return platform::Utf8ToUtf16(utf8); }

void Utf16Text::CopyInto(const std::string& utf8, char16_t* out, std::size_t capacity) {
  if (capacity == 0) return;
  const std::u16string text = FromUtf8(utf8);
  std::size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
  // Never leave half of a surrogate pair at the cut.
  if (length > 0 && length < text.size() && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
  text.copy(out, length);
  out[length] = 0;
}
