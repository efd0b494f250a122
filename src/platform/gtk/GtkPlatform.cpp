/*
 * Assembles the GTK platform's parts: a clock, a desktop backend built on that clock, an engine
 * driving the backend, and a clipboard installed process-wide. When GTK fails to start, only the
 * kind is set.
 */
#include "platform/desktop/MonotonicClock.h"
#include "platform/factory/PlatformFactory.h"
#include "platform/gtk/GtkClipboardPort.h"
#include "platform/gtk/GtkDesktopBackend.h"
#include "platform/gtk/GtkEngine.h"

namespace platform {

PlatformParts CreateGtkPlatform(const PlatformOptions& options) {
  PlatformParts parts;
  parts.kind = BackendKind::Gtk;
  if (!gtk::GtkDesktopBackend::InitializeGtk()) return parts;  // no X display
  parts.clock = std::make_unique<MonotonicClock>();
  auto backend = std::make_unique<gtk::GtkDesktopBackend>(*parts.clock);
  const std::string extension_dir =
      options.extension_dir.empty() ? gtk::GtkEngine::DefaultExtensionDir() : options.extension_dir;
  // The engine keeps a raw pointer to the backend. The pointer stays valid after ownership moves
  // into parts below.
  parts.engine = std::make_unique<gtk::GtkEngine>(backend.get(), extension_dir);
  parts.backend = std::move(backend);
  parts.clipboard = std::make_unique<gtk::GtkClipboardPort>();
  Clipboard::Install(parts.clipboard.get());
  return parts;
}

}  // namespace platform
