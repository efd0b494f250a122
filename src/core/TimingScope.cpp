/*
 * Measures a scope with an injectable microsecond clock. It starts in the constructor, and the
 * destructor appends one line when the elapsed time reaches the threshold.
 */
#include "core/TimingScope.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

class SteadyClock : public TimingClock {
 public:
  std::int64_t NowMicros() const override {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace

const TimingClock& TimingClock::System() {
  static const SteadyClock clock;
  return clock;
}

TimingScope::TimingScope(std::string label, const TimingClock& clock)
    : label_(std::move(label)), clock_(clock), start_micros_(clock.NowMicros()) {}

TimingScope::~TimingScope() {
  const std::int64_t elapsed = clock_.NowMicros() - start_micros_;
  // 999,999 microseconds writes nothing, while exactly 1,000,000 writes a line.
  if (elapsed < kThresholdMicros) return;
  const std::string line = label_ + " Consuming " + [&] {
    char number[64];
    // Microseconds are converted to milliseconds with two decimals: 1,234,567 µs becomes
    // "1234.57".
    std::snprintf(number, sizeof number, "%.2f", static_cast<double>(elapsed) / 1000.0);
    return std::string(number);
  }() + " ms\n";
  // The file is opened by its bare name, so it lands in the current folder at destruction time.
  // O_APPEND with a single write keeps each line whole.
  int fd = ::open(kFileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;  // a lost timing line is not worth more than that
  ssize_t written = ::write(fd, line.data(), line.size());
  (void)written;
  ::close(fd);
}
