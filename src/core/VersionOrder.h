#pragma once
// Orders version texts the way people read them: runs of digits compare by
// their number ("9" before "10", "2.9" before "2.10"), everything else byte
// by byte. A plain text comparison would offer "9" as newer than "10" and
// never update past it.
// Thread rules: pure functions.
#include <string_view>

class VersionOrder {
 public:
  // Negative when `a` is older than `b`, 0 when equal, positive when newer.
  static int Compare(std::string_view a, std::string_view b);
  // True when `offered` is non-empty and newer than `current`.
  static bool IsNewer(std::string_view current, std::string_view offered);
};
