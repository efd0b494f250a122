// The desktop services behind appMgr calls, through the whole bridge of the
// started client on the sim desktop: a page's call travels as a process
// message (or a waiting call) to the browser process, whose installed
// services act on the settings file, the platform manager and the keyboard.
#include <json/value.h>

#include <filesystem>
#include <string>
#include <vector>

#include "StartupFixture.h"
#include "core/SettingsFile.h"
#include "core/UserFolders.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/desktop/Keyboard.h"
#include "platform/desktop/Messages.h"
#include "platform/sim/ScriptedFileChooser.h"
#include "platform/sim/SimKeyboard.h"
#include "transfer/PendingUploadFiles.h"

namespace startup_test {
namespace {

namespace fs = std::filesystem;

class WorkspaceUpdater : public UpdaterHolder {
 public:
  explicit WorkspaceUpdater(std::vector<std::string>* workspaces) : workspaces_(workspaces) {}
  void SetCurrWorkspace(const std::string& workspace) override { workspaces_->push_back(workspace); }

 private:
  std::vector<std::string>* workspaces_;
};

class DesktopServicesTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    updater = std::make_unique<WorkspaceUpdater>(&workspaces);
    ASSERT_EQ(Start(), BrowserProcessStartup::StartOutcome::kRunning);
    keyboard = std::make_unique<platform::sim::SimKeyboard>(backend.sim->backend());
    platform::Keyboard::Install(keyboard.get());
  }
  void TearDown() override {
    platform::Keyboard::Install(nullptr);
    StartupTest::TearDown();
  }

  // Runs a page's call in the start page and lets the browser act on it.
  std::string Call(const std::string& code) {
    const std::string result = Eval("start_007", code);
    Settle();
    return result;
  }

  std::vector<std::string> workspaces;
  std::unique_ptr<platform::sim::SimKeyboard> keyboard;
};

TEST_F(DesktopServicesTest, SetDownloadDirUpdatesTheSignedInAccountsSettingsInPlace) {
  const std::string account = "dl-account";
  const fs::path settings_path = UserFolders::SettingsPath(account);
  const fs::path chosen = vt::test::makeTempDir("dl");
  // An older, longer value: the update writes over the start of the file.
  vt::test::writeFile(
      settings_path,
      "{\"beep\":false,\"downloadDir\":\"/a/much/longer/folder/than/the/new/one/is\"}\n" + std::string(1, '\0'));
  const auto size_before = fs::file_size(settings_path);
  const std::string before = SettingsFile::ReadText(settings_path);

  // Before sign-in nothing is written.
  EXPECT_EQ(Call("appMgr.SetDownloadDir('" + chosen.string() + "')"), "undefined");
  EXPECT_EQ(SettingsFile::ReadText(settings_path), before);

  CPlatformMgr::Instance().SetAccountId(account);
  struct Case {
    std::string folder;
    bool stored;
  } cases[] = {
      {(chosen / "missing").string(), false},
      // The same folder named relative to the current directory: it
      // would move with whatever directory the process is in.
      {fs::relative(chosen).string(), false},
      {"", false},
      {chosen.string(), true},
  };
  for (const Case& c : cases) {
    Call("appMgr.SetDownloadDir('" + c.folder + "')");
    Json::Value expected(Json::objectValue);
    expected["beep"] = false;
    expected["downloadDir"] = c.stored ? c.folder : "/a/much/longer/folder/than/the/new/one/is";
    EXPECT_EQ(SettingsFile::ReadText(settings_path), SettingsFile::Serialize(expected)) << c.folder;
  }
  EXPECT_EQ(fs::file_size(settings_path), size_before);
}

TEST_F(DesktopServicesTest, SetCurrWorkspaceIsKeptByThePlatformManagerAndGivenToTheUpdater) {
  EXPECT_EQ(Call("appMgr.SetCurrWorkspace('ws-7')"), "0");
  EXPECT_EQ(CPlatformMgr::Instance().CurrentWorkspace(), "ws-7");
  EXPECT_EQ(Call("appMgr.SetCurrWorkspace('')"), "0");
  EXPECT_EQ(CPlatformMgr::Instance().CurrentWorkspace(), "");
  // No argument: nothing is sent.
  EXPECT_EQ(Call("appMgr.SetCurrWorkspace()"), "-1");
  EXPECT_EQ(workspaces, (std::vector<std::string>{"ws-7", ""}));
}

