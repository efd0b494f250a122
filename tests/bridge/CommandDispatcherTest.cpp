// The numbered commands end to end: pages in browser windows of the
// registry send "COMMAND" through appMsg, the bridge dispatch hands them to
// the command dispatcher, which runs window operations on the sim desktop
// and calls the services behind it.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <functional>
#include <string>
#include <vector>

#include "BridgeSimFixture.h"
#include "bridge/browser/CommandDispatcher.h"
#include "bridge/browser/CommandTargets.h"
#include "browser/BasicWindowClient.h"
#include "browser/CCefWndMgr.h"
#include "browser/ScriptedFolderDialog.h"
#include "browser/WindowServices.h"
#include "core/ModuleLog.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/os/Paths.h"
#include "platform/sim/SimDesktop.h"
#include "support/TestEnvironment.h"

namespace bridge_test {
namespace {

// A window's client that hands page messages to the bridge dispatch.
class BridgedWindowClient : public BasicWindowClient {
 public:
  // Passes page messages straight to the bridge dispatch without recording them.
  bool OnProcessMessageReceived(std::shared_ptr<Browser> browser, ProcessId source,
                                const ProcessMessage& message) override {
    return dispatcher.OnProcessMessageReceived(browser, source, message);
  }
  bridge::BridgeMessageDispatcher dispatcher;
};

// Counts quit requests, so tests can see whether a command asked the program to end.
class RecordingServices : public WindowServices {
 public:
  void RequestQuit() override { ++quits; }
  int quits = 0;
};

// Each target appends a readable call record and answers 0, so tests compare the whole call
// sequence. ScreenshotWindowExists answers the screenshot_window flag.
class RecordingTargets : public CommandTargets {
 public:
  int CreateTrayIcon() override { return Note("tray"); }
  int BlinkTrayIcon(int count) override { return Note("blink " + std::to_string(count)); }
  int SetTrayIconGray(bool gray) override { return Note(std::string("gray ") + (gray ? "1" : "0")); }
  bool ScreenshotWindowExists() override { return screenshot_window; }
  int StartCapture(HWND, bool hide) override { return Note(std::string("capture ") + (hide ? "1" : "0")); }
  int CheckForUpdates(bool automatic) override { return Note(std::string("update ") + (automatic ? "1" : "0")); }
  int DownloadOfferedUpdate() override { return Note("download update"); }
  int PlayRingTone() override { return Note("ring"); }
  int StopRingTone() override { return Note("ring off"); }
  int PlayNotificationSound(int type) override { return Note("sound " + std::to_string(type)); }
  int OpenAM(const std::string& group, bool join) override { return Note("OpenAM " + group + (join ? " join" : "")); }
  int AMStateChange(const std::vector<std::string>& groups, bool is_new) override {
    return Note("AMStateChange " + Join(groups) + (is_new ? " new" : ""));
  }
  int AMGrpInfo(const Json::Value& infos) override { return Note("AMGrpInfo " + std::to_string(infos.size())); }
  int AMState_Req(const std::vector<std::string>& groups, const std::string& person) override {
    return Note("AMState_Req " + Join(groups) + " " + person);
  }
  int AMSupport_Req(const std::string& eid) override { return Note("AMSupport_Req " + eid); }
  int ExitGroup_Notify(const std::string& group, int type) override {
    return Note("ExitGroup_Notify " + group + " " + std::to_string(type));
  }
  int ChangeEnterprice_Notify() override { return Note("ChangeEnterprice_Notify"); }
  int StartExternalLogin(int type) override { return Note("login " + std::to_string(type)); }
  int ChangeSkin(const std::string& skin) override { return Note("skin " + skin); }

