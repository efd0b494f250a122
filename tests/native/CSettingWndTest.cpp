// The settings window on the sim desktop with its real layout: controls
// from the file, every click saved with the keys the window does not own
// kept, the message-box check boxes, the folder choice, the hot-key row
// typed into (a free key, a key another program holds, no key), and the
// English texts.
#include "native/CSettingWnd.h"

#include <gtest/gtest.h>

#include "browser/ScriptedFolderDialog.h"
#include "core/SettingsFile.h"
#include "core/SettingsTestEnvironment.h"
#include "core/SettingsTargets.h"
#include "core/UserFolders.h"
#include "native/CHotKeyManager.h"
#include "native/CShotHotKeyWnd.h"
#include "native/DesktopSettingsTargets.h"
#include "native/ToolkitFixture.h"
#include "native/toolkit/ListControl.h"
#include "native/toolkit/TabControl.h"

using namespace native;
using vt::test::ToolkitFixture;

namespace {

// Win32 gives MOD_ALT the value 1 and MOD_CONTROL the value 2, so this is 3. It matches a file
// holding "scnShotModifiers":3, which the conflict test reads back as Ctrl+Alt with 'X' (88).
constexpr UINT kCtrlAlt = MOD_CONTROL | MOD_ALT;

// Each test gets a fresh user home, its own settings path and a visible owner. The singleton
// managers and the installed targets and folder dialog are the pieces the settings window reaches
// without being handed them.
struct CSettingWndTest : ToolkitFixture {
  vt::test::FreshUserHome home;
  std::filesystem::path settings_path = vt::test::makeTempDir("account") / "setting.dat";
  HWND owner = platform::CreateWindowEx(0, "Owner", "", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, {});
  DesktopSettingsTargets targets;
  ScriptedFolderDialog folders;
  CSettingWnd* window = nullptr;

  // The screenshot receiver must exist before open(), which passes its window to Show. The
  // destructor undoes the steps in reverse. The settings window goes first, so it is gone before
  // the dialog, the targets and the singletons it used.
  CSettingWndTest() {
    CHotKeyManager::Instance().Create(owner);
    CShotHotKeyWnd::Instance().Create(owner);
    SettingsTargets::Install(&targets);
    FolderDialog::Install(&folders);
  }
  ~CSettingWndTest() override {
    CSettingWnd::DestroyCurrent();
    FolderDialog::Install(nullptr);
    SettingsTargets::Install(nullptr);
    CShotHotKeyWnd::Instance().Destroy();
    CHotKeyManager::Instance().Destroy();
  }

