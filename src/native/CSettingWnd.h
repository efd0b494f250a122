#pragma once
// The settings window: three pages ("基本设置", "消息设置", "热键设置")
// of the signed-in account's settings, each control bound to its key of
// "setting.dat", and the list of hot keys with the screenshot key.
//
// Every change a person makes is saved at once (a check box, a radio
// button, a folder chosen, a hot key set); the close button hides the
// window and saves. A save writes the window's keys over the file's
// current content and applies them (see UserSettings::SaveSettingsTo),
// which re-registers the screenshot hot key and tells the pages.
//
// The hot-key row: a click on it starts editing (the window takes the
// whole keyboard meanwhile); the next key pressed with its modifiers
// becomes the key (Backspace or Delete: no key, "无(None)"; Escape alone:
// the key stays as it was).
// The new key is registered at once; a key another program holds shows
// "热键冲突" in red, saves nothing, and the previous key stays registered.
//
// The two message-box check boxes exclude each other: the one ticked last
// wins.
//
// Thread rules: the user-interface thread of the installed UiToolkit.
// Lifetime: one per process (Show creates it on first use); hidden, not
// destroyed, when closed; destroyed with the native windows at the quit.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "core/LoginRecord.h"
#include "native/toolkit/HostWnd.h"

namespace native {

class ListControl;

class CSettingWnd : public HostWnd {
 public:
  static constexpr const char* kLayout = "LAYOUT:XML_SETTING_WND";
  static constexpr const char* kFolderDialogTitle = "请选择下载保存文件夹：";
  static constexpr const char* kNormalText = "正常";
  static constexpr const char* kNormalTextEn = "Normal";
  static constexpr const char* kConflictText = "热键冲突";
  static constexpr const char* kConflictTextEn = "Hot-key conflict";
  static constexpr const char* kNormalColour = "#000000";
  static constexpr const char* kConflictColour = "#FF0000";

  struct _tagHotKeyInfo {
    HWND window = nullptr;
    std::string display_name;
    int id = 0;
    UINT key = 0;
    UINT modifiers = 0;
    std::string key_setting;
    std::string modifiers_setting;
    Control* row = nullptr;
    bool held = false;  // the key is registered
  };

  // Opens the window (made on first use, owned by `owner`) for the settings
  // file at `settings_path`: shown, restored, centred over its owner and
  // brought forward. A window made earlier keeps its settings path.
  // `screenshot_window` receives the screenshot hot key. Null when the
  // window could not be made.
  static CSettingWnd* Show(HWND owner, const std::filesystem::path& settings_path, const LoginRecord& login,
                           HWND screenshot_window);
  // The window made by Show, or null.
  static CSettingWnd* Current();
  static void DestroyCurrent();

  CSettingWnd(std::filesystem::path settings_path, LoginRecord login);
  ~CSettingWnd() override;

  // Adds a row at the top of the hot-key list and applies its key.
  bool AddHotKeyRow(HWND target, const std::string& display_name, int id, const std::string& key_setting,
                    UINT default_key, const std::string& modifiers_setting, UINT default_modifiers);
  // Starts editing `row` (-1: none), finishing the row edited before.
  void EditRow(int row);
  void Save();

  const std::filesystem::path& settingsPath() const { return settings_path_; }
  const Json::Value& windowObject() const { return object_; }
  ListControl* hotKeyList() const { return list_; }
  int editedRow() const { return edited_row_; }
  const std::vector<std::shared_ptr<_tagHotKeyInfo>>& hotKeyRows() const { return rows_; }

 protected:
  void onInitDialog() override;
  std::optional<LRESULT> onMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void onFinalMessage() override;

 private:
  void LoadControls();
  void OnCheck(const ControlEvent& event);
  void ChooseFolder();
  void CloseAndSave();
  bool ApplyKeyToRow(Control* row, UINT key, UINT modifiers);
  void FinishEdit();
  bool OnEditKey(UINT key);
  void TrackModifier(UINT key, bool down);
  _tagHotKeyInfo* InfoOfRow(const Control* row) const;
  bool Checked(const char* name) const;
  void SetChecked(const char* name, bool checked);

  std::filesystem::path settings_path_;
  LoginRecord login_;
  Json::Value loaded_{Json::objectValue};
  Json::Value object_{Json::objectValue};
  std::vector<std::shared_ptr<_tagHotKeyInfo>> rows_;
  ListControl* list_ = nullptr;
  int edited_row_ = -1;
  UINT edit_key_ = 0;
  UINT edit_modifiers_ = 0;
  UINT modifiers_down_ = 0;
  bool keyboard_grabbed_ = false;  // modifier keys down, from this window's key messages
  bool loading_ = true;
};

}  // namespace native
