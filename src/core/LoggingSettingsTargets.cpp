#include "core/LoggingSettingsTargets.h"

#include "core/Log.h"

void LoggingSettingsTargets::SetMainWindowAutoHide(bool on) {
  LogToFile_Ex("Settings", "main window auto-hide %s (no window manager yet)", on ? "on" : "off");
}

void LoggingSettingsTargets::InstallTranslator(bool english) {
  // The flag is logged under the translator name it selects: true writes "lang_en" and false
  // writes "lang_cn".
  LogToFile_Ex("Settings", "translator %s (no toolkit yet)", english ? "lang_en" : "lang_cn");
}

void LoggingSettingsTargets::RegisterScreenshotHotKey(int modifiers, int key_code) {
  LogToFile_Ex("Settings", "screenshot hot key modifiers %d key %d (no hot-key manager yet)", modifiers, key_code);
}

void LoggingSettingsTargets::SetDownloadToolFolder(const std::string& folder) {
  LogToFile_Ex("Settings", "download folder \"%s\" (no download tool window yet)", folder.c_str());
}

void LoggingSettingsTargets::RaiseSettingChanged(const std::string& settings_json) {
  // Only the byte count of the settings text is logged, so the settings contents never reach the
  // log file.
  LogToFile_Ex("Settings", "msg_setting_changed (no start window yet), %zu bytes", settings_json.size());
}
