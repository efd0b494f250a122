#pragma once
// Helpers over the group texts the pages send.
#include <string>

namespace meeting {

// Group ids longer than this are cut to it.
inline constexpr std::size_t kMaxGroupIdChars = 127;

// 32 lower-case hex digits of the MD5 of `text`; tells a changed group text
// from a repeated one.
std::string Md5Hex(const std::string& text);

// The string member "groupId" of the JSON object `text`, cut to
// kMaxGroupIdChars; empty (and logged) when the text is empty, not a JSON
// object, or has no non-empty string "groupId". Parsed, not searched, so a
// "groupId" inside a nested member or written with blanks is read correctly.
std::string GetGrpIDFromGrpInfo(const std::string& text);

}  // namespace meeting
