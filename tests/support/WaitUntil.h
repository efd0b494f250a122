#pragma once
// For tests of real processes and real desktops, where another process
// decides when something happens: polls `done` until it answers true or
// `timeout_ms` of real time have passed. Never for the sim backend, whose
// time is the virtual clock.
#include <chrono>
#include <functional>
#include <thread>

namespace vt::test {

inline bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 15000, int poll_ms = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
  }
  return true;
}

}  // namespace vt::test
