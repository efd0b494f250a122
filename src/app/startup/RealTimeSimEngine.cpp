/*
 * Drives the sim engine in kSliceMs slices and, after each slice, moves the sim desktop's virtual
 * clock up to the real time elapsed since the loop began, then drains the desktop's pending work.
 */
#include "app/startup/RealTimeSimEngine.h"

#include <chrono>

RealTimeSimEngine::RealTimeSimEngine(platform::engine::AppFactory render_app_factory,
                                     platform::sim::SimDesktop& desktop)
    : SimEngine(std::move(render_app_factory)), desktop_(desktop) {}

void RealTimeSimEngine::RunMessageLoop() {
  quit_requested_ = false;
  const auto started = std::chrono::steady_clock::now();
  const std::int64_t clock_start_ms = desktop_.clock().nowMs();
  while (!quit_requested_) {
    RunUntil([this] { return quit_requested_.load(); }, std::chrono::milliseconds(kSliceMs));
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    // Suppose the clock read 1000 ms at the start, 35 ms of real time have passed, and the clock
    // now reads 1020: the desktop is advanced by 15. A clock already ahead is never moved back.
    const std::int64_t behind_ms = clock_start_ms + elapsed - desktop_.clock().nowMs();
    if (behind_ms > 0) desktop_.advance(behind_ms);  // due timers fire on the way
    desktop_.runUntilIdle();
  }
}

void RealTimeSimEngine::QuitMessageLoop() {
  quit_requested_ = true;
  SimEngine::QuitMessageLoop();
}
