// Settings that take effect on the real desktop: the main panel's
// dock-and-hide follows the applied settings, the settings window opened
// from a page saves each click into "setting.dat" with the other keys
// kept, a hot key typed into its row moves the screenshot key (the capture
// program, a stand-in that speaks its protocol, is installed beside the
// client), and a key another X client holds shows the conflict while the
// previous key keeps working.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>

#include "app/AppE2eFixture.h"
#include "app/X11KeyGrab.h"
#include "app/X11Windows.h"
#include "core/SettingsFile.h"
#include "platform/os/Paths.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

namespace vt::test {
namespace {

namespace fs = std::filesystem;

class SettingsE2eTest : public AppE2eTest {
 protected:
  void SetUp() override {
    AppE2eTest::SetUp();
    fs::copy_file(VT_SNAP_STANDIN_PATH, platform::ProgramFolder() / "veltrion-snaptool",
                  fs::copy_options::overwrite_existing);
  }

  std::string Ask(const std::string& method, const std::string& body) {
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    const Json::Value answer =
        Eval("main", "(function() { var x = new XMLHttpRequest(); x.open('POST', 'http://syncdata/" + method +
                         "', false); try { x.send(" + Json::writeString(compact, Json::Value(body)) +
                         "); } catch (e) { return 'failed ' + e.name; }"
                         " return x.status == 200 ? x.responseText : 'failed ' + x.status; })()");
    return answer.isString() ? answer.asString() : "no answer";
  }
  void SignIn() {
    ASSERT_EQ(Ask("SetTokenInfo", R"({"id":"e2e-user","token":"t","secret":"s","name":"E2E"})"), "true");
  }

  static fs::path SettingsFile() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (!data_home) return {};
    for (const auto& entry : fs::recursive_directory_iterator(data_home)) {
      if (entry.path().filename() == "userdb.dat") return entry.path().parent_path() / "setting.dat";
    }
    return {};
  }
  static Json::Value Saved() { return ::SettingsFile::Read(SettingsFile()).value_or(Json::Value()); }

  // Pictures the capture program left in the runtime folder.
  static int Pictures() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(platform::RuntimeFolder())) {
      if (entry.path().filename().string().rfind("veltrion-shot-", 0) == 0) ++count;
    }
    return count;
  }

  // A capture program of this installation still runs (its picture is
  // written before it answers and ends).
  static bool CaptureProgramRunning() {
    const fs::path program = platform::ProgramFolder() / "veltrion-snaptool";
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::error_code ec;
      if (fs::read_symlink(entry.path() / "exe", ec) == program) return true;
    }
    return false;
  }
  // The n-th picture is there and its capture has ended.
  bool CaptureDone(int pictures) {
    return WaitUntil([&] { return Pictures() == pictures && !CaptureProgramRunning(); });
  }

  std::optional<X11Window> SettingsWindow() {
    std::optional<X11Window> window;
    WaitUntil([&] { return (window = FindViewableWindow(first_->pid(), "系统设置")).has_value(); }, kPageTimeoutMs);
    return window;
  }
  void ClickAt(const X11Window& window, int x, int y) { input().Click(window.x + x, window.y + y); }
  // The window shows its caption and the first check box: it is painted
  // and its controls take clicks.
  bool Painted(const X11Window& window) {
    return WaitUntil([&] {
      const Rgb caption = input().PixelAt(window.x + 330, window.y + 18);
      return caption.blue > caption.red + 60 &&
             input().PixelAt(window.x + kAutoBootX, window.y + kAutoBootY).Near(Rgb{255, 255, 255}, 12);
    });
  }
  // Clicks a tab and waits until it shows as the selected one (darker than
  // `other`), so that the next click meets its page.
  bool ChooseTab(const X11Window& window, int tab_x, int other_x) {
    ClickAt(window, tab_x, kTabY);
    return WaitUntil([&] {
      return input().PixelAt(window.x + tab_x + 45, window.y + 58).Brightness() + 15 <
             input().PixelAt(window.x + other_x + 45, window.y + 58).Brightness();
    });
  }
  // Clicks the hot-key row and waits for its white edit box: from then on
  // the window holds the keyboard.
  bool EditHotKeyRow(const X11Window& window) {
    ClickAt(window, kRowX, kRowY);
    return WaitUntil([&] {
      return input().PixelAt(window.x + kEditProbeX, window.y + kRowY).Near(Rgb{255, 255, 255});
    });
  }

  // Places in the settings window (its fixed 660 by 380 layout).
  static constexpr int kAutoBootX = 42, kAutoBootY = 110;
  static constexpr int kTabY = 66, kMessagesTabX = 193, kHotKeyTabX = 313;
  static constexpr int kRowX = 300, kRowY = 141, kStatusX = 430, kEditProbeX = 420;
  static constexpr int kGeneralTabX = 71, kLanguageRowY = 250, kChineseRadioX = 138;
};