  // Joins with commas, and an empty list gives "".
  static std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
  }
  int Note(std::string call) {
    calls.push_back(std::move(call));
    return 0;
  }
  bool screenshot_window = false;
  std::vector<std::string> calls;
};

class Commands : public BridgeSimTest {
 protected:
  // The globals installed here point at members of this fixture, so TearDown removes them in
  // reverse order. The registry is reset, and its windows get bridged clients so their pages'
  // COMMAND messages reach the dispatcher. Every test starts with the "main" window open as
  // sender.
  void SetUp() override {
    BridgeSimTest::SetUp();
    WindowServices::Install(&services);
    CommandTargets::Install(&targets);
    FolderDialog::Install(&folders);
    CommandDispatcher::Install();
    registry().ResetForTesting();
    registry().SetClientFactory([] { return std::make_shared<BridgedWindowClient>(); });
    sender = OpenWindow(R"({"id":"main","url":"kvfs://webkvfs/page.html","width":800,"height":600})");
  }
  void TearDown() override {
    // Closing all windows and pumping lets their closes finish before the manager window goes and
    // the command handler is cleared.
    registry().CloseAll();
    Pump();
    registry().DestroyManagerWindow();
    bridge::BridgeMessageDispatcher::SetCommandHandler(nullptr);
    FolderDialog::Install(nullptr);
    CommandTargets::Install(nullptr);
    WindowServices::Install(nullptr);
    BridgeSimTest::TearDown();
  }
  static CCefWndMgr& registry() { return CCefWndMgr::Instance(); }
  static CommandDispatcher& dispatcher() { return CommandDispatcher::Instance(); }

  // Three rounds, each running the desktop and then the engine, since work in one can post work to
  // the other: a page message leads to a window operation, which posts desktop messages.
  void Pump() {
    for (int i = 0; i < 3; ++i) {
      sim.runUntilIdle();
      ASSERT_TRUE(engine->RunUntilIdle());
    }
  }
  // Parses the description, asks the registry to create the window (0 expected), pumps, and
  // returns the handle found by its id, or nullptr when there is none.
  HWND OpenWindow(const std::string& description, HWND owner = nullptr) {
    Json::Value parsed;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(reader->parse(description.data(), description.data() + description.size(), &parsed, nullptr));
    EXPECT_EQ(registry().create_cef_wnd(owner, parsed), 0);
    Pump();
    return registry().FindHandle(parsed["id"].asString());
  }
  // The page of `hwnd` sends one COMMAND message with `text`.
  void PageSends(HWND hwnd, const std::string& text) {
    // The client is left null because the registry window holds its own client, and Eval needs
    // only the browser.
    Window window{registry().FindByHandle(hwnd)->browser(), nullptr};
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    // The text is encoded as a JSON string, which is also a valid script string literal, so quotes
    // and newlines survive into sendMessage.
    Eval(window, "appMsg.sendMessage('COMMAND', [" + Json::writeString(writer, Json::Value(text)) + "])");
    Pump();
  }
  CommandContext ContextOf(HWND hwnd) {
    CCefWindow* window = registry().FindByHandle(hwnd);
    // The context a page's message would carry: that window's client and browser, from the
    // renderer.
    return CommandContext{window->client(), window->browser(), ProcessId::Renderer};
  }
  // Runs text directly with the sender's context; answers the handled flag.
  bool Run(const std::string& text) {
    // Skips the page and the process message. The pump afterwards completes the window operations
    // the commands posted.
    const bool handled = dispatcher().Run(ContextOf(sender), text);
    Pump();
    return handled;
  }

  platform::sim::SimDesktop sim;
  RecordingServices services;
  RecordingTargets targets;
  ScriptedFolderDialog folders;
  HWND sender = nullptr;
};

// The outer value must be an array, and each entry needs an object param and a whole-number code.
// 200.0 counts as 200, but "200" and 200.5 do not. 4294967496 is 2^32 + 200 and does not wrap to
// 200. Entries that are not objects are skipped, and JSON comments are accepted. handled is the
// last command's result, so a trailing 202 without param gives false even though the quit before
// it ran.
TEST_F(Commands, QuitNeedsAParamObjectAndAWholeNumberCode) {
  struct Case {
    const char* text;
    int quits;
    bool handled;
  };
  const Case cases[] = {
      {R"([{"code":200,"param":{}}])", 1, true},
      {R"([{"code":200}])", 0, false},
      {R"([{"code":200,"param":[]}])", 0, false},
      {R"({"code":200,"param":{}})", 0, false},
      {R"([{"code":"200","param":{}}])", 0, true},  // an unknown code yields 0
      {R"([{"code":200.0,"param":{}}])", 1, true},
      {R"([{"code":200.5,"param":{}}])", 0, true},
      {R"([{"code":4294967496,"param":{}}])", 0, true},
      {"/* pages may comment */ [ // here too\n {\"code\":200,\"param\":{}}]", 1, true},
      {R"([1, "x", null, [], {"code":200,"param":{}}])", 1, true},
      {R"([{"code":200,"param":{}}, {"code":209,"param":{}}, {"code":210,"param":{}}, {"code":303,"param":{}}])", 1,
       true},
      {R"([{"code":200,"param":{}}, {"code":202}])", 1, false},  // the last result decides
      {R"([])", 0, false},
      {R"([{"code":200,"param":{}})", 0, false},  // not JSON
  };
  for (const Case& c : cases) {
    // The count is reset before each case, so each row states only its own quits.
    services.quits = 0;
    EXPECT_EQ(Run(c.text), c.handled) << c.text;
    EXPECT_EQ(services.quits, c.quits) << c.text;
  }
}

TEST_F(Commands, APageFlashesAndActivatesThroughAnUnknownCodeInBetween) {
  // "other" is opened last and so is in the foreground. Its page then flashes main 4 times (109),
  // passes over the unknown 999 and activates main (107).
  HWND other = OpenWindow(R"({"id":"other","url":"kvfs://webkvfs/page.html","left":900,"width":300,"height":200})");
  ASSERT_EQ(platform::GetForegroundWindow(), other);
  PageSends(other,
            R"([{"code":109,"param":{"id":"main"}},{"code":999,"param":{}},{"code":107,"param":{"id":"main"}}])");
  EXPECT_EQ(sim.backend().record(sender)->last_flash_count, 4u);
  EXPECT_EQ(sim.backend().record(other)->flash_requests, 0);
  EXPECT_EQ(platform::GetForegroundWindow(), sender);
  // The context is the other page's window: an empty id names it.
  EXPECT_EQ(dispatcher().context().SenderWindow(), other);
  // 101 with no id minimises the sending window itself and leaves main alone.
  PageSends(other, R"([{"code":101,"param":{}}])");
  EXPECT_TRUE(platform::IsIconic(other));
  EXPECT_FALSE(platform::IsIconic(sender));
}

TEST_F(Commands, TheSenderIsLookedUpAgainOnceTheRegistryChanges) {
  HWND other = OpenWindow(R"({"id":"other","url":"kvfs://webkvfs/page.html","left":900,"width":300,"height":200})");
  // The same browser is used across the registry changes, so these checks show the dispatcher
  // finding the sender's window anew for each message.
  const std::shared_ptr<Browser> browser = registry().FindByHandle(other)->browser();
  ListValue arguments;
  arguments.SetString(0, R"([{"code":101,"param":{}}])");
  const ProcessMessage minimise("COMMAND", arguments);
  EXPECT_TRUE(dispatcher().OnCommandMessage(browser, ProcessId::Renderer, minimise));
  EXPECT_TRUE(platform::IsIconic(other));
  platform::ShowWindow(other, SW_RESTORE);

  // A renamed window is still the sender.
  ASSERT_TRUE(registry().Rename("other", "renamed"));
  EXPECT_TRUE(dispatcher().OnCommandMessage(browser, ProcessId::Renderer, minimise));
  EXPECT_TRUE(platform::IsIconic(other));
  platform::ShowWindow(other, SW_RESTORE);

  // Dropped from the registry (its close still pending), it is no sender.
  registry().CloseAll();
  // After CloseAll the browser no longer maps to a registry window, so the command is not handled,
  // nothing is minimised and the context has no sender window.
  EXPECT_FALSE(dispatcher().OnCommandMessage(browser, ProcessId::Renderer, minimise));
  EXPECT_FALSE(platform::IsIconic(other));
  EXPECT_EQ(dispatcher().context().SenderWindow(), nullptr);
}

TEST_F(Commands, APageOpensAModalWindowOwnedByItsOwnWindow) {
  // The modal child is owned by the sending window, which is disabled while the child lives. The
  // child's 104 closes it and enables the owner again.
  PageSends(sender, R"([{"code":100,"param":{"id":"child","url":"kvfs://webkvfs/page.html","modal":true,
                        "width":300,"height":200,"left":"center","top":"center"}}])");
  HWND child = registry().FindHandle("child");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(platform::GetOwner(child), sender);
  EXPECT_FALSE(platform::IsWindowEnabled(sender));
  PageSends(child, R"([{"code":104,"param":{}}])");
  EXPECT_FALSE(platform::IsWindow(child));
  EXPECT_TRUE(platform::IsWindowEnabled(sender));
}

// Each text is refused before any command runs, and the context from the earlier Run stays in
// place. deep opens 100000 arrays and nested wraps the object in 151 arrays. huge puts a string of
// kMaxTextBytes characters after a valid command. The last Run nests 51 arrays and passes, so the
// depth limit lies between 51 and 152.
TEST_F(Commands, HostileTextsAreDroppedAndLeaveTheContextAlone) {
  ASSERT_FALSE(Run("[]"));
  const CommandContext before = dispatcher().context();
  const std::string deep(100000, '[');
  std::string nested = "[" + std::string(150, '[') + R"({"code":200,"param":{}})" + std::string(151, ']');
  std::string huge = R"([{"code":200,"param":{}},")" + std::string(CommandDispatcher::kMaxTextBytes, 'x') + "\"]";
  const std::string texts[] = {"", "not json", "\xff\xfe[", deep, nested, huge};
  // A default context. Because the texts are refused, it never replaces the dispatcher's stored
  // one.
  CommandContext none;
  for (const std::string& text : texts) {
    EXPECT_FALSE(dispatcher().Run(none, text)) << text.substr(0, 40);
    EXPECT_EQ(dispatcher().context().browser, before.browser);
  }
  EXPECT_EQ(services.quits, 0);
  // Within the limits the same command runs.
  EXPECT_TRUE(Run("[" + std::string(50, '[') + std::string(50, ']') + R"(,{"code":200,"param":{}}])"));
  EXPECT_EQ(services.quits, 1);
}

