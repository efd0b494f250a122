#pragma once
// SettingsTargets that only log each call: used until the windows, the
// hot-key manager and the start page are wired in, and by headless runs.
// Thread rules: as SettingsTargets; stateless.
#include "core/SettingsTargets.h"

class LoggingSettingsTargets : public SettingsTargets {
 public:
  void SetMainWindowAutoHide(bool on) override;
  void InstallTranslator(bool english) override;
  void RegisterScreenshotHotKey(int modifiers, int key_code) override;
  void SetDownloadToolFolder(const std::string& folder) override;
  void RaiseSettingChanged(const std::string& settings_json) override;
};
