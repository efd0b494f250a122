#pragma once
// The desktop's time source. Timers, message times and send time-outs are
// all measured on it, so a test that swaps in the virtual clock controls
// every time-driven behaviour of the windows without sleeping.
//
// Thread rules: nowMs() and wait() are called from any thread. The clock
// outlives the Desktop that uses it.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;

  // Milliseconds since an arbitrary start; never goes backwards.
  virtual std::int64_t nowMs() const = 0;

  // Blocks on `cv` (with `lock` held on entry and on return) until it is
  // notified or, for deadline_ms >= 0, until this clock reaches
  // deadline_ms. May return spuriously: callers re-check their condition.
  virtual void wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::int64_t deadline_ms) = 0;

  // Called whenever the clock jumps forward by other means than the passing
  // of real time (the virtual clock), so that the listener can wake its
  // waiters. One listener; an empty function removes it. The listener runs
  // on the thread that moved the clock, without locks of the clock held.
  virtual void setAdvanceListener(std::function<void()> listener) = 0;
};

}  // namespace platform
