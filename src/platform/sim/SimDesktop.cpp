/*
 * Builds the Desktop core over the sim backend and virtual clock. It is installed as current on
 * construction and removed on destruction only if still current. advance walks the clock from one
 * due timer to the next, draining messages at each stop.
 */
#include "platform/sim/SimDesktop.h"

#include <algorithm>
#include <thread>

namespace platform::sim {

SimDesktop::SimDesktop() : desktop_(backend_, clock_) { Desktop::install(&desktop_); }

SimDesktop::~SimDesktop() {
  if (Desktop::current() == &desktop_) Desktop::install(nullptr);
}

int SimDesktop::runUntilIdle() {
  int dispatched = 0;
  MSG msg;
  while (desktop_.peekMessage(&msg, nullptr, true)) {
    if (msg.message == WM_QUIT) {
      quit_code_ = static_cast<int>(msg.wParam);
      break;
    }
    desktop_.dispatchMessage(msg);
    ++dispatched;
  }
  return dispatched;
}

void SimDesktop::advance(std::int64_t delta_ms) {
  // A negative delta counts as zero, so the clock never moves back.
  const std::int64_t target = clock_.nowMs() + std::max<std::int64_t>(delta_ms, 0);
  const std::thread::id me = std::this_thread::get_id();
  runUntilIdle();
  for (;;) {
    const std::optional<std::int64_t> due = desktop_.nextTimerDueMs(me);
    // Stops at each due time up to the target, so periodic timers due again before it fire again.
    if (!due || *due > target) break;
    clock_.advanceTo(*due);
    runUntilIdle();
  }
  clock_.advanceTo(target);
  runUntilIdle();
}

}  // namespace platform::sim