// Each code reaches its own target method. 205 counts as automatic only for a boolean true, 305
// without ThirdPartType passes 1, and the non-string 7 in groupIds is skipped. 202, 209, 210 and
// 303 add no target call.
TEST_F(Commands, CodesReachTheServicesThatOwnThem) {
  EXPECT_TRUE(Run(R"([
    {"code":201,"param":{}},
    {"code":203,"param":{"count":3,"msgtype":9}},
    {"code":205,"param":{"auto":true}}, {"code":205,"param":{"auto":"yes"}},
    {"code":206,"param":{}},
    {"code":211,"param":{"gray":true}},
    {"code":300,"param":{"filename":"other.mp3"}}, {"code":301,"param":{}},
    {"code":302,"param":{"type":2}},
    {"code":304,"param":{"groupId":"g1","join":true}},
    {"code":305,"param":{}}, {"code":305,"param":{"ThirdPartType":4}},
    {"code":306,"param":{"groupIds":["a",7,"b"],"isNew":true}},
    {"code":307,"param":{"groupInfos":[{},{}]}},
    {"code":308,"param":{"groupIds":["a"],"personId":"p"}},
    {"code":309,"param":{"eid":"e"}},
    {"code":310,"param":{"groupId":"g","type":1}},
    {"code":116,"param":{"skinName":"blue"}},
    {"code":202,"param":{}}, {"code":209,"param":{}}, {"code":210,"param":{}}, {"code":303,"param":{}}
  ])"));
  EXPECT_EQ(targets.calls,
            (std::vector<std::string>{"tray", "blink 3", "update 1", "update 0", "download update", "gray 1", "ring",
                                      "ring off", "sound 2", "OpenAM g1 join", "login 1", "login 4",
                                      "AMStateChange a,b new", "AMGrpInfo 2", "AMState_Req a p", "AMSupport_Req e",
                                      "ExitGroup_Notify g 1", "skin blue"}));
}

