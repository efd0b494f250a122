#include <gtest/gtest.h>

#include "core/VersionOrder.h"

namespace {

struct VersionCase {
  const char* current;
  const char* offered;
  bool newer;
};

TEST(VersionOrderTest, OffersOnlyVersionsThatAreNumericallyNewer) {
  const VersionCase cases[] = {
      {"9", "10", true},  // a text comparison would say older
      {"10", "9", false},
      {"20161113", "20161113", false},
      {"20161113", "20161114", true},
      {"2.9", "2.10", true},
      {"2.10", "2.9", false},
      {"1.0", "1.0.1", true},
      {"1.0.1", "1.0", false},
      {"007", "7", false},  // leading zeros do not count
      {"1.2", "1.10", true},
      {"99999999999999999999", "100000000000000000000", true},  // beyond 64 bits
      {"1.0", "", false},                                       // no offer is never newer
      {"1.0a", "1.0b", true},
  };
  for (const VersionCase& c : cases) {
    EXPECT_EQ(VersionOrder::IsNewer(c.current, c.offered), c.newer) << c.current << " -> " << c.offered;
  }
}

}  // namespace