TEST_F(SettingsE2eTest, AutoHideOfTheMainPanelFollowsTheAppliedSettings) {
  LaunchAndWaitForMainPanel();
  SignIn();
  input().MoveTo(1200, 900);
  Eval("main", "demo.command(108, {id: 'main', left: 300, top: 0, width: 640, height: 480}), 0");
  std::optional<X11Window> main;
  ASSERT_TRUE(WaitUntil([&] { return (main = FindViewableWindow(first_->pid(), "Veltrion")) && main->y == 0; }))
      << Screenshot("main-at-edge");

  // Off: the panel at the edge stays down, also after a new sign-in reads
  // the file again.
  ASSERT_EQ(Ask("SetUserSettingFile", R"({"autoHide":false})"), "true");
  SignIn();
  input().GlideTo(1200, 900, 600, 200, 10, 15);
  input().GlideTo(600, 200, 1200, 900, 10, 15);
  EXPECT_FALSE(WaitUntil([&] { return (main = FindViewableWindow(first_->pid(), "Veltrion")) && main->y < 0; }, 3000))
      << Screenshot("stays-down");

  // On: it docks and slides up once the pointer has left it.
  ASSERT_EQ(Ask("SetUserSettingFile", R"({"autoHide":true})"), "true");
  input().GlideTo(1200, 900, 600, 200, 10, 15);
  input().GlideTo(600, 200, 1200, 900, 10, 15);
  EXPECT_TRUE(WaitUntil([&] { return (main = FindViewableWindow(first_->pid(), "Veltrion")) && main->y < -100; }))
      << Screenshot("docked");
}

TEST_F(SettingsE2eTest, SettingsWindowSavesClicksAndATypedHotKeyMovesTheCapture) {
  LaunchAndWaitForMainPanel();
  SignIn();
  ASSERT_EQ(Ask("SetUserSettingFile",
                R"({"chatWndWidth":900,"skinUrl":"blue","pageKey":"kept","beep":false,"switchEnglish":false})"),
            "true");
  Eval("main", "appMgr.ShowSettingWnd(), 0");
  std::optional<X11Window> window = SettingsWindow();
  ASSERT_TRUE(window) << Screenshot("no-settings-window");
  EXPECT_FALSE(window->override_redirect) << "a managed window";
  EXPECT_TRUE(WaitUntil([&] { return ActiveWindow() == window->id; })) << "it takes the keyboard";
  ASSERT_TRUE(Painted(*window)) << Screenshot("not-painted");
  Screenshot("settings-open");

  // A click on "开机时启动程序" lands in the file with every other key kept.
  ClickAt(*window, kAutoBootX, kAutoBootY);
  ASSERT_TRUE(WaitUntil([&] { return Saved()["autoBoot"] == true; })) << Screenshot("auto-boot");
  Json::Value file = Saved();
  EXPECT_EQ(file["chatWndWidth"], 900);
  EXPECT_EQ(file["skinUrl"], "blue");
  EXPECT_EQ(file["pageKey"], "kept");
  EXPECT_EQ(file["beep"], false);
  // The pages heard the saved text.
  EXPECT_TRUE(EvalBecomes("start",
                          "window.startState.events.filter(function (e) { return e.name === 'msg_setting_changed'; })"
                          ".map(function (e) { return JSON.parse(e.args[0]).autoBoot; }).indexOf(true) >= 0",
                          true));

  // The hot-key page: the row takes Ctrl+Alt+S.
  ASSERT_TRUE(ChooseTab(*window, kMessagesTabX, kGeneralTabX)) << Screenshot("no-messages-page");
  Screenshot("messages-page");
  ASSERT_TRUE(ChooseTab(*window, kHotKeyTabX, kMessagesTabX)) << Screenshot("no-hot-key-page");
  ASSERT_TRUE(EditHotKeyRow(*window)) << Screenshot("row-not-editing");
  Screenshot("row-editing");
  input().Chord({"Control_L", "Alt_L", "s"});
  ASSERT_TRUE(WaitUntil([&] { return Saved()["scnShotVK"] == 'S'; })) << Screenshot("typed");
  EXPECT_EQ(Saved()["scnShotModifiers"], 3);
  EXPECT_EQ(Saved()["skinUrl"], "blue");
  Screenshot("typed");

  // The new combination starts a capture; the old one no longer does (a
  // capture it started would leave its picture within moments).
  input().Chord({"Control_L", "Alt_L", "s"});
  ASSERT_TRUE(CaptureDone(1)) << Screenshot("first-capture");
  input().Chord({"Control_L", "Alt_L", "x"});
  EXPECT_FALSE(WaitUntil([&] { return Pictures() != 1 || CaptureProgramRunning(); }, 2000)) << Screenshot("old-key");
  input().Chord({"Control_L", "Alt_L", "s"});
  ASSERT_TRUE(CaptureDone(2)) << Screenshot("second-capture");

  // Another program holds Ctrl+Alt+X: typed into the row it shows the
  // conflict in red, nothing is saved, and Ctrl+Alt+S still captures.
  X11KeyGrab other(desktop_.display(), "x", true, true);
  ASSERT_TRUE(other.held());
  ASSERT_TRUE(EditHotKeyRow(*window)) << Screenshot("row-not-editing-again");
  input().Chord({"Control_L", "Alt_L", "x"});
  EXPECT_TRUE(WaitUntil([&] {
    for (const Rgb& pixel : input().PixelsIn(window->x + kStatusX, window->y + kRowY - 10, 120, 20))
      if (pixel.red > 180 && pixel.green < 80 && pixel.blue < 80) return true;
    return false;
  })) << Screenshot("conflict");
  Screenshot("conflict");
  EXPECT_EQ(Saved()["scnShotVK"], 'S');
  input().Chord({"Control_L", "Alt_L", "s"});
  EXPECT_TRUE(CaptureDone(3)) << Screenshot("previous-key");
}