TEST_F(Commands, CaptureWithHideLeavesTheSenderHiddenWhenThereIsNoScreenshotWindow) {
  // With hide and no screenshot window, the sender is hidden and remembered as the capture window,
  // and no capture is started. With a screenshot window and no hide, StartCapture gets false and
  // the sender stays visible.
  EXPECT_TRUE(Run(R"([{"code":204,"param":{"hide":true}}])"));
  EXPECT_TRUE(dispatcher().capture_hide());
  EXPECT_EQ(dispatcher().capture_window(), sender);
  EXPECT_FALSE(platform::IsWindowVisible(sender));
  EXPECT_TRUE(targets.calls.empty());

  platform::ShowWindow(sender, SW_SHOW);
  targets.screenshot_window = true;
  EXPECT_TRUE(Run(R"([{"code":204,"param":{}}])"));
  EXPECT_FALSE(dispatcher().capture_hide());
  EXPECT_TRUE(platform::IsWindowVisible(sender));
  EXPECT_EQ(targets.calls, std::vector<std::string>{"capture 0"});
}

TEST_F(Commands, QuitUnlessBlockedRestoresTheBlockedWindowInstead) {
  // Without a sender window, 207 answers -1. While the sender has a modal child, 207 restores the
  // minimised sender and does not quit. Once only reserved windows are left, it quits.
  EXPECT_EQ(dispatcher().RunCommand(CommandContext{}, 207, Json::Value(Json::objectValue)), -1);
  OpenWindow(R"({"id":"child","url":"kvfs://webkvfs/page.html","modal":true,"width":300,"height":200})", sender);
  platform::ShowWindow(sender, SW_MINIMIZE);
  EXPECT_TRUE(Run(R"([{"code":207,"param":{}}])"));
  EXPECT_EQ(services.quits, 0);
  EXPECT_FALSE(platform::IsIconic(sender));
  registry().CloseAllButReserved();
  Pump();
  EXPECT_TRUE(Run(R"([{"code":207,"param":{}}])"));
  EXPECT_EQ(services.quits, 1);
}

TEST_F(Commands, ChosenDownloadFolderReachesThePageCallbacks) {
  Window page{registry().FindByHandle(sender)->browser(), nullptr};
  Eval(page,
       "var chosen = []; appMsg.setMessageCallback('msg_choosedownloaddir', function(a) {"
       " chosen.push(JSON.stringify(a)); });");
  // Answers are used in order: the first dialog returns a path and the second is cancelled and
  // returns "".
  folders.AddAnswer("/home/user/Downloads");
  folders.AddAnswer("");  // cancelled
  // "other" has no url. It serves only as a dialog owner.
  HWND other = OpenWindow(R"({"id":"other","width":300,"height":200})");
  PageSends(sender, R"([{"code":208,"param":{}}])");
  PageSends(sender, R"([{"code":208,"param":{"id":"other"}}])");
  // The dialog is owned by the window named by id, or by the sender when there is no id. The
  // result, "" when cancelled, goes to the sender page's msg_choosedownloaddir callbacks. An
  // unknown id opens no dialog and sends nothing.
  PageSends(sender, R"([{"code":208,"param":{"id":"nobody"}}])");
  EXPECT_EQ(Eval(page, "chosen.join(' ')"), R"(["/home/user/Downloads"] [""])");
  const auto requests = folders.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].owner, sender);
  EXPECT_EQ(requests[1].owner, other);
  // The fixed dialog title and the file-system-only flag reach the dialog with each request.
  EXPECT_EQ(requests[0].options.title, "请选择目录");
  EXPECT_TRUE(requests[0].options.file_system_only);
  EXPECT_EQ(dispatcher().RunCommand(CommandContext{}, 208, Json::Value(Json::objectValue)), -1);
}