  // One zero byte is appended after the JSON, so every test here reads a file whose text ends in a
  // NUL.
  void writeSettings(const std::string& json) { vt::test::writeFile(settings_path, json + std::string(1, '\0')); }
  // A missing or unreadable file yields a null value, so a check against it fails on its value.
  Json::Value saved() { return SettingsFile::Read(settings_path).value_or(Json::Value()); }
  // The window stays null when Show fails, and open() then returns nullptr. The idle run lets the
  // first layout and the initial hot-key registration finish before anything is checked.
  HWND open(LoginRecord login = {}) {
    window = CSettingWnd::Show(owner, settings_path, login, CShotHotKeyWnd::Instance().hwnd());
    EXPECT_NE(window, nullptr);
    sim.runUntilIdle();
    return window ? window->hwnd() : nullptr;
  }
  // In these tests page 1 holds the message controls and page 2 holds the hot-key list.
  void page(int index) { window->findChildByName<TabControl>("tab_setting")->setCurrentPage(index); }
  bool checked(const char* name) { return window->findChildByName(name)->isChecked(); }
  // An ASSERT failing inside this void helper leaves only the helper, so the test carries on after
  // reporting the missing control.
  void click(const char* name, bool on = true) {
    ASSERT_TRUE(port.check(window->hwnd(), name, on)) << name;
    sim.runUntilIdle();
  }
  // Row 0 is the screenshot key. The cell ids used below are 200 for the action name, 102 for the
  // key text and 300 for the status.
  Control* row() { return window->hotKeyList()->item(0); }
  std::string rowText(int id) { return row()->findChildById(id)->text(); }
  // The person clicks the row and presses a combination.
  void typeHotKey(UINT key, UINT modifiers) {
    // The row has to be clicked first to start editing. Each step runs until idle so the key-down
    // is handled before the key-up. The release carries no modifiers.
    ASSERT_TRUE(port.clickRow(window->hwnd(), window->hotKeyList()->name(), 0));
    sim.runUntilIdle();
    sim.backend().keyDown(key, modifiers);
    sim.runUntilIdle();
    sim.backend().keyUp(key, 0);
    sim.runUntilIdle();
  }
  // This is true only if id 1 on the receiver window is registered with exactly this key and these
  // modifiers.
  bool screenshotKeyIs(UINT key, UINT modifiers) {
    auto entry = CHotKeyManager::Instance().Entry(CShotHotKeyWnd::Instance().hwnd(), 1);
    return entry && entry->registered && entry->key == key && entry->modifiers == modifiers;
  }
};

TEST_F(CSettingWndTest, ControlsShowTheFileAndEveryClickSavesKeepingOtherKeys) {
  // chatWndWidth, skinUrl and pageKey are keys the window does not own, and they must survive each
  // save. "beep" is a string, so the audio box stays unticked. 90 is 'Z' and 2 is Ctrl, which
  // gives "Ctrl+Z".
  writeSettings(R"({"autoBoot":true,"downloadDir":"/srv/dl","autoHide":false,"quitApp":true,"beep":"yes",)"
                R"("sendKey":"enter","hideCurrWin":true,"scnShotSend":false,"scnShotVK":90,"scnShotModifiers":2,)"
                R"("chatWndWidth":900,"skinUrl":"blue","pageKey":{"a":1}})");
  HWND hwnd = open();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(platform::IsWindowVisible(hwnd));
  EXPECT_EQ(platform::GetForegroundWindow(), hwnd);
  EXPECT_EQ(platform::GetWindowExStyle(hwnd) & WS_EX_LAYERED, 0u) << "a managed window that takes the keyboard";
  EXPECT_TRUE(checked("check_auto_boot"));
  EXPECT_EQ(window->findChildByName("edit_file_save_path")->text(), "/srv/dl");
  EXPECT_FALSE(checked("check_auto_hide"));
  EXPECT_TRUE(checked("radio_close_and_quit"));
  EXPECT_FALSE(checked("radio_en"));
  EXPECT_FALSE(checked("radio_zh")) << "the language row is hidden";
  EXPECT_FALSE(checked("check_msg_play_audio")) << "only boolean true counts";
  EXPECT_TRUE(checked("radio_enter_send"));
  EXPECT_TRUE(checked("check_shot_hide_wnd"));
  EXPECT_TRUE(checked("radio_shot_send_img"));
  EXPECT_EQ(rowText(200), "截取屏幕");
  EXPECT_EQ(rowText(102), "Ctrl+Z");
  EXPECT_EQ(rowText(300), "正常");
  // The key read from the file is already registered when the window opens.
  EXPECT_TRUE(screenshotKeyIs('Z', MOD_CONTROL));

  // One click writes the whole file. switchEnglish and langSuffix appear in it even though the
  // file had neither.
  click("check_auto_hide");
  Json::Value file = saved();
  EXPECT_EQ(file["autoHide"], true);
  EXPECT_EQ(file["chatWndWidth"], 900);
  EXPECT_EQ(file["skinUrl"], "blue");
  EXPECT_EQ(file["pageKey"]["a"], 1);
  EXPECT_EQ(file["scnShotVK"], 90);
  EXPECT_EQ(file["switchEnglish"], false);
  EXPECT_EQ(file["langSuffix"], "");

  page(1);
  click("radio_ctrl_enter_send");
  click("check_msg_play_audio");
  click("radio_shot_preview_img");
  file = saved();
  EXPECT_EQ(file["sendKey"], "ctrlEnter");
  EXPECT_EQ(file["beep"], true);
  EXPECT_EQ(file["scnShotSend"], true);
  EXPECT_EQ(file["skinUrl"], "blue");

  // Closing hides the window and saves; a later open shows the same window.
  ASSERT_TRUE(port.click(hwnd, "btn_close"));
  sim.runUntilIdle();
  EXPECT_FALSE(platform::IsWindowVisible(hwnd));
  // Reopening returns the hidden window instead of building a new one.
  EXPECT_EQ(open(), hwnd);
}

// With no file, the download folder falls back to the user's app folder and the screenshot key
// falls back to Ctrl+Alt+X.
TEST_F(CSettingWndTest, MissingFileShowsTheDefaults) {
  open();
  EXPECT_FALSE(checked("check_auto_boot"));
  EXPECT_EQ(window->findChildByName("edit_file_save_path")->text(), UserFolders::UserAppFolder().string());
  EXPECT_TRUE(checked("radio_close_and_mini"));
  EXPECT_TRUE(checked("radio_ctrl_enter_send"));
  EXPECT_TRUE(checked("radio_shot_send_img"));
  EXPECT_EQ(rowText(102), "Ctrl+Alt+X");
}

// The two boxes exclude each other. Ticking one clears the other, both on screen and in the file.
TEST_F(CSettingWndTest, TheMessageBoxCheckBoxTickedLastWins) {
  struct Case {
    const char* stored;
    const char* tick;
    bool box1, box2;  // shown afterwards, and saved as hideMsgBox / hideMsgBox2
  } cases[] = {
      {R"({"hideMsgBox":true})", "check_hide_msg_box2", false, true},
      {R"({"hideMsgBox2":true})", "check_hide_msg_box", true, false},
      {"{}", "check_hide_msg_box", true, false},
      {"{}", "check_hide_msg_box2", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " " + c.tick);
    // Without this, open() would return the window kept from the previous case, which never reads
    // the case's file.
    CSettingWnd::DestroyCurrent();
    writeSettings(c.stored);
    open();
    page(1);
    click(c.tick);
    EXPECT_EQ(checked("check_hide_msg_box"), c.box1);
    EXPECT_EQ(checked("check_hide_msg_box2"), c.box2);
    EXPECT_EQ(saved()["hideMsgBox"], c.box1);
    EXPECT_EQ(saved()["hideMsgBox2"], c.box2);
  }
}

TEST_F(CSettingWndTest, FolderChoiceStartsAtTheShownFolderAndSaves) {
  const std::filesystem::path chosen = vt::test::makeTempDir("downloads");
  writeSettings(R"({"downloadDir":"/srv/dl","beep":true})");
  open();
  // The answers are used in the order they were added. The empty one means the dialog was
  // cancelled.
  folders.AddAnswer("");  // cancelled: nothing changes
  folders.AddAnswer(chosen.string());
  ASSERT_TRUE(port.click(window->hwnd(), "btn_dir"));
  sim.runUntilIdle();
  EXPECT_EQ(saved()["downloadDir"], "/srv/dl");
  EXPECT_EQ(window->findChildByName("edit_file_save_path")->text(), "/srv/dl");
  ASSERT_TRUE(port.click(window->hwnd(), "btn_dir"));
  sim.runUntilIdle();
  EXPECT_EQ(window->findChildByName("edit_file_save_path")->text(), chosen.string());
  EXPECT_EQ(saved()["downloadDir"], chosen.string());
  EXPECT_EQ(saved()["beep"], true);
  // The cancelled click still counts as a request. The first request starts at the folder the edit
  // box shows.
  const auto requests = folders.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].options.title, "请选择下载保存文件夹：");
  EXPECT_EQ(requests[0].options.start_folder, "/srv/dl");
  EXPECT_EQ(requests[0].owner, window->hwnd());
}

