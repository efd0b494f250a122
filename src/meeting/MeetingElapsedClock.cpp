/*
 * Formats the time since Start as hours, minutes and seconds.
 */
#include "meeting/MeetingElapsedClock.h"

#include <cstdio>

namespace meeting {

std::string MeetingElapsedClock::Text() const {
  // Started at 1000 ms and read at 3727000 ms: 3726 s, shown as "01:02:06".
  const std::int64_t elapsed_s = start_ms_ < 0 ? 0 : (clock_.nowMs() - start_ms_) / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(elapsed_s / 3600),
                static_cast<long long>(elapsed_s / 60 % 60), static_cast<long long>(elapsed_s % 60));
  return text;
}

}  // namespace meeting
