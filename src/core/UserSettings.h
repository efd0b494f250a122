#pragma once
// Reading, applying and saving an account's settings ("setting.dat").
// There is no in-memory copy: every reader reads the file afresh and every
// writer reads, changes and writes it.
//
// Boolean settings are read as text: a key is off only when its text is
// exactly "false"; any other value, a missing key included, is on.
//
// Thread rules: browser main thread only (the file has no lock; writers run
// one after the other). `targets` must outlive this object.
#include <json/value.h>

#include <filesystem>
#include <optional>
#include <string>

class SettingsTargets;

class UserSettings {
 public:
  struct HotKey {
    int modifiers = 0;  // Alt 1, Control 2, Shift 4
    int key_code = 0;   // virtual-key code
  };
  struct ChatSize {
    std::optional<int> width;
    std::optional<int> height;
  };

  explicit UserSettings(SettingsTargets& targets);

  // The account's settings text up to its first zero byte; empty for an
  // empty id or a missing file.
  std::string ReadSettingsText(const std::string& account_id) const;

  // "switchEnglish" of the account's settings as text: "true", "false" or
  // empty.
  std::string ReadLanguageChoice(const std::string& account_id) const;

  // Applies a settings text in this order: main-window auto-hide, autorun
  // entry, translator, screenshot hot key, download folder. A text that is
  // not a JSON object changes nothing.
  void ApplySettings(const std::string& settings_json);

  // The settings window's save: writes the language flag file from
  // "switchEnglish"; then, unless `suppress_save` or the id is empty, lays
  // `settings` over the keys the file holds now (keys it does not name are
  // kept), applies the compact text, replaces "setting.dat" with it and
  // raises "msg_setting_changed" with the same text.
  void SaveSettings(const Json::Value& settings, const std::string& account_id, bool suppress_save = false);
  // The same for the settings file at `path` (empty: only the flag file).
  void SaveSettingsTo(const Json::Value& settings, const std::filesystem::path& path, bool suppress_save = false);

  // In-place updates of an existing "setting.dat" (nothing is written when
  // it does not exist). Chat size: only when both sides are at least 1.
  // Download folder: only an absolute path of an existing folder. True when
  // written.
  bool SaveChatSize(const std::string& account_id, int width, int height);
  bool SetDownloadFolder(const std::string& account_id, const std::string& folder);

  // "chatWndWidth" and "chatWndHeight", each only when it is an integer.
  ChatSize ReadChatSize(const std::string& account_id) const;

  // A setting's value as text: strings as they are, booleans and numbers
  // as written in JSON, anything else (missing, null, arrays, objects)
  // empty.
  static std::string SettingText(const Json::Value& settings, const char* key);
  static bool IsOn(const Json::Value& settings, const char* key);

  // "scnShotModifiers" and "scnShotVK"; the key code counts as a signed
  // 8-bit value, and a key of 0 or less or negative modifiers give the
  // default Alt+Control+X.
  static HotKey ScreenshotHotKey(const Json::Value& settings);

 private:
  template <typename Change>
  bool updateInPlace(const std::string& account_id, Change change);

  SettingsTargets& targets_;
};
