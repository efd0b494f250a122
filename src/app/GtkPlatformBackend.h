#pragma once
// The real desktop for the client executable: GTK windows on X11 and the
// WebKitGTK engine (built by the platform factory), the desktop core
// installed on the monotonic clock, and the loop run by the engine. While
// the loop runs, SIGINT, SIGTERM and SIGHUP (Ctrl+C in a terminal, `kill`,
// the terminal going away) ask for the orderly quit; a second one while the
// quit has not finished ends the process at once.
//
// Thread rules: every call on the process's main thread, which becomes the
// GTK (user-interface) thread. Lifetime: the backend outlives the engine it
// made; StopDesktop only after the engine is shut down.
#include <memory>

#include "app/startup/PlatformBackend.h"
#include "platform/desktop/Desktop.h"
#include "platform/factory/PlatformFactory.h"
#include "platform/gtk/GtkFileOpenDialog.h"
#include "platform/gtk/GtkFolderChooser.h"
#include "platform/gtk/GtkRenderPort.h"
#include "platform/gtk/DesktopTrayIcon.h"
#include "platform/gtk/X11Keyboard.h"

class GtkPlatformBackend : public PlatformBackend {
 public:
  GtkPlatformBackend() = default;
  ~GtkPlatformBackend() override;
  GtkPlatformBackend(const GtkPlatformBackend&) = delete;
  GtkPlatformBackend& operator=(const GtkPlatformBackend&) = delete;

  // False (with a line on standard error) when there is no X display.
  bool StartDesktop() override;
  // The engine made with the desktop; null when asked twice or before
  // StartDesktop. The render side lives in the web-process extension, so
  // `render_app_factory` is not used.
  std::unique_ptr<platform::engine::Engine> CreateEngine(platform::engine::AppFactory render_app_factory) override;
  void RunMessageLoop(platform::engine::Engine& engine) override;
  void StopDesktop() override;
  // GTK widgets inside the desktop's windows. Kept past StopDesktop, since
  // the toolkit over it goes down with the start-up parts afterwards.
  platform::toolkit::RenderPort* RenderPort() override { return render_port_.get(); }

 private:
  platform::PlatformParts parts_;
  std::unique_ptr<platform::Desktop> desktop_;
  std::unique_ptr<platform::gtk::X11Keyboard> keyboard_;
  std::unique_ptr<platform::gtk::GtkFolderChooser> folder_chooser_;
  std::unique_ptr<platform::gtk::GtkFileOpenDialog> file_chooser_;
  std::unique_ptr<platform::gtk::GtkRenderPort> render_port_;
  std::unique_ptr<platform::gtk::DesktopTrayIcon> tray_icon_;
};
