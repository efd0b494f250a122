#pragma once
// Chooses and builds the platform backend of a process: "sim" (the
// deterministic in-process desktop and engine, for tests and headless runs)
// or "gtk" (GTK windows on X11 and WebKitGTK). The environment variable
// VELTRION_BACKEND=sim|gtk overrides the caller's default; the executable
// defaults to gtk.
//
// Thread rules: call on the thread that becomes the user-interface thread
// (the gtk backend binds GTK to it). The parts are owned by the caller;
// destroy the Desktop built on them before them, the engine after its
// browsers have closed.
#include <memory>
#include <string>

#include "platform/desktop/Backend.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/Clock.h"
#include "platform/engine/App.h"
#include "platform/engine/Engine.h"

namespace platform {

enum class BackendKind { Sim, Gtk };

// VELTRION_BACKEND when it names a backend, else `fallback`.
BackendKind ChooseBackend(BackendKind fallback);
const char* BackendName(BackendKind kind);

struct PlatformOptions {
  // sim: makes the App of each simulated render process.
  engine::AppFactory render_app_factory;
  // gtk: the folder of the web-process extension ("" = next to the
  // executable, or VELTRION_WEBEXT_DIR).
  std::string extension_dir;
};

struct PlatformParts {
  BackendKind kind = BackendKind::Sim;
  std::unique_ptr<Clock> clock;
  std::unique_ptr<Backend> backend;
  std::unique_ptr<engine::Engine> engine;
  // Installed as Clipboard::Current() while it lives.
  std::unique_ptr<Clipboard> clipboard;
  bool ok() const { return clock && backend && engine; }
};

// Empty parts (ok() false) when the backend cannot start here: no X
// display for gtk, or gtk not built.
PlatformParts CreatePlatform(BackendKind kind, const PlatformOptions& options);

// The per-backend builders behind CreatePlatform (one file each).
PlatformParts CreateSimPlatform(const PlatformOptions& options);
PlatformParts CreateGtkPlatform(const PlatformOptions& options);

}  // namespace platform
