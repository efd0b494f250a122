/*
 * Records each opened address in call order under one mutex; Open always answers true.
 */
#include "platform/sim/SimUrlOpener.h"

namespace platform::sim {

bool SimUrlOpener::Open(const std::string& url) {
  std::lock_guard lock(mutex_);
  opened_.push_back(url);
  return true;
}

std::vector<std::string> SimUrlOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace platform::sim