TEST_F(CSettingWndTest, TypedHotKeyIsRegisteredAndSaved) {
  writeSettings(R"({"chatWndHeight":700})");
  open();
  page(2);
  typeHotKey('S', MOD_CONTROL | MOD_SHIFT);
  EXPECT_EQ(rowText(102), "Ctrl+Shift+S");
  EXPECT_EQ(rowText(300), "正常");
  // Cell 100 is hidden once a typed key has been accepted.
  EXPECT_FALSE(row()->findChildById(100)->isVisible());
  EXPECT_EQ(saved()["scnShotVK"], static_cast<int>('S'));
  // 6 is Ctrl (2) plus Shift (4).
  EXPECT_EQ(saved()["scnShotModifiers"], 6);
  EXPECT_EQ(saved()["chatWndHeight"], 700);
  EXPECT_TRUE(screenshotKeyIs('S', MOD_CONTROL | MOD_SHIFT));

  // Escape alone gives up the edit: the key stays.
  typeHotKey(VK_ESCAPE, 0);
  EXPECT_EQ(rowText(102), "Ctrl+Shift+S");
  EXPECT_TRUE(screenshotKeyIs('S', MOD_CONTROL | MOD_SHIFT));
  // -1 means that no row is being edited.
  EXPECT_EQ(window->editedRow(), -1);
}

