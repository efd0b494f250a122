#pragma once
// The notification-area icon's host in the browser process: its events go
// to the start page through the message manager. The about and update
// windows do not exist in this process yet, so those requests are logged.
// The upload check before a quit is the orderly quit's own (it asks about
// running uploads itself), so the icon's check does nothing extra here:
// the user is asked once.
// Thread rules: the user-interface thread.
#include "native/TrayIconHost.h"

class StartupTrayIconHost : public TrayIconHost {
 public:
  bool SendEvent(const std::string& name, const std::string& argument) override;
  void ShowAbout() override;
  void ShowUpdateWindow(std::uintptr_t package_size) override;
};
