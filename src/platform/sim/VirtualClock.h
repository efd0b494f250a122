#pragma once
// The sim backend's clock: time stands still until a test moves it. Waits
// with a deadline never time out by themselves; moving the clock wakes the
// waiters (through the advance listener, normally the Desktop), which then
// see whether their deadline has passed.
//
// Thread rules: any thread may read or move the clock. Moving it calls the
// listener on the moving thread.
#include <atomic>

#include "platform/desktop/Clock.h"

namespace platform::sim {

class VirtualClock : public Clock {
 public:
  explicit VirtualClock(std::int64_t start_ms = 0) : now_ms_(start_ms) {}

  std::int64_t nowMs() const override { return now_ms_.load(); }
  void wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::int64_t deadline_ms) override;
  void setAdvanceListener(std::function<void()> listener) override;

  // Moves the clock forward by delta_ms (negative values are ignored).
  void advanceBy(std::int64_t delta_ms);
  // Moves the clock to time_ms if that is later than now.
  void advanceTo(std::int64_t time_ms);

 private:
  std::atomic<std::int64_t> now_ms_;
  std::mutex listener_mutex_;
  std::function<void()> listener_;
};

}  // namespace platform::sim
