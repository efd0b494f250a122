/*
 * Appends and strips the generation number that a waiting call's request carries as its last list
 * entry.
 */
#include "bridge/SyncCallProtocol.h"

#include <cmath>

namespace bridge {

namespace {
constexpr double kLargestGeneration = 9007199254740992.0;  // 2^53: exact in a double
}

void AppendSyncGeneration(platform::engine::ListValue& arguments, std::uint64_t generation) {
  arguments.Append(platform::engine::Value(static_cast<double>(generation)));
}

std::uint64_t TakeSyncGeneration(platform::engine::ListValue& arguments) {
  const std::size_t size = arguments.GetSize();
  if (size == 0 || arguments.GetType(size - 1) != platform::engine::ValueType::Double) return 0;
  const double value = arguments.GetDouble(size - 1);
  // The negated test also rejects NaN. Values such as 0, 2.5 or anything above 2^53 leave the list
  // unchanged and return 0, which is never a generation.
  if (!(value >= 1.0 && value <= kLargestGeneration) || std::floor(value) != value) return 0;
  arguments.SetSize(size - 1);
  return static_cast<std::uint64_t>(value);
}

}  // namespace bridge
