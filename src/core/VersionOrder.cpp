/*
 * Compares version texts in a single left-to-right walk. Where both sides stand at digits, the
 * whole digit runs compare as numbers; all other pairs of characters compare as unsigned bytes.
 * IsNewer builds on Compare.
 */
#include "core/VersionOrder.h"

#include <cctype>

namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Compares two digit runs by value without converting them (any length).
int CompareNumbers(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  // After the leading zeros are stripped, the longer run is the bigger number, so "10" beats "9".
  // Runs of equal length order the same as text.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

int VersionOrder::Compare(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    // Only a pair of digits starts a number compare; a digit against a letter compares bytes, so
    // '1' sorts before 'a'.
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      std::size_t end_a = i;
      std::size_t end_b = j;
      while (end_a < a.size() && IsDigit(a[end_a])) ++end_a;
      while (end_b < b.size() && IsDigit(b[end_b])) ++end_b;
      const int order = CompareNumbers(a.substr(i, end_a - i), b.substr(j, end_b - j));
      if (order != 0) return order;
      i = end_a;
      // The two runs may differ in length, as with "007" against "7", which compare equal, so each
      // index jumps to its own run's end.
      j = end_b;
      continue;
    }
    if (a[i] != b[j]) {
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    }
    ++i;
    ++j;
  }
  // A shared prefix makes the longer text newer: "1.2" against "1.2.1" gives -1.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool VersionOrder::IsNewer(std::string_view current, std::string_view offered) {
  // An empty offer is never newer, whatever the current text.
  return !offered.empty() && Compare(current, offered) < 0;
}
