#include "browser/Utf16Less.h"

#include <algorithm>

namespace {

// Lead bytes of the UTF-8 forms of U+E000..U+FFFF and of U+10000 and above.
bool IsHighBmpLead(unsigned char byte) { return byte == 0xEE || byte == 0xEF; }
bool IsSupplementaryLead(unsigned char byte) { return byte >= 0xF0; }

}  // namespace

bool Utf16Less::operator()(const std::string& a, const std::string& b) const {
  const auto [a_it, b_it] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (b_it == b.end()) return false;  // b is a prefix of a, or equal
  if (a_it == a.end()) return true;   // a is a proper prefix of b
  const auto x = static_cast<unsigned char>(*a_it);
  const auto y = static_cast<unsigned char>(*b_it);
  // UTF-8 has no sequence that is a prefix of another, so the first
  // differing bytes are either both lead bytes or continuation bytes of
  // equally long sequences (where byte order already is UTF-16 order).
  if (IsSupplementaryLead(x) && IsHighBmpLead(y)) return true;
  if (IsHighBmpLead(x) && IsSupplementaryLead(y)) return false;
  return x < y;
}
