#pragma once
// The command targets the browser process has today: the skin selection
// of the native toolkit (code 116), the notification-area icon (codes
// 201, 203, 211), screen capture (204), the updater (205, 206), the ring tone (300, 301), the
// notification sounds (302) and the external-account login (305). Every
// other command keeps the base class's "no service available yet" answer
// until its service exists.
//
// Thread rules: those of CommandTargets (the user-interface thread).
// Lifetime: installed by the start-up for the life of the browser-side
// services.
#include <memory>

#include "bridge/browser/CommandTargets.h"
#include "native/NativeToolkit.h"
#include "update/UpdaterHolder.h"
#include "native/CTrayIcon.h"
#include "native/ScreenshotCompletion.h"
#include "services/ExternalAccountLogin.h"
#include "sound/NotificationSounds.h"
#include "sound/ZR_ZPlay.h"

class StartupCommandTargets : public CommandTargets {
 public:
  // Installs the capture completion with the screenshot receiver for the
  // life of this object.
  explicit StartupCommandTargets(std::weak_ptr<NativeToolkit> toolkit, UpdaterHolder* updater = nullptr);
  ~StartupCommandTargets() override;

  // Code 204 through the screenshot receiver; the completion shows the
  // requesting window again and hands a picture to the pages.
  bool ScreenshotWindowExists() override;
  int StartCapture(HWND sender, bool hide) override;

  int ChangeSkin(const std::string& skin_name) override {
    std::shared_ptr<NativeToolkit> toolkit = toolkit_.lock();
    if (!toolkit) return CommandTargets::ChangeSkin(skin_name);
    toolkit->SelectSkin(skin_name);
    return 1;
  }

  // The ring tone is always this file, whatever the page names.
  static constexpr const char* kRingToneFile = "yjm.mp3";
  int PlayRingTone() override { return ZR_ZPlay::Instance().play(kRingToneFile) ? 1 : 0; }
  int StopRingTone() override { return ZR_ZPlay::Instance().stop(kRingToneFile) ? 1 : 0; }
  // Answers 1 whether or not the file could be played, as a system's
  // asynchronous sound call does.
  int PlayNotificationSound(int type) override {
    NotificationSounds::Instance().Play(type);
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
  int CheckForUpdates(bool automatic) override {
    if (!updater_ || !updater_->CheckForUpdates(automatic)) return CommandTargets::CheckForUpdates(automatic);
    return 1;
  }
  int DownloadOfferedUpdate() override {
    if (!updater_ || !updater_->DownloadOfferedUpdate()) return CommandTargets::DownloadOfferedUpdate();
    return 1;
  }

  // Made at the first request, on the user-interface thread, which the
  // login's events are posted back to.
  int StartExternalLogin(int type) override;

 private:
  std::unique_ptr<ExternalAccountLogin> external_login_;
  native::ScreenshotCompletion capture_completion_;
  // The toolkit's life is the start-up's, not this object's.
  std::weak_ptr<NativeToolkit> toolkit_;
  // Not owned: the start-up's, outliving the installed targets.
  UpdaterHolder* updater_;
};