// A folder dialog whose loop delivers another page's message meanwhile.
class NestedLoopFolderDialog : public FolderDialog {
 public:
  // Calls nested before returning, so a second message is handled while the first is still inside
  // its dialog.
  std::string Browse(HWND, const FolderDialogOptions&) override {
    nested();
    return "/home/user/Downloads";
  }
  std::function<void()> nested;
};

TEST_F(Commands, AMessageDuringTheFolderDialogLeavesTheRestOfTheFirstMessageIntact) {
  HWND other = OpenWindow(R"({"id":"other","url":"kvfs://webkvfs/page.html","left":900,"width":300,"height":200})");
  NestedLoopFolderDialog dialog;
  dialog.nested = [&] {
    EXPECT_TRUE(dispatcher().Run(ContextOf(other), R"([{"code":202,"param":{}},{"code":101,"param":{}}])"));
  };
  FolderDialog::Install(&dialog);
  // The nested 101 minimises other, while the 109 after the dialog still flashes the sender once
  // and never other. The context left behind is the nested message's.
  EXPECT_TRUE(Run(R"([{"code":208,"param":{}},{"code":109,"param":{}},{"code":202,"param":{}}])"));
  FolderDialog::Install(&folders);
  EXPECT_TRUE(platform::IsIconic(other));
  EXPECT_FALSE(platform::IsIconic(sender));
  // The commands after the dialog still ran for the first page's window.
  EXPECT_EQ(sim.backend().record(sender)->flash_requests, 1);
  EXPECT_EQ(sim.backend().record(other)->flash_requests, 0);
  // The dispatcher's context is that of the latest message.
  EXPECT_EQ(dispatcher().context().SenderWindow(), other);
}

TEST_F(Commands, EnterpriseChangeIsTracedLoggedAndPassedOn) {
  // 311 writes one line to the temporary text log and one to the log in the program folder, then
  // calls its target once.
  EXPECT_TRUE(Run(R"([{"code":311,"param":{}}])"));
  EXPECT_NE(vt::test::readFile(TmpTxtLog().Path()).find("]    ChangeEnterprice_Notify\n"), std::string::npos);
  EXPECT_NE(vt::test::readFile(platform::ProgramFolder() / "Veltrion.log").find("]    gbl_ChangeEnterprice \n"),
            std::string::npos);
  EXPECT_EQ(targets.calls, std::vector<std::string>{"ChangeEnterprice_Notify"});
}

}  // namespace
}  // namespace bridge_test
