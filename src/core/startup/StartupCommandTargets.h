#pragma once
// The command targets the browser process has today: the skin selection
// of the native toolkit (code 116) and the notification-area icon (codes
// 201, 203, 211). Every other command keeps the base
// class's "no service available yet" answer until its service exists.
//
// Thread rules: those of CommandTargets (the user-interface thread).
// Lifetime: installed by the start-up for the life of the browser-side
// services.
#include <memory>

#include "bridge/browser/CommandTargets.h"
#include "core/startup/NativeToolkit.h"
#include "native/CTrayIcon.h"

class StartupCommandTargets : public CommandTargets {
 public:
  explicit StartupCommandTargets(std::weak_ptr<NativeToolkit> toolkit) : toolkit_(std::move(toolkit)) {}

  int ChangeSkin(const std::string& skin_name) override {
    std::shared_ptr<NativeToolkit> toolkit = toolkit_.lock();
    if (!toolkit) return CommandTargets::ChangeSkin(skin_name);
    toolkit->SelectSkin(skin_name);
    return 1;
  }

  int CreateTrayIcon() override { return CTrayIcon::Instance().Create() ? 1 : 0; }
  int BlinkTrayIcon(int count) override {
    CTrayIcon::Instance().Blink(count);
    return 1;
  }
  int SetTrayIconGray(bool gray) override {
    CTrayIcon::Instance().SetGray(gray);
    return 1;
  }

 private:
  // The toolkit's life is the start-up's, not this object's.
  std::weak_ptr<NativeToolkit> toolkit_;
};
