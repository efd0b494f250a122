#pragma once
// Times a scope and, when it took 1 second or more, appends
// "<label> Consuming <ms with two decimals> ms\n" (no time stamp) to
// "TimeConsuming.log", opened by that bare name in the process's current
// folder. Shorter scopes write nothing.
// Thread rules: a scope lives on one thread's stack; the clock must outlive
// it and be safe to read from that thread.
#include <cstdint>
#include <string>

// Where a timing scope reads the time; tests pass their own.
class TimingClock {
 public:
  virtual ~TimingClock() = default;
  virtual std::int64_t NowMicros() const = 0;
  // The steady system clock (never jumps with wall-clock changes).
  static const TimingClock& System();
};

class TimingScope {
 public:
  static constexpr const char* kFileName = "TimeConsuming.log";
  static constexpr std::int64_t kThresholdMicros = 1000000;

  explicit TimingScope(std::string label, const TimingClock& clock = TimingClock::System());
  ~TimingScope();
  TimingScope(const TimingScope&) = delete;
  TimingScope& operator=(const TimingScope&) = delete;

 private:
  std::string label_;
  const TimingClock& clock_;
  std::int64_t start_micros_;
};
