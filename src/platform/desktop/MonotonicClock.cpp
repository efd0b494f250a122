/*
 * Reads and waits on std::chrono::steady_clock in whole milliseconds, so a deadline of nowMs() +
 * 500 passed to wait ends about 500 ms later.
 */
#include "platform/desktop/MonotonicClock.h"

#include <chrono>

namespace platform {

std::int64_t MonotonicClock::nowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void MonotonicClock::wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::int64_t deadline_ms) {
  using namespace std::chrono;
  // A negative deadline waits with no time limit until notified. As with any condition variable,
  // callers must recheck their condition after return.
  if (deadline_ms < 0) {
    cv.wait(lock);
    return;
  }
  cv.wait_until(lock, steady_clock::time_point(milliseconds(deadline_ms)));
}

}  // namespace platform
