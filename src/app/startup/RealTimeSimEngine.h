#pragma once
// The sim engine for a headless run of the executable: its loop also runs
// the sim desktop's messages and moves the virtual clock along with real
// time, so windows, timers and the orderly quit behave as on a real
// desktop. Tests keep the plain SimEngine and move the clock by hand.
//
// Thread rules: as SimEngine; the desktop belongs to the same
// (user-interface) thread and outlives the engine.
#include <atomic>

#include "platform/sim/SimDesktop.h"
#include "platform/sim/engine/SimEngine.h"

class RealTimeSimEngine : public platform::sim::SimEngine {
 public:
  // How long the loop waits for engine work before it looks at the
  // desktop again.
  static constexpr int kSliceMs = 10;

  RealTimeSimEngine(platform::engine::AppFactory render_app_factory, platform::sim::SimDesktop& desktop);

  void RunMessageLoop() override;
  void QuitMessageLoop() override;

 private:
  platform::sim::SimDesktop& desktop_;
  std::atomic<bool> quit_requested_{false};
};
