/*
 * Picks and builds the platform backend. The VELTRION_BACKEND environment variable overrides the
 * caller's fallback only when it is exactly "sim" or "gtk", and CreatePlatform dispatches on the
 * kind chosen.
 */
#include "platform/factory/PlatformFactory.h"

#include <cstdlib>
#include <cstring>

namespace platform {

BackendKind ChooseBackend(BackendKind fallback) {
  const char* name = std::getenv("VELTRION_BACKEND");
  if (!name) return fallback;
  if (std::strcmp(name, "sim") == 0) return BackendKind::Sim;
  if (std::strcmp(name, "gtk") == 0) return BackendKind::Gtk;
  return fallback;
}

const char* BackendName(BackendKind kind) { return kind == BackendKind::Sim ? "sim" : "gtk"; }

PlatformParts CreatePlatform(BackendKind kind, const PlatformOptions& options) {
  return kind == BackendKind::Sim ? CreateSimPlatform(options) : CreateGtkPlatform(options);
}

#ifndef VELTRION_HAVE_GTK
// Without the gtk backend built in, the gtk choice answers parts marked Gtk and otherwise
// default-constructed.
PlatformParts CreateGtkPlatform(const PlatformOptions&) {
  PlatformParts parts;
  parts.kind = BackendKind::Gtk;
  return parts;  // not built with the gtk backend
}
#endif

}  // namespace platform
