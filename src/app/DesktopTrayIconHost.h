#pragma once
// The notification-area icon's host in the client: the start page's
// events as in StartupTrayIconHost, and the about and update windows of
// the process's update engine.
// Thread rules: the user-interface thread.
#include <functional>

#include "app/startup/StartupTrayIconHost.h"

class AutoUpdateEx;

class DesktopTrayIconHost : public StartupTrayIconHost {
 public:
  // `engine`: the process's update engine, asked at each request (it is
  // made after the host); null while there is none. `english_results`:
  // the about window's result language, asked at each result.
  DesktopTrayIconHost(std::function<AutoUpdateEx*()> engine, std::function<bool()> english_results);

  void ShowAbout() override;
  void ShowUpdateWindow(std::uintptr_t package_size) override;

 private:
  std::function<AutoUpdateEx*()> engine_;
  std::function<bool()> english_results_;
};
