#include "platform/sim/VirtualClock.h"

namespace platform::sim {

void VirtualClock::wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::int64_t /*deadline_ms*/) {
  // Only a notification (new work, or the clock moving) can end the wait.
  cv.wait(lock);
}

void VirtualClock::setAdvanceListener(std::function<void()> listener) {
  std::lock_guard guard(listener_mutex_);
  listener_ = std::move(listener);
}

void VirtualClock::advanceBy(std::int64_t delta_ms) {
  if (delta_ms > 0) advanceTo(nowMs() + delta_ms);
}

void VirtualClock::advanceTo(std::int64_t time_ms) {
  std::int64_t current = now_ms_.load();
  while (time_ms > current && !now_ms_.compare_exchange_weak(current, time_ms)) {
  }
  std::function<void()> listener;
  {
    std::lock_guard guard(listener_mutex_);
    listener = listener_;
  }
  if (listener) listener();
}

}  // namespace platform::sim