TEST_F(SettingsE2eTest, SettingsWindowSpeaksEnglishForAnEnglishAccount) {
  LaunchAndWaitForMainPanel();
  ASSERT_EQ(Ask("SetTokenInfo",
                R"({"id":"e2e-user","token":"t","secret":"s","name":"E2E","langFlag":true,"enableLanguage":true})"),
            "true");
  // Applied: native windows opened from now on speak English.
  ASSERT_EQ(Ask("SetUserSettingFile", R"({"switchEnglish":true,"langSuffix":"-en"})"), "true");
  Eval("main", "appMgr.ShowSettingWnd(), 0");
  std::optional<X11Window> window;
  ASSERT_TRUE(WaitUntil([&] { return (window = FindViewableWindow(first_->pid(), "Settings")).has_value(); }))
      << Screenshot("no-english-window");
  ASSERT_TRUE(Painted(*window)) << Screenshot("english-not-painted");
  Screenshot("english-general");
  ASSERT_TRUE(ChooseTab(*window, kHotKeyTabX, kGeneralTabX)) << Screenshot("no-hot-key-page");
  Screenshot("english-hot-keys");
  // The English radio button stands for the stored choice: choosing
  // Chinese saves it.
  ASSERT_TRUE(ChooseTab(*window, kGeneralTabX, kHotKeyTabX)) << Screenshot("no-general-page");
  ClickAt(*window, kChineseRadioX, kLanguageRowY);
  EXPECT_TRUE(WaitUntil([&] { return Saved()["switchEnglish"] == false && Saved()["langSuffix"] == ""; }))
      << Screenshot("chinese-chosen");
}

TEST_F(SettingsE2eTest, PageCaptureHidesItsWindowAndHearsThePicture) {
  LaunchAndWaitForMainPanel();
  SignIn();
  Eval("main",
       "document.getElementById('shotHide').checked = true, "
       "document.querySelector('[data-action=shotCapture]').click(), 0");
  ASSERT_TRUE(CaptureDone(1)) << Screenshot("page-capture");
  EXPECT_TRUE(EvalBecomes(
      "start",
      "window.startState.events.filter(function (e) { return e.name === 'msg_finish_screenshot'; })"
      ".map(function (e) { return e.args[0] + ' ' + e.args[1]; }).join()",
      "main " + (platform::RuntimeFolder() / ("veltrion-shot-" + std::to_string(first_->pid()) + "-1.png")).string()));
  EXPECT_TRUE(WaitUntil([&] { return HasViewableWindow(first_->pid(), "Veltrion"); })) << "shown again";
  EXPECT_TRUE(
      EvalBecomes("main", "document.getElementById('shotResult').textContent.indexOf('picture: ') === 0", true));
  Screenshot("page-capture-done");
}

TEST_F(SettingsE2eTest, HotKeyCaptureHidesTheChatWindowAndTellsThePagesNothing) {
  LaunchAndWaitForMainPanel();
  SignIn();
  ASSERT_EQ(Ask("SetUserSettingFile", R"({"hideCurrWin":true,"switchEnglish":false})"), "true");
  Eval("main", "document.querySelector('[data-action=openChat]').click(), 0");
  ASSERT_TRUE(WaitUntil([&] { return HasViewableWindow(first_->pid(), "Chat"); })) << Screenshot("no-chat");
  input().Chord({"Control_L", "Alt_L", "x"});
  ASSERT_TRUE(CaptureDone(1)) << Screenshot("hot-key-capture");
  EXPECT_TRUE(WaitUntil([&] { return HasViewableWindow(first_->pid(), "Chat"); })) << Screenshot("chat-back");
  EXPECT_TRUE(EvalBecomes("start",
                          "window.startState.events.filter(function (e) { return e.name === 'msg_finish_screenshot'; })"
                          ".length",
                          0));
}

}  // namespace
}  // namespace vt::test
