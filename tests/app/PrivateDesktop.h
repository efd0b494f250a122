#pragma once
// A desktop of the test's own: an Xvfb server on a free display, with the
// openbox window manager (or none) and, when asked, the xcompmgr compositing
// manager. Parallel tests each get one, so what one test reads off the
// screen is never another test's window.
#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/os/Process.h"

namespace vt::test {

struct DesktopOptions {
  bool window_manager = true;
  bool compositor = false;
  int width = 1600;
  int height = 900;
};

class PrivateDesktop {
 public:
  PrivateDesktop() = default;
  ~PrivateDesktop();
  PrivateDesktop(const PrivateDesktop&) = delete;
  PrivateDesktop& operator=(const PrivateDesktop&) = delete;

  // Starts the server and the managers asked for and waits until they are
  // ready; false (with a message on stderr) when one could not start.
  bool Start(const DesktopOptions& options);
  void Stop();
  // ":N", for DISPLAY.
  const std::string& display() const { return display_; }
  const DesktopOptions& options() const { return options_; }

 private:
  bool WaitForWindowManager(int timeout_ms) const;
  bool ManagesAProbeWindow(int timeout_ms) const;
  bool WaitForCompositor(int timeout_ms) const;

  DesktopOptions options_;
  std::string display_;
  std::unique_ptr<platform::Process> server_;
  std::unique_ptr<platform::Process> window_manager_;
  std::unique_ptr<platform::Process> compositor_;
};

}  // namespace vt::test
