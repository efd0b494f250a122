#pragma once
// Counts the sim engine's outstanding work (queued tasks of every thread,
// requests in flight) so that tests can wait until everything started has
// settled, without sleeps. Thread rules: all methods from any thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform::sim {

class SimWorkTracker {
 public:
  void Add();
  void Done();
  int Pending() const;
  // Generation number: changes on every Add/Done.
  std::uint64_t Generation() const;
  // Waits until the generation differs from `seen` or the deadline passes.
  void WaitForChange(std::uint64_t seen, std::chrono::steady_clock::time_point deadline);
  // Wakes waiters (used when work arrives that is not counted).
  void Poke();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int pending_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace platform::sim
