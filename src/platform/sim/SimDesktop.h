#pragma once
// A complete sim desktop for tests and headless runs: the virtual clock,
// the sim backend and the Desktop core, installed as the current Desktop
// for its lifetime.
//
//   platform::sim::SimDesktop sim;            // 1920x1080, work area 1920x1040
//   HWND w = platform::CreateWindowEx(...);
//   sim.backend().click({10, 10});
//   sim.runUntilIdle();                       // delivers the click
//   sim.advance(1500);                        // timers fire at their times
//
// Thread rules: construct, destroy, runUntilIdle and advance on the thread
// whose windows the test drives (the "user-interface" thread of the test).
// Other threads may move the clock (clock().advanceBy) and use the backend.
#include <optional>

#include "platform/desktop/Desktop.h"
#include "platform/sim/SimBackend.h"
#include "platform/sim/VirtualClock.h"

namespace platform::sim {

class SimDesktop {
 public:
  SimDesktop();
  ~SimDesktop();
  SimDesktop(const SimDesktop&) = delete;
  SimDesktop& operator=(const SimDesktop&) = delete;

  Desktop& desktop() { return desktop_; }
  SimBackend& backend() { return backend_; }
  VirtualClock& clock() { return clock_; }

  // Handles every waiting message, sent message and due timer of the
  // calling thread until none is left; answers how many were dispatched.
  // A WM_QUIT ends it and is remembered (quitCode).
  int runUntilIdle();
  // Moves the clock forward by delta_ms, stopping at each timer's due time
  // on the way so that every timer fires at its own virtual time, in order;
  // periodic timers fire again as often as they fall due.
  void advance(std::int64_t delta_ms);
  // The exit code of a WM_QUIT seen by runUntilIdle.
  std::optional<int> quitCode() const { return quit_code_; }

 private:
  VirtualClock clock_;
  SimBackend backend_;
  Desktop desktop_;
  std::optional<int> quit_code_;
};

}  // namespace platform::sim
