/*
 * Runs the settings window, one instance at a time held in g_window: it loads the JSON settings
 * file into its controls, saves on each toggle click, folder choice or close, and edits hot keys
 * in a list. Show builds the window on first use and adds the screen-capture hot-key row;
 * onInitDialog reads the file into loaded_, fills the controls and subscribes the events, with
 * loading_ holding saves back meanwhile. Hot-key rows live in rows_, each tied to a list row:
 * EditRow opens a row's edit, OnEditKey records a combination, and FinishEdit applies it through
 * CHotKeyManager and saves it. Save rebuilds object_ from the controls and hands it to
 * UserSettings.
 */
#include "native/CSettingWnd.h"

#include <cctype>
#include <memory>

#include "browser/FolderDialog.h"
#include "core/Log.h"
#include "core/SettingsFile.h"
#include "core/SettingsTargets.h"
#include "core/UserFolders.h"
#include "core/UserSettings.h"
#include "native/CHotKeyManager.h"
#include "native/CSkinManager.h"
#include "native/HotKeyText.h"
#include "native/toolkit/HotKeyTable.h"
#include "native/toolkit/ListControl.h"
#include "platform/desktop/DesktopApi.h"

namespace native {

namespace {

// Child ids inside each hot-key row: the key edit, its hint, the shown key text, the status text
// and the row's name.
constexpr int kEditId = 100;
constexpr int kHintId = 101;
constexpr int kKeyTextId = 102;
constexpr int kStatusId = 300;
constexpr int kNameId = 200;

// Resetting it destroys the window; the next Show builds a fresh one.
std::unique_ptr<CSettingWnd> g_window;

// The check boxes and radio buttons whose click saves.
constexpr const char* kSavingToggles[] = {
    "check_auto_boot",
    "check_auto_hide",
    "radio_close_and_quit",
    "radio_close_and_mini",
    "radio_en",
    "radio_zh",
    "check_msg_play_audio",
    "check_hide_msg_box",
    "check_hide_msg_box2",
    "radio_enter_send",
    "radio_ctrl_enter_send",
    "check_shot_hide_wnd",
    "radio_shot_preview_img",
    "radio_shot_send_img",
};

bool IsTrue(const Json::Value& settings, const char* key) {
  const Json::Value& value = settings[key];
  // Only a JSON boolean true counts: a missing key, a number or the string "true" read as false.
  return value.isBool() && value.asBool();
}

int IntOf(const Json::Value& value) {
  // Booleans become 1 or 0 and anything else, a missing key or a string, is 0, which AddHotKeyRow
  // reads as no stored key.
  if (value.isInt()) return value.asInt();
  if (value.isBool()) return value.asBool() ? 1 : 0;
  return 0;
}

// Leading white space and trailing blanks go, as a typed path would lose
// them.
std::string TrimPath(const std::string& text) {
  std::size_t first = 0;
  while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  std::size_t last = text.size();
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  // Example: "  downloads \t" becomes "downloads"; a trailing newline stays, since only blanks and
  // tabs go from the end.
  return text.substr(first, last - first);
}

// Keys that only modify others: pressed alone they set nothing yet.
bool IsModifierKey(UINT key) {
  // A true answer lets OnEditKey swallow the key and keep the edit open for the rest of the
  // combination.
  return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || (key >= 0xA0 && key <= 0xA5) || key == 0x5B ||
         key == 0x5C || key == 0x14 || key == 0x90;
}

}  // namespace

CSettingWnd* CSettingWnd::Show(HWND owner, const std::filesystem::path& settings_path, const LoginRecord& login,
                               HWND screenshot_window) {
  // A window destroyed behind the pointer is dropped and rebuilt, which reads the settings file
  // again.
  if (!g_window || !g_window->hwnd() || !platform::IsWindow(g_window->hwnd())) {
    g_window.reset();
    auto window = std::make_unique<CSettingWnd>(settings_path, login);
    if (!window->create(owner)) {
      LogToFile_Ex("Settings", "the settings window could not be made: %s", window->lastError().c_str());
      // A failed create returns null and leaves g_window empty.
      return nullptr;
    }
    g_window = std::move(window);
    // Added only with a new window, so reopening never lists the capture key twice; 88 and 3 are
    // the key and modifiers used when the file holds no positive key.
    g_window->AddHotKeyRow(screenshot_window, login.langFlag ? "Capture Screen" : "截取屏幕", 1, "scnShotVK", 88,
                           "scnShotModifiers", 3);
  }
  const HWND hwnd = g_window->hwnd();
  // Placed before it shows, so that it does not jump. The owner is usually
  // the window registry's hidden window, off the screen: centred over that
  // the window would land above the screen's edge. A hidden owner means
  // the screen.
  g_window->centerOver(owner && platform::IsWindowVisible(owner) ? owner : nullptr);
  // Runs also for a window that is already open, bringing it back and forward.
  platform::ShowWindow(hwnd, SW_SHOWNORMAL);
  platform::SetForegroundWindow(hwnd);
  return g_window.get();
}

CSettingWnd* CSettingWnd::Current() { return g_window.get(); }

void CSettingWnd::DestroyCurrent() { g_window.reset(); }

CSettingWnd::CSettingWnd(std::filesystem::path settings_path, LoginRecord login)
    : HostWnd(kLayout), settings_path_(std::move(settings_path)), login_(std::move(login)) {}

CSettingWnd::~CSettingWnd() {
  // Pairs with adoptWindow in onInitDialog; nothing to undo without a skin manager or a window.
  if (CSkinManager* skins = CSkinManager::Current(); skins && hwnd()) skins->unregisterWindow(hwnd());
}

// ---------------------------------------------------------------------------
// Initialisation

void CSettingWnd::onInitDialog() {
  // Stays true until set-up ends, so a Check event raised while controls are filled does not call
  // Save.
  loading_ = true;
  if (Control* languages = findChildByName("lang_window")) languages->setVisible(login_.enableLanguage);
  // Which list is used depends on the language flag; with none found, AddHotKeyRow refuses every
  // row.
  list_ = findChildByName<ListControl>(login_.langFlag ? "list_hotkey" : "list_hotkey2");
  if (list_) list_->setVisible(true);

  if (CSkinManager* skins = CSkinManager::Current()) skins->adoptWindow(*this);

  // An unreadable or non-object file becomes an empty object, so each lookup in LoadControls falls
  // back to its default.
  loaded_ = SettingsFile::Read(settings_path_).value_or(Json::Value(Json::objectValue));
  if (!loaded_.isObject()) loaded_ = Json::Value(Json::objectValue);
  LoadControls();

  for (const char* name : kSavingToggles)
    subscribe(ControlEvent::Type::Check, name, [this](const ControlEvent& e) { OnCheck(e); });
  subscribe(ControlEvent::Type::Click, "btn_close", [this](const ControlEvent&) { CloseAndSave(); });
  subscribe(ControlEvent::Type::Click, "btn_dir", [this](const ControlEvent&) { ChooseFolder(); });
  if (list_) {
    subscribe(ControlEvent::Type::ItemClick, list_->name(), [this](const ControlEvent& e) {
      if (e.row >= 0) EditRow(e.row);
    });
    subscribe(ControlEvent::Type::SelectionChange, list_->name(), [this](const ControlEvent& e) {
      // A selection cleared to no row ends an open edit, as a click beside the rows would.
      if (e.row < 0 && edited_row_ >= 0) EditRow(-1);
    });
  }
  loading_ = false;
}

void CSettingWnd::LoadControls() {
  SetChecked("check_auto_boot", IsTrue(loaded_, "autoBoot"));
  if (Control* path = findChildByName("edit_file_save_path")) {
    const Json::Value& folder = loaded_["downloadDir"];
    path->setText(folder.isString() ? folder.asString() : UserFolders::UserAppFolder().string());
  }
  SetChecked("check_auto_hide", IsTrue(loaded_, "autoHide"));
  // A radio pair: the missing or false setting checks the other button, e.g. no quitApp checks
  // radio_close_and_mini.
  SetChecked(IsTrue(loaded_, "quitApp") ? "radio_close_and_quit" : "radio_close_and_mini", true);
  // Only while the language panel is shown, which onInitDialog ties to enableLanguage.
  if (Control* languages = findChildByName("lang_window"); languages && languages->isVisible())
    SetChecked(IsTrue(loaded_, "switchEnglish") ? "radio_en" : "radio_zh", true);
  SetChecked("check_msg_play_audio", IsTrue(loaded_, "beep"));
  SetChecked("check_hide_msg_box", IsTrue(loaded_, "hideMsgBox"));
  SetChecked("check_hide_msg_box2", IsTrue(loaded_, "hideMsgBox2"));
  const Json::Value& send_key = loaded_["sendKey"];
  // Anything but the exact string "enter" selects Ctrl+Enter sending.
  const bool enter = send_key.isString() && send_key.asString() == "enter";
  SetChecked(enter ? "radio_enter_send" : "radio_ctrl_enter_send", true);
  SetChecked("check_shot_hide_wnd", IsTrue(loaded_, "hideCurrWin"));
  SetChecked(IsTrue(loaded_, "scnShotSend") ? "radio_shot_preview_img" : "radio_shot_send_img", true);
}

bool CSettingWnd::Checked(const char* name) const {
  const Control* control = findChildByName(name);
  // A missing control reads as unchecked, so Save writes false for it.
  return control && control->isChecked();
}

void CSettingWnd::SetChecked(const char* name, bool checked) {
  if (Control* control = findChildByName(name)) control->setChecked(checked);
}

// ---------------------------------------------------------------------------
// Events

void CSettingWnd::OnCheck(const ControlEvent&) {
  if (!loading_) Save();
}

void CSettingWnd::ChooseFolder() {
  Control* path = findChildByName("edit_file_save_path");
  FolderDialogOptions options;
  options.title = kFolderDialogTitle;
  // The dialog opens at the folder typed in the edit, or with an empty start folder when the edit
  // is missing.
  options.start_folder = path ? path->text() : std::string();
  // Over this window, which the dialog keeps from other input while open.
  const std::string folder = FolderDialog::Current().Browse(hwnd(), options);
  // An empty answer, as from a cancelled dialog, changes and saves nothing.
  if (folder.empty() || !path) return;
  path->setText(folder);
  if (!loading_) Save();
}

void CSettingWnd::CloseAndSave() {
  // An open edit is finished first, so a typed key is applied and saved.
  if (edited_row_ >= 0) EditRow(-1);
  // Hidden, not destroyed: the window stays in g_window and the next Show brings it back.
  platform::ShowWindow(hwnd(), SW_HIDE);
  Save();
}

std::optional<LRESULT> CSettingWnd::onMessage(UINT msg, WPARAM wparam, LPARAM) {
  switch (msg) {
    // Handled here, so a close hides and saves the window instead of going on to the default
    // handling.
    case WM_CLOSE: CloseAndSave(); return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // Tracked for every key, also outside an edit, so modifiers_down_ is current when an edit
      // starts.
      TrackModifier(static_cast<UINT>(wparam), true);
      // Keys are swallowed only while a row is being edited.
      if (edited_row_ >= 0 && OnEditKey(static_cast<UINT>(wparam))) return 0;
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP: TrackModifier(static_cast<UINT>(wparam), false); break;
    case WM_DESTROY: object_ = Json::Value(Json::objectValue); break;
    default: break;
  }
  return std::nullopt;
}

void CSettingWnd::onFinalMessage() {
  // The rows belong to the destroyed window, so the pointers to them are dropped.
  list_ = nullptr;
  rows_.clear();
  edited_row_ = -1;
}

// ---------------------------------------------------------------------------
// Hot keys

CSettingWnd::_tagHotKeyInfo* CSettingWnd::InfoOfRow(const Control* row) const {
  // A row not added by AddHotKeyRow has no info and yields null.
  for (const auto& info : rows_) {
    if (info->row == row) return info.get();
  }
  return nullptr;
}

bool CSettingWnd::AddHotKeyRow(HWND target, const std::string& display_name, int id, const std::string& key_setting,
                               UINT default_key, const std::string& modifiers_setting, UINT default_modifiers) {
  if (!platform::IsWindow(target) || id == 0 || display_name.empty() || key_setting.empty() ||
      modifiers_setting.empty() || !list_) {
    return false;
  }
  UINT key = default_key;
  UINT modifiers = default_modifiers;
  // Example: scnShotVK 65 with no scnShotModifiers gives key 65 and modifiers 0; scnShotVK missing
  // or 0 gives both defaults and ignores stored modifiers.
  if (IntOf(loaded_[key_setting]) > 0) {
    key = static_cast<UINT>(IntOf(loaded_[key_setting]));
    modifiers = static_cast<UINT>(IntOf(loaded_[modifiers_setting]));
  }
  // New rows go to the top, and rows_ takes its entry at the front to keep the same order.
  Control* row = list_->insertItem(0);
  if (!row) return false;
  if (Control* name = row->findChildById(kNameId)) name->setText(display_name);
  if (Control* text = row->findChildById(kKeyTextId)) text->setText(HotKeyText::Of(key, modifiers));
  auto info = std::make_shared<_tagHotKeyInfo>();
  info->window = target;
  info->display_name = display_name;
  info->id = id;
  info->key_setting = key_setting;
  info->modifiers_setting = modifiers_setting;
  info->row = row;
  rows_.insert(rows_.begin(), info);
  // The key is the registered one when the manager holds it already.
  if (auto entry = CHotKeyManager::Instance().Entry(target, id))
    info->held = entry->registered && entry->key == key && entry->modifiers == modifiers;
  // held, set just above, decides whether a refused key falls back to the previous key in
  // ApplyKeyToRow.
  ApplyKeyToRow(row, key, modifiers);
  return true;
}

void CSettingWnd::EditRow(int row) {
  if (!list_) return;
  // Moving to another row, or -1, finishes the open edit first; -1 and out-of-range rows then open
  // nothing.
  if (edited_row_ >= 0 && edited_row_ != row) FinishEdit();
  if (row < 0 || row >= list_->itemCount()) return;
  Control* item = list_->item(row);
  _tagHotKeyInfo* info = InfoOfRow(item);
  if (!info) return;
  if (edited_row_ != row) {
    // The edit starts from the row's current key, so Escape can put it back.
    edit_key_ = info->key;
    edit_modifiers_ = info->modifiers;
    // While the person types the key, every combination must reach this
    // window, also one another program holds (else the conflict could
    // never be typed) and the row's own key (else it would start what it
    // stands for). Without a keyboard grab the row's key is let go.
    keyboard_grabbed_ = platform::GrabKeyboard(hwnd());
    // The released key is taken again when FinishEdit applies the row's key.
    if (!keyboard_grabbed_) CHotKeyManager::Instance().Unregister(info->window, info->id);
  }
  if (Control* edit = item->findChildById(kEditId)) {
    edit->setText(HotKeyText::Of(edit_key_, edit_modifiers_));
    // The hint lies over the same cell: shown beside the preset key text
    // the two would overprint each other, so it is the edit's tip.
    if (Control* hint = item->findChildById(kHintId)) edit->setTip(hint->text());
    edit->setVisible(true);
    edit->setFocus();
  }
  // Hidden while the edit covers its cell; FinishEdit shows it again.
  if (Control* text = item->findChildById(kKeyTextId)) text->setVisible(false);
  edited_row_ = row;
}

void CSettingWnd::TrackModifier(UINT key, bool down) {
  UINT flag = 0;
  if (key == VK_SHIFT || key == 0xA0 || key == 0xA1) flag = MOD_SHIFT;
  // Any other key leaves flag 0, which changes nothing; each listed code of a modifier clears the
  // same flag on release.
  if (key == VK_CONTROL || key == 0xA2 || key == 0xA3) flag = MOD_CONTROL;
  if (key == VK_MENU || key == 0xA4 || key == 0xA5) flag = MOD_ALT;
  if (down) {
    modifiers_down_ |= flag;
  } else {
    modifiers_down_ &= ~flag;
  }
}

bool CSettingWnd::OnEditKey(UINT key) {
  if (IsModifierKey(key)) return true;
  // Joins what this window's messages saw with HotKeyTable's reading. Example: Control held, F
  // pressed: F with MOD_CONTROL is shown, then EditRow(-1) applies it.
  const UINT held = modifiers_down_ | HotKeyTable::HeldModifiers();
  // Escape with a modifier is not this branch: it is recorded as a key like any other.
  if (key == VK_ESCAPE && held == 0) {
    // Escape alone gives up: the row keeps its key. It also ends the
    // keyboard grab for a person who clicked the row by mistake.
    if (_tagHotKeyInfo* info = InfoOfRow(list_->item(edited_row_))) {
      edit_key_ = info->key;
      edit_modifiers_ = info->modifiers;
    }
  } else if (key == VK_BACK || key == VK_DELETE) {
    // Key 0 is applied as no key: nothing is registered and the row counts as valid.
    edit_key_ = 0;
    edit_modifiers_ = 0;
  } else {
    edit_key_ = key;
    // The modifiers as the window's own messages left them, too: by the
    // time this message is handled the person may have let go of them.
    edit_modifiers_ = held;
  }
  if (Control* item = list_ ? list_->item(edited_row_) : nullptr)
    if (Control* edit = item->findChildById(kEditId)) edit->setText(HotKeyText::Of(edit_key_, edit_modifiers_));
  // A whole combination ends the edit.
  EditRow(-1);
  return true;
}

void CSettingWnd::FinishEdit() {
  Control* item = list_ ? list_->item(edited_row_) : nullptr;
  // Reset before the grab ends and before ApplyKeyToRow, and after the row was looked up with the
  // old index.
  edited_row_ = -1;
  // The grab ends before the key is registered again below.
  if (keyboard_grabbed_) platform::GrabKeyboard(nullptr);
  keyboard_grabbed_ = false;
  if (!item) return;
  if (Control* edit = item->findChildById(kEditId)) edit->setVisible(false);
  if (Control* hint = item->findChildById(kHintId)) hint->setVisible(false);
  if (Control* text = item->findChildById(kKeyTextId)) {
    text->setText(HotKeyText::Of(edit_key_, edit_modifiers_));
    text->setVisible(true);
  }
  _tagHotKeyInfo* info = InfoOfRow(item);
  // A refused key is shown in the row but neither written to object_ nor saved, so the file keeps
  // the previous key.
  if (!info || !ApplyKeyToRow(item, edit_key_, edit_modifiers_)) return;
  object_[info->key_setting] = static_cast<int>(edit_key_);
  object_[info->modifiers_setting] = static_cast<int>(edit_modifiers_);
  Save();
}

bool CSettingWnd::ApplyKeyToRow(Control* row, UINT key, UINT modifiers) {
  _tagHotKeyInfo* info = InfoOfRow(row);
  if (!info) return false;
  const UINT previous_key = info->key;
  const UINT previous_modifiers = info->modifiers;
  const bool previous_held = info->held;
  info->key = key;
  info->modifiers = modifiers;
  CHotKeyManager& keys = CHotKeyManager::Instance();
  // Unregistered first, since SetKeyParam leaves a registered entry unchanged.
  keys.Unregister(info->window, info->id);
  bool registered = false;
  if (key != 0) {
    // Not foreground-only: the key is held whichever window is in front.
    keys.SetKeyParam(info->id, info->window, modifiers, key, false);
    registered = keys.Register(info->window, info->id);
  }
  info->held = registered;
  // Valid when the system took the key or there is no key; a refusal shows the conflict status.
  const bool valid = registered || key == 0;
  if (!valid && previous_held && previous_key != 0) {
    // The refused key must not leave the person without any: the one that
    // worked before is taken back.
    keys.SetKeyParam(info->id, info->window, previous_modifiers, previous_key, false);
    info->held = keys.Register(info->window, info->id);
    if (!info->held) LogToFile_Ex("Settings", "hot key %d: the previous key could not be taken back", info->id);
  }
  if (Control* status = row->findChildById(kStatusId)) {
    if (valid) {
      status->setText(login_.langFlag ? kNormalTextEn : kNormalText);
      status->setTextColour(kNormalColour);
    } else {
      status->setText(login_.langFlag ? kConflictTextEn : kConflictText);
      status->setTextColour(kConflictColour);
    }
  }
  return valid;
}

// ---------------------------------------------------------------------------
// Saving

void CSettingWnd::Save() {
  // Read again on each save, to know which hide box the file held before this click.
  const Json::Value stored = SettingsFile::Read(settings_path_).value_or(Json::Value(Json::objectValue));
  const bool stored_box2 = stored.isObject() && IsTrue(stored, "hideMsgBox2");

  object_["autoBoot"] = Checked("check_auto_boot");
  const Control* path = findChildByName("edit_file_save_path");
  object_["downloadDir"] = TrimPath(path ? path->text() : std::string());
  object_["autoHide"] = Checked("check_auto_hide");
  object_["quitApp"] = Checked("radio_close_and_quit");
  const bool english = Checked("radio_en");
  object_["switchEnglish"] = english;
  // The suffix follows the language radio: "-en" for English, empty otherwise.
  object_["langSuffix"] = english ? "-en" : "";
  object_["beep"] = Checked("check_msg_play_audio");
  // The box ticked last wins: the stored value tells which one was ticked
  // before.
  bool hide_box = false;
  // Example: both boxes ticked; the file had hideMsgBox2, so the first box was ticked last: box
  // two is unticked and hideMsgBox saved true. With hideMsgBox2 false in the file, box two was
  // ticked last and box one is unticked instead.
  if (Checked("check_hide_msg_box")) {
    if (stored_box2 || !Checked("check_hide_msg_box2")) {
      SetChecked("check_hide_msg_box2", false);
      hide_box = true;
    } else {
      SetChecked("check_hide_msg_box", false);
    }
  }
  object_["hideMsgBox"] = hide_box;
  const bool hide_box2 = Checked("check_hide_msg_box2");
  if (hide_box2) SetChecked("check_hide_msg_box", false);
  object_["hideMsgBox2"] = hide_box2;
  object_["sendKey"] = Checked("radio_enter_send") ? "enter" : "ctrlEnter";
  object_["hideCurrWin"] = Checked("check_shot_hide_wnd");
  object_["scnShotSend"] = Checked("radio_shot_preview_img");
  // Keys not yet set by FinishEdit carry the loaded value, or 0, so a save does not drop them.
  for (const char* key : {"scnShotModifiers", "scnShotVK"}) {
    if (!object_[key].isInt()) object_[key] = IntOf(loaded_[key]);
  }
  // loading_ goes along, telling the settings writer whether the save runs during set-up.
  UserSettings(SettingsTargets::Current()).SaveSettingsTo(object_, settings_path_, loading_);
}

}  // namespace native
