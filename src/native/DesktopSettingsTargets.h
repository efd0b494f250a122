#pragma once
// Where applied settings take effect in the running program: the main
// panel's dock-and-hide, the toolkit's translator for native windows
// opened afterwards, the screenshot hot key (id 1 of the screenshot
// receiver, through the hot-key manager; a key another program holds
// leaves the previous one registered), the download tool window's folder,
// and "msg_setting_changed" in the start page.
// Thread rules: as SettingsTargets (user-interface thread).
// Lifetime: installed by the program's wiring (SettingsTargets::Install)
// for the life of the browser process.
#include <functional>
#include <string>

#include "core/SettingsTargets.h"

namespace native {

class DesktopSettingsTargets : public SettingsTargets {
 public:
  static constexpr const char* kSettingChangedEvent = "msg_setting_changed";
  using FolderSink = std::function<void(const std::string& folder)>;

  // `download_folder`: hands the folder to the download tool (may be empty).
  explicit DesktopSettingsTargets(FolderSink download_folder = {}) : download_folder_(std::move(download_folder)) {}

  void SetMainWindowAutoHide(bool on) override;
  void InstallTranslator(bool english) override;
  void RegisterScreenshotHotKey(int modifiers, int key_code) override;
  void SetDownloadToolFolder(const std::string& folder) override;
  void RaiseSettingChanged(const std::string& settings_json) override;

 private:
  FolderSink download_folder_;
};

}  // namespace native
