#include "app/GtkPlatformBackend.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/Log.h"
#include "app/startup/CPlatformMgr.h"
#include "platform/gtk/AppIconPainter.h"
#include "platform/gtk/GtkDesktopBackend.h"

namespace {

constexpr const char* kLogCategory = "MainLogic";

// What a quit signal does: it asks for the orderly quit (which is refused
// while a modal window is open, and then brings that window forward); one
// that comes while the quit is already under way ends the process at once,
// for a quit that hangs.
gboolean OnQuitSignal(gpointer signal_number) {
  const int number = GPOINTER_TO_INT(signal_number);
  CPlatformMgr& platform_mgr = CPlatformMgr::Instance();
  if (platform_mgr.IsQuitting()) {
    LogToFile_Ex(kLogCategory, "signal %d during the quit: ending at once", number);
    std::_Exit(128 + number);
  }
  LogToFile_Ex(kLogCategory, "signal %d: quit requested", number);
  platform_mgr.RequestQuit();
  return G_SOURCE_CONTINUE;
}

}  // namespace

GtkPlatformBackend::~GtkPlatformBackend() { StopDesktop(); }

bool GtkPlatformBackend::StartDesktop() {
  if (desktop_) return true;
  // The desktop speaks X11 (positions, hot keys, input); on a Wayland
  // session GTK goes through XWayland.
  gdk_set_allowed_backends("x11");
  platform::PlatformOptions options;  // the extension next to the executable
  parts_ = platform::CreatePlatform(platform::BackendKind::Gtk, options);
  if (!parts_.ok()) {
    std::fprintf(stderr,
                 "veltrion: no X display to show windows on (DISPLAY=%s); start it inside an X11 session, "
                 "under xvfb-run, or headless with VELTRION_BACKEND=sim\n",
                 std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
    parts_ = {};
    return false;
  }
  AppIconPainter::SetAsDefaultWindowIcon();
  desktop_ = std::make_unique<platform::Desktop>(*parts_.backend, *parts_.clock);
  platform::Desktop::install(desktop_.get());
  // The keyboard works on the display the windows are on.
  GdkDisplay* display = gdk_display_get_default();
  keyboard_ = std::make_unique<platform::gtk::X11Keyboard>(display ? gdk_display_get_name(display) : "");
  platform::Keyboard::Install(keyboard_.get());
  folder_chooser_ = std::make_unique<platform::gtk::GtkFolderChooser>(
      static_cast<platform::gtk::GtkDesktopBackend&>(*parts_.backend));
  platform::FolderChooser::Install(folder_chooser_.get());
  file_chooser_ = std::make_unique<platform::gtk::GtkFileOpenDialog>(
      static_cast<platform::gtk::GtkDesktopBackend&>(*parts_.backend));
  platform::FileChooser::Install(file_chooser_.get());
  tray_icon_ = std::make_unique<platform::gtk::DesktopTrayIcon>();
  platform::TrayIcon::Install(tray_icon_.get());
  if (!render_port_) {
    render_port_ =
        std::make_unique<platform::gtk::GtkRenderPort>(static_cast<platform::gtk::GtkDesktopBackend&>(*parts_.backend));
  }
  return true;
}

std::unique_ptr<platform::engine::Engine> GtkPlatformBackend::CreateEngine(platform::engine::AppFactory) {
  return std::move(parts_.engine);
}

void GtkPlatformBackend::RunMessageLoop(platform::engine::Engine& engine) {
  std::vector<guint> sources;
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    sources.push_back(g_unix_signal_add(number, &OnQuitSignal, GINT_TO_POINTER(number)));
  }
  engine.RunMessageLoop();
  for (guint source : sources) g_source_remove(source);
}

void GtkPlatformBackend::StopDesktop() {
  if (!desktop_) return;
  platform::TrayIcon::Install(nullptr);
  tray_icon_.reset();
  platform::FolderChooser::Install(nullptr);
  folder_chooser_.reset();
  platform::FileChooser::Install(nullptr);
  file_chooser_.reset();
  platform::Keyboard::Install(nullptr);
  keyboard_.reset();
  platform::Desktop::install(nullptr);
  desktop_.reset();
  parts_.engine.reset();
  parts_.backend.reset();
  parts_.clock.reset();
}
