#pragma once
// Orders UTF-8 strings the way their UTF-16 forms compare code unit by code
// unit (ordinal UTF-16 order), which is the order window ids are kept in.
// Byte order of UTF-8 equals code-point order; the two orders differ only
// where a character beyond U+FFFF (a surrogate pair, 0xD800.. in UTF-16)
// meets one of U+E000..U+FFFF: UTF-16 puts the surrogate pair first.
// Thread rules: stateless.
#include <string>

struct Utf16Less {
  bool operator()(const std::string& a, const std::string& b) const;
};
