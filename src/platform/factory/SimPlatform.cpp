/*
 * Builds the sim backend's parts: a virtual clock, the simulated desktop backend, the simulated
 * engine fed the options' render-app factory, and a simulated clipboard.
 */
#include "platform/factory/PlatformFactory.h"
#include "platform/sim/SimBackend.h"
#include "platform/sim/SimClipboard.h"
#include "platform/sim/VirtualClock.h"
#include "platform/sim/engine/SimEngine.h"

namespace platform {

PlatformParts CreateSimPlatform(const PlatformOptions& options) {
  PlatformParts parts;
  parts.kind = BackendKind::Sim;
  parts.clock = std::make_unique<sim::VirtualClock>();
  parts.backend = std::make_unique<sim::SimBackend>();
  parts.engine = std::make_unique<sim::SimEngine>(options.render_app_factory);
  parts.clipboard = std::make_unique<sim::SimClipboard>();
  // The clipboard is installed from its heap address, so moving the unique_ptr into the caller's
  // parts leaves the installed pointer valid.
  Clipboard::Install(parts.clipboard.get());
  return parts;
}

}  // namespace platform