TEST_F(DesktopServicesTest, SendPasteEventTypesControlVIntoTheFocusedWindow) {
  struct Key {
    UINT msg;
    WPARAM key;
  };
  std::vector<Key> keys;
  HWND field = platform::CreateWindowEx(0, "Field", "field", WS_POPUP | WS_VISIBLE, 10, 10, 200, 30, nullptr,
                                        [&](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
                                          if (msg == WM_KEYDOWN || msg == WM_KEYUP) {
                                            keys.push_back({msg, wparam});
                                          }
                                          return platform::DefWindowProc(hwnd, msg, wparam, lparam);
                                        });
  // While another program has the keyboard, nothing is typed into it.
  backend.sim->backend().activateByWindowManager(nullptr);
  Settle();
  ASSERT_EQ(platform::GetForegroundWindow(), nullptr);
  Call("appMgr.SendPasteEvent()");
  EXPECT_TRUE(keyboard->injected().empty());

  platform::SetForegroundWindow(field);
  platform::SetFocus(field);
  Settle();
  EXPECT_EQ(Call("appMgr.SendPasteEvent()"), "undefined");
  ASSERT_EQ(keys.size(), 4u);
  const Key expected[] = {{WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'V'}, {WM_KEYUP, 'V'}, {WM_KEYUP, VK_CONTROL}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(keys[i].msg, expected[i].msg) << i;
    EXPECT_EQ(keys[i].key, expected[i].key) << i;
  }
  // Nothing stays held afterwards.
  EXPECT_FALSE(platform::GetKeyState(VK_CONTROL) < 0);
  platform::DestroyWindow(field);
}

TEST_F(DesktopServicesTest, UploadDialogPicksBecomeThePendingListAndThePagesHearOfThem) {
  platform::sim::ScriptedFileChooser chooser;
  platform::FileChooser::Install(&chooser);
  PendingUploadFiles::Instance().Reset();
  Eval("start_007",
       "window.pendings = 0;"
       " appMsg.setMessageCallback('msg_file_pending_upload', function () { ++window.pendings; })");

  chooser.AddAnswer({"/home/u/a.pdf", "/home/u/b c.png"});
  Call("appMgr.OpenUploadFileDialog()");
  ASSERT_EQ(chooser.Requests().size(), 1u);
  EXPECT_EQ(chooser.Requests()[0].prompt, "请选择需要上传的文件");
  EXPECT_EQ(chooser.Requests()[0].owner, nullptr);  // no chat window is open
  EXPECT_EQ(PendingUploadFiles::Instance().selector(), PendingUploadFiles::Selector::kPicked);
  EXPECT_EQ(PendingUploadFiles::Instance().Picked(), (std::vector<std::string>{"/home/u/a.pdf", "/home/u/b c.png"}));
  EXPECT_EQ(Eval("start_007", "window.pendings"), "1");

  // A cancelled dialog changes nothing and tells nobody.
  PendingUploadFiles::Instance().SetDropped({"/tmp/dropped.txt"});
  Call("appMgr.OpenUploadFileDialog()");
  EXPECT_EQ(chooser.Requests().size(), 2u);
  EXPECT_EQ(PendingUploadFiles::Instance().selector(), PendingUploadFiles::Selector::kDropped);
  EXPECT_EQ(Eval("start_007", "window.pendings"), "1");

  platform::FileChooser::Install(nullptr);
  PendingUploadFiles::Instance().Reset();
}

TEST_F(DesktopServicesTest, GetCapsLockStatusAsksTheBrowsersKeyboard) {
  struct Case {
    const char* what;
    bool toggled_on;
    bool held_down;
    const char* answer;
  } cases[] = {
      {"off", false, false, "false"},
      {"on", true, false, "true"},
      {"on while the key is held", true, true, "false"},
      {"off while the key is held", false, true, "false"},
  };
  for (const Case& c : cases) {
    keyboard->SetCapsLock(c.toggled_on, c.held_down);
    EXPECT_EQ(Call("appMgr.GetCapsLockStatus()"), c.answer) << c.what;
  }
  // A press and a release of the key itself toggle it, as typed.
  keyboard->SetCapsLock(false);
  keyboard->Inject({{platform::kVirtualKeyCapsLock, true}});
  EXPECT_EQ(Call("appMgr.GetCapsLockStatus()"), "false");
  keyboard->Inject({{platform::kVirtualKeyCapsLock, true}, {platform::kVirtualKeyCapsLock, false}});
  EXPECT_EQ(Call("appMgr.GetCapsLockStatus()"), "true");
}

}  // namespace
}  // namespace startup_test