TEST_F(CSettingWndTest, KeyHeldByAnotherProgramShowsTheConflictAndKeepsThePreviousKey) {
  writeSettings(R"({"scnShotVK":88,"scnShotModifiers":3})");
  // Another program takes the key before the window opens, so the conflict arises only when the
  // key is typed.
  sim.backend().takeHotKey(kCtrlAlt, 'Q');
  open();
  page(2);
  typeHotKey('Q', kCtrlAlt);
  EXPECT_EQ(rowText(102), "Ctrl+Alt+Q");
  EXPECT_EQ(rowText(300), "热键冲突");
  EXPECT_EQ(row()->findChildById(300)->textColour(), "#FF0000");
  EXPECT_EQ(saved()["scnShotVK"], 88) << "nothing saved";
  // The failed change leaves the stored Ctrl+Alt+X (88 with modifiers 3) registered.
  EXPECT_TRUE(screenshotKeyIs('X', kCtrlAlt)) << "the previous key still works";

  // A free key afterwards puts the status back.
  typeHotKey('W', kCtrlAlt);
  EXPECT_EQ(rowText(300), "正常");
  // The status text colour goes back from red to black.
  EXPECT_EQ(row()->findChildById(300)->textColour(), "#000000");
  EXPECT_TRUE(screenshotKeyIs('W', kCtrlAlt));
}

TEST_F(CSettingWndTest, BackspaceClearsTheKeyAndTheAppliedSettingsFallBackToTheDefault) {
  // 65 with modifiers 4 is Shift+A.
  writeSettings(R"({"scnShotVK":65,"scnShotModifiers":4})");
  open();
  page(2);
  typeHotKey(VK_BACK, 0);
  EXPECT_EQ(rowText(102), "无(None)");
  EXPECT_EQ(rowText(300), "正常");
  EXPECT_EQ(saved()["scnShotVK"], 0);
  // The file holds 0, but the registered key falls back to the default Ctrl+Alt+X, the same as
  // with no file at all.
  EXPECT_TRUE(screenshotKeyIs('X', kCtrlAlt));
}

// langFlag together with enableLanguage shows the English list in place of list_hotkey2 and shows
// the language row. Choosing Chinese writes an empty langSuffix, and choosing English writes
// "-en".
TEST_F(CSettingWndTest, EnglishLoginShowsTheEnglishListAndTheLanguageChoice) {
  writeSettings(R"({"switchEnglish":true})");
  LoginRecord login;
  login.langFlag = true;
  login.enableLanguage = true;
  open(login);
  EXPECT_TRUE(window->findChildByName("list_hotkey")->isVisible());
  EXPECT_FALSE(window->findChildByName("list_hotkey2")->isVisible());
  EXPECT_EQ(rowText(200), "Capture Screen");
  EXPECT_EQ(rowText(300), "Normal");
  EXPECT_TRUE(checked("radio_en"));
  click("radio_zh");
  EXPECT_EQ(saved()["switchEnglish"], false);
  EXPECT_EQ(saved()["langSuffix"], "");
  click("radio_en");
  EXPECT_EQ(saved()["switchEnglish"], true);
  EXPECT_EQ(saved()["langSuffix"], "-en");
}

}  // namespace
