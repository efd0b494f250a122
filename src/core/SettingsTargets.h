#pragma once
// The places outside the settings code that act when settings are applied
// or saved: the main window, the toolkit translator, the hot-key manager,
// the download tool window and the start page. Their owners implement this
// interface; the program installs them once (Install), and
// LoggingSettingsTargets stands in while none is installed (headless runs,
// tests of other parts).
// Thread rules: called on the browser's main thread only, synchronously from
// UserSettings; implementations must not call back into UserSettings.
// Install and Current from the main thread; the installed object lives
// until it is replaced.
#include <string>

class SettingsTargets {
 public:
  virtual ~SettingsTargets() = default;

  // The installed targets, or the logging ones. Null installs those again.
  static SettingsTargets& Current();
  static void Install(SettingsTargets* targets);

  // Dock-and-hide of the main window ("main") on or off. Switching it off
  // while the window is docked and hidden shows the window.
  virtual void SetMainWindowAutoHide(bool on) = 0;

  // Native windows opened from now on use the English translator
  // ("lang_en") or the Chinese one ("lang_cn").
  virtual void InstallTranslator(bool english) = 0;

  // Registers the screenshot hot key anew. `modifiers`: Alt 1, Control 2,
  // Shift 4; `key_code`: a virtual-key code from 1 to 127.
  virtual void RegisterScreenshotHotKey(int modifiers, int key_code) = 0;

  // Hands the download folder to the download tool window when that window
  // exists; otherwise nothing happens. `folder` may be empty (no folder
  // chosen yet).
  virtual void SetDownloadToolFolder(const std::string& folder) = 0;

  // Raises "msg_setting_changed" in the start window with `settings_json`
  // (the compact settings text) as its only argument.
  virtual void RaiseSettingChanged(const std::string& settings_json) = 0;
};
