#pragma once
// The meeting window's clock: the time since the join, read from a
// monotonic clock, so a late or skipped timer tick never makes it lag.
// Thread rules: one thread (the window's).
#include <cstdint>
#include <string>

#include "platform/desktop/Clock.h"

namespace meeting {

class MeetingElapsedClock {
 public:
  // `monotonic` outlives this object.
  explicit MeetingElapsedClock(const platform::Clock& monotonic) : clock_(monotonic) {}

  // The meeting was joined now.
  void Start() { start_ms_ = clock_.nowMs(); }
  bool Started() const { return start_ms_ >= 0; }
  // "hh:mm:ss" since Start ("00:00:00" before it); hours go on past 99.
  std::string Text() const;

 private:
  const platform::Clock& clock_;
  std::int64_t start_ms_ = -1;
};

}  // namespace meeting
