#pragma once
// The real clock of the gtk backend: the system's monotonic time.
// Thread rules: any thread.
#include "platform/desktop/Clock.h"

namespace platform {

class MonotonicClock : public Clock {
 public:
  std::int64_t nowMs() const override;
  void wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::int64_t deadline_ms) override;
  // Real time never jumps: nobody needs to be told.
  void setAdvanceListener(std::function<void()>) override {}
};

}  // namespace platform
