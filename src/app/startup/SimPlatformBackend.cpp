/*
 * Owns the sim desktop from StartDesktop until StopDesktop and builds real-time sim engines bound
 * to it; without a started desktop, no engine is made.
 */
#include "app/startup/SimPlatformBackend.h"

#include "app/startup/RealTimeSimEngine.h"

bool SimPlatformBackend::StartDesktop() {
  if (!desktop_) desktop_ = std::make_unique<platform::sim::SimDesktop>();
  return true;
}

std::unique_ptr<platform::engine::Engine> SimPlatformBackend::CreateEngine(
    platform::engine::AppFactory render_app_factory) {
  if (!desktop_) return nullptr;
  return std::make_unique<RealTimeSimEngine>(std::move(render_app_factory), *desktop_);
}

void SimPlatformBackend::StopDesktop() { desktop_.reset(); }
