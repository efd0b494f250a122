/*
 * Reads, applies and saves an account's JSON settings, using SettingsFile for text and parsing and
 * UserFolders for the path. A settings-window save lays the caller's keys over the file's current
 * object. It then applies the merged text through SettingsTargets and AutorunEntry, writes it and
 * raises the change. The in-place updates share updateInPlace, which only touches an existing file
 * and applies nothing. Values are read leniently: flags compare as text and integers go through
 * readInt, so a malformed value yields a default rather than a throw.
 */
#include "core/UserSettings.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "core/AutorunEntry.h"
#include "core/LanguageFlag.h"
#include "core/Log.h"
#include "core/SettingsFile.h"
#include "core/SettingsTargets.h"
#include "core/UserFolders.h"

namespace {

constexpr int kDefaultHotKeyModifiers = 3;  // Alt + Control
constexpr int kDefaultHotKeyCode = 88;      // X

// Integers as a C caller would read them: numbers of any JSON kind,
// booleans as 0 or 1, everything else 0. No jsoncpp accessor here may
// throw.
int readInt(const Json::Value& value) {
  if (value.isInt()) return value.asInt();
  if (value.isInt64()) return static_cast<int>(value.asInt64());
  if (value.isUInt64()) return static_cast<int>(value.asUInt64());
  if (value.isDouble()) {
    double d = value.asDouble();
    // NaN has no integer value, so it maps to 0.
    if (std::isnan(d)) return 0;
    // Out-of-range doubles are clamped before the cast, whose result would otherwise be undefined.
    // For example, 1e12 gives INT_MAX, while -3.7 truncates to -3.
    if (d <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    if (d >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(d);
  }
  if (value.isBool()) return value.asBool() ? 1 : 0;
  return 0;
}

}  // namespace

UserSettings::UserSettings(SettingsTargets& targets) : targets_(targets) {}

std::string UserSettings::SettingText(const Json::Value& settings, const char* key) {
  if (!settings.isObject()) return {};
  const Json::Value& value = settings[key];
  // asString gives booleans as "true" or "false" and numbers as their text, which IsOn and the
  // language choice compare against.
  if (value.isString() || value.isBool() || value.isNumeric()) return value.asString();
  return {};
}

// A missing key gives "", which is on. The number 0 gives "0", also on. Only a JSON false or the
// string "false" turns a flag off.
bool UserSettings::IsOn(const Json::Value& settings, const char* key) { return SettingText(settings, key) != "false"; }

UserSettings::HotKey UserSettings::ScreenshotHotKey(const Json::Value& settings) {
  HotKey key;
  if (settings.isObject()) {
    key.modifiers = readInt(settings["scnShotModifiers"]);
    // The cast makes codes above 127 negative, so 200 becomes -56 and falls back to the default
    // key below.
    key.key_code = static_cast<int8_t>(readInt(settings["scnShotVK"]));
  }
  // Both fields are replaced together, so a valid modifier never pairs with the default key, or
  // the reverse.
  if (key.key_code <= 0 || key.modifiers < 0) {
    key.modifiers = kDefaultHotKeyModifiers;
    key.key_code = kDefaultHotKeyCode;
  }
  return key;
}

std::string UserSettings::ReadSettingsText(const std::string& account_id) const {
  // Checking the empty id here avoids building a path for an account that has not signed in.
  if (account_id.empty()) return {};
  return SettingsFile::ReadText(UserFolders::SettingsPath(account_id));
}

std::string UserSettings::ReadLanguageChoice(const std::string& account_id) const {
  std::optional<Json::Value> settings = SettingsFile::Parse(ReadSettingsText(account_id));
  // Text that does not parse gives an empty choice, the same as a missing key.
  return settings ? SettingText(*settings, "switchEnglish") : std::string();
}

void UserSettings::ApplySettings(const std::string& settings_json) {
  std::optional<Json::Value> parsed = SettingsFile::Parse(settings_json);
  if (!parsed) {
    LogToFile_Ex("Settings", "settings text is not a JSON object, nothing applied");
    return;
  }
  const Json::Value& settings = *parsed;

  // Each target sees the values in this fixed order.
  targets_.SetMainWindowAutoHide(IsOn(settings, "autoHide"));
  AutorunEntry::Set(IsOn(settings, "autoBoot"));
  targets_.InstallTranslator(IsOn(settings, "switchEnglish"));
  HotKey hot_key = ScreenshotHotKey(settings);
  targets_.RegisterScreenshotHotKey(hot_key.modifiers, hot_key.key_code);
  targets_.SetDownloadToolFolder(SettingText(settings, "downloadDir"));
}

void UserSettings::SaveSettings(const Json::Value& settings, const std::string& account_id, bool suppress_save) {
  // An empty id becomes an empty path, so only the language flag file is written.
  SaveSettingsTo(settings, account_id.empty() ? std::filesystem::path() : UserFolders::SettingsPath(account_id),
                 suppress_save);
}

void UserSettings::SaveSettingsTo(const Json::Value& settings, const std::filesystem::path& path, bool suppress_save) {
  // The flag is written before the suppress check, so even a suppressed save updates the language.
  LanguageFlag::Write(IsOn(settings, "switchEnglish"));
  if (suppress_save || path.empty()) return;

  // The caller's object holds only the settings window's keys: the chat
  // size, the skin and the pages' own keys come from the file as it is now,
  // or every save would throw them away.
  Json::Value merged = SettingsFile::Read(path).value_or(Json::Value(Json::objectValue));
  if (settings.isObject()) {
    // The caller's keys overwrite the file's keys of the same name; keys the caller does not send
    // stay as read.
    for (const std::string& key : settings.getMemberNames()) merged[key] = settings[key];
  }
  const std::string text = SettingsFile::Serialize(merged);
  // The merged text is applied before the write, so the targets change even when the write fails.
  ApplySettings(text);
  if (!SettingsFile::WriteWhole(path, text)) {
    LogToFile_Ex("Settings", "cannot write \"%s\"", path.c_str());
  }
  // The change is raised even after a failed write, with the text that was applied.
  targets_.RaiseSettingChanged(text);
}

template <typename Change>
bool UserSettings::updateInPlace(const std::string& account_id, Change change) {
  if (account_id.empty()) return false;
  const std::filesystem::path path = UserFolders::SettingsPath(account_id);
  std::error_code ec;
  // A missing file, or one whose existence cannot be checked, is left alone and reported as false.
  if (path.empty() || !std::filesystem::exists(path, ec)) return false;
  // A broken file loses nothing readable: it already reads as no settings.
  Json::Value settings = SettingsFile::Read(path).value_or(Json::Value(Json::objectValue));
  // The change sees either the file's object or an empty object when the file would not read.
  change(settings);
  if (!SettingsFile::WriteOverStart(path, SettingsFile::Serialize(settings))) {
    LogToFile_Ex("Settings", "cannot update \"%s\"", path.c_str());
    return false;
  }
  return true;
}

bool UserSettings::SaveChatSize(const std::string& account_id, int width, int height) {
  // Sizes of zero or less are rejected before the file is touched.
  if (width < 1 || height < 1) return false;
  return updateInPlace(account_id, [&](Json::Value& settings) {
    settings["chatWndWidth"] = width;
    settings["chatWndHeight"] = height;
  });
}

bool UserSettings::SetDownloadFolder(const std::string& account_id, const std::string& folder) {
  std::error_code ec;
  // A relative folder would mean whatever folder the process happens to be
  // in when a download is saved.
  const std::filesystem::path path(folder);
  // is_directory uses the error-code overload, so an unreadable path counts as no folder instead
  // of throwing.
  if (!path.is_absolute() || !std::filesystem::is_directory(path, ec)) return false;
  return updateInPlace(account_id, [&](Json::Value& settings) { settings["downloadDir"] = folder; });
}

UserSettings::ChatSize UserSettings::ReadChatSize(const std::string& account_id) const {
  ChatSize size;
  std::optional<Json::Value> settings = SettingsFile::Parse(ReadSettingsText(account_id));
  if (!settings) return size;
  // A value that is not an integer, such as the string "640", leaves that side unset.
  if ((*settings)["chatWndWidth"].isInt()) size.width = (*settings)["chatWndWidth"].asInt();
  if ((*settings)["chatWndHeight"].isInt()) size.height = (*settings)["chatWndHeight"].asInt();
  return size;
}
