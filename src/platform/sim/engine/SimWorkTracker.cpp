/*
 * Every Add, Done and Poke bumps the generation and wakes all waiters, so a test can read
 * Generation, check Pending, then WaitForChange on the value it read without missing an update
 * made in between.
 */
#include "platform/sim/engine/SimWorkTracker.h"

namespace platform::sim {

void SimWorkTracker::Add() {
  std::lock_guard lock(mutex_);
  ++pending_;
  ++generation_;
  changed_.notify_all();
}

void SimWorkTracker::Done() {
  std::lock_guard lock(mutex_);
  --pending_;
  ++generation_;
  changed_.notify_all();
}

void SimWorkTracker::Poke() {
  std::lock_guard lock(mutex_);
  ++generation_;
  changed_.notify_all();
}

int SimWorkTracker::Pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

std::uint64_t SimWorkTracker::Generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void SimWorkTracker::WaitForChange(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline, [&] { return generation_ != seen; });
}

}  // namespace platform::sim
