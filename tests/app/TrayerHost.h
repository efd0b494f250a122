/*
 * Runs trayer as a fixed strip of kWidth by kHeight pixels, docked to the bottom-right corner, for
 * as long as the TrayerHost object lives. Start spawns the process and wraps it, and the
 * destructor ends it. Because the constructor is private, every TrayerHost comes from Start and
 * holds a running process.
 */
#pragma once
// Debian's trayer as the desktop's notification area in e2e tests: a strip
// of kWidth x kHeight pixels at the bottom-right corner of the screen, with
// an opaque black background so that an icon's pixels read back exactly.
#include <signal.h>

#include <memory>
#include <string>

#include "platform/os/Process.h"

namespace vt::test {

class TrayerHost {
 public:
  // Tests find the strip from the screen size: on a 1920x1080 screen it spans x 1800 to 1919 and y
  // 1040 to 1079.
  static constexpr int kWidth = 120;
  static constexpr int kHeight = 40;

  // Null when trayer is not installed (scripts/install-deps installs it).
  static std::unique_ptr<TrayerHost> Start() {
    platform::SpawnOptions options;
    // Lets "trayer" be found through PATH rather than needing a full path.
    options.search_path = true;
    std::unique_ptr<platform::Process> process = platform::Process::Spawn({"trayer",
                                                                           "--edge",
                                                                           "bottom",
                                                                           "--align",
                                                                           "right",
                                                                           "--widthtype",
                                                                           "pixel",
                                                                           "--width",
                                                                           std::to_string(kWidth),
                                                                           "--heighttype",
                                                                           "pixel",
                                                                           "--height",
                                                                           std::to_string(kHeight),
                                                                           "--transparent",
                                                                           "false",
                                                                           "--tint",
                                                                           "0x000000",
                                                                           "--SetDockType",
                                                                           "true",
                                                                           "--expand",
                                                                           "false"},
                                                                          options);
    // A failed spawn gives null, which callers check before using the tray.
    if (!process) return nullptr;
    return std::unique_ptr<TrayerHost>(new TrayerHost(std::move(process)));
  }

  ~TrayerHost() {
    // Asks trayer to end, then waits up to five seconds; no stronger signal follows if it is still
    // running.
    process_->Kill(SIGTERM);
    process_->WaitFor(5000);
  }

 private:
  explicit TrayerHost(std::unique_ptr<platform::Process> process) : process_(std::move(process)) {}
  std::unique_ptr<platform::Process> process_;
};

}  // namespace vt::test
