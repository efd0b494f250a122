#pragma once
// Headless runs of the executable (VELTRION_BACKEND=sim): the sim desktop
// and the sim engine, with the loop following real time.
// Thread rules: as PlatformBackend (main thread).
#include <memory>

#include "app/startup/PlatformBackend.h"
#include "platform/sim/SimDesktop.h"

class SimPlatformBackend : public PlatformBackend {
 public:
  bool StartDesktop() override;
  std::unique_ptr<platform::engine::Engine> CreateEngine(platform::engine::AppFactory render_app_factory) override;
  void StopDesktop() override;

  // Null outside StartDesktop ... StopDesktop.
  platform::sim::SimDesktop* desktop() const { return desktop_.get(); }

 private:
  std::unique_ptr<platform::sim::SimDesktop> desktop_;
};
