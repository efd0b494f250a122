// appMgr in sim frames: the method table, render-side answers and state,
// forwarded messages, and waiting calls answered by the browser side.
#include "BridgeSimFixture.h"
#include "bridge/render/CAppV8Handler.h"
#include "platform/os/Paths.h"
#include "support/TestEnvironment.h"

namespace bridge_test {
namespace {

using AppMgrTest = BridgeSimTest;

TEST_F(AppMgrTest, EveryContextGetsTheMethodsInTheirFixedOrder) {
  Window window = Open("kvfs://webkvfs/framed.html");
  std::string expected;
  for (const auto& method : CAppV8Handler::Methods())
    expected += std::string(expected.empty() ? "" : ",") + method.name;
  // The table holds 55 methods, and the nested "side" frame shows the same 55 keys, so a child
  // frame gets the full object just as the main frame does.
  EXPECT_EQ(CAppV8Handler::Methods().size(), 55u);
  EXPECT_EQ(Eval(window, "Object.keys(appMgr).join()"), expected);
  EXPECT_EQ(Eval(window, "Object.keys(appMgr).length", "side"), "55");
  EXPECT_EQ(Eval(window, "appMgr.GetProgramVersion()"), "6.0.3(20161113)");
}

// The cases run in order in one page, so each sees the state left by the ones before it.
// GetNetwork answers "" before any SetNetwork and "lan" after one. A call without its required
// argument answers a failure value (-1, -4, false or "") and does not throw.
TEST_F(AppMgrTest, RenderSideAnswersAndMissingArguments) {
  Window window = Open("kvfs://webkvfs/page.html");
  struct Case {
    const char* code;
    const char* result;
  } cases[] = {
      {"appMgr.SetNetwork()", "-1"},
      {"appMgr.GetNetwork()", ""},
      {"appMgr.SetNetwork('lan')", "0"},
      {"appMgr.GetNetwork()", "lan"},
      {"appMgr.SetCurrWorkspace()", "-1"},
      {"appMgr.SetCurrWorkspace(42)", "0"},
      {"appMgr.GetCurrWorkspace()", "42"},
      {"appMgr.OpenFile()", "-4"},
      {"appMgr.OpenDir()", "false"},
      {"appMgr.IsWindowExist()", "false"},
      {"appMgr.ExecuteOtherFrameJs('a', 'b')", "false"},
      {"appMgr.SaveFile(1)", ""},
      {"appMgr.GetSaveFileName()", ""},
      {"appMgr.Add2SessionContainer('')", "false"},
      {"appMgr.Add2SessionContainer('b')", "true"},
      {"appMgr.Add2SessionContainer('a')", "true"},
      {"appMgr.Add2SessionContainer('a')", "true"},
      {"appMgr.GetAllSesssion()", "|a|b"},
      {"appMgr.IsInSessionContainer('a')", "true"},
      {"appMgr.IsInSessionContainer()", "false"},
      {"appMgr.DelFromSessionContainer('a')", "true"},
      {"appMgr.GetAllSesssion()", "|b"},
      // Without "SetupFrom.cfg": the keys in the order pages read them.
      {"appMgr.GetSetupFrom()", R"({"utm_source":"veltrion","utm_medium":"zhuce"})"},
      {"typeof appMgr.GetOSInfo().os + appMgr.GetOSInfo().bits", "string64"},
      {"appMgr.ReadUserData()", ""},
  };
  // The code text is streamed with each failure so a mismatch names its call. Adding 'b', then 'a'
  // twice, then listing gives "|a|b", not "|b|a|a", so entries come back sorted and once each,
  // each one prefixed by '|'. The empty name is refused.
  for (const Case& c : cases) EXPECT_EQ(Eval(window, c.code), c.result) << c.code;
  // SetNetwork is also passed to the browser side. Only after Settle has delivered that message
  // does the dispatcher's process-wide network id read "lan".
  Settle();
  EXPECT_EQ(bridge::BridgeMessageDispatcher::NetworkId(), "lan");
}

// The first batch gives each method fewer arguments than it needs, and nothing leaves the render
// process. Calls that do meet their counts are sent with their missing optional arguments filled
// in: ImgPreview gets "" and 0, SetTokenInfo an empty third string, SetAutoRun false and
// ModifyWindowID an empty second string.
TEST_F(AppMgrTest, ForwardingMethodsSendOnlyWithTheirArgumentCounts) {
  Window window = Open("kvfs://webkvfs/page.html");
  Eval(window,
       "appMgr.AddUploadTask('a', 'b'); appMgr.AbortUploadTask(); appMgr.AddDownloadTask(1, 2, 3);"
       "appMgr.SaveNewImageToDB('a', 'b'); appMgr.DelPicFromPreGroup('a'); appMgr.log();");
  Settle();
  EXPECT_TRUE(window.client->received.empty());
  // ExecuteOtherFrameJs answers true in the page at once, while its message goes to the browser
  // side.
  EXPECT_EQ(Eval(window, "appMgr.ExecuteOtherFrameJs('w', 'code()', 'f')"), "true");
  Eval(window,
       "appMgr.AddUploadTask('a', 'b', 3); appMgr.ImgPreview('x'); appMgr.SetTokenInfo('t', 's');"
       "appMgr.SetAutoRun(); appMgr.ModifyWindowID('old')");
  Settle();
  std::vector<std::string> sent;
  // Each message is reduced to its name plus the debug form of its arguments, so both values and
  // kinds show. The number 3 given to AddUploadTask arrives as the string "3".
  for (const auto& m : window.client->received) sent.push_back(m.GetName() + m.GetArgumentList().ToDebugString());
  EXPECT_EQ(sent, (std::vector<std::string>{"ExecuteOtherFrameJs[\"w\", \"code()\", \"f\"]",
                                            "AddUploadTask[\"a\", \"b\", \"3\"]", "ImgPreview[\"x\", \"\", 0]",
                                            "SetTokenInfo[\"t\", \"s\", \"\"]", "SetAutoRun[false]",
                                            "ModifyWindowID[\"old\", \"\"]"}));
  // Of all the messages sent, only these two reach FakeServices' recording methods. The others are
  // seen by the window client alone.
  EXPECT_EQ(services->calls, (std::vector<std::string>{"ExecuteOtherFrameJs w code() f", "AddUploadTask a b 3"}));
}

// The answers are set before the page opens. Each of these calls makes the page wait until the
// browser side replies with what FakeServices holds.
TEST_F(AppMgrTest, WaitingCallsGetTheBrowserAnswers) {
  services->windows["main"] = {100, 50, 40, 650};
  services->tray = {1800, 1040, 1824, 1064};
  Window window = Open("kvfs://webkvfs/page.html");
  EXPECT_EQ(Eval(window, "appMgr.IsWindowExist('main')"), "true");
  EXPECT_EQ(Eval(window, "appMgr.IsWindowExist('')"), "false");
  EXPECT_EQ(Eval(window, "appMgr.IsWindowExist('nope')"), "false");
  EXPECT_EQ(Json(window, "appMgr.GetWindowRect('main')"), "{\"left\":100,\"top\":50,\"width\":60,\"height\":600}");
  // An unknown window gives undefined, not an object with zero fields.
  EXPECT_EQ(Eval(window, "typeof appMgr.GetWindowRect('nope')"), "undefined");
  EXPECT_EQ(Eval(window, "typeof appMgr.GetLastTalkingWndPos()"), "undefined");
  EXPECT_EQ(Eval(window, "appMgr.IsVisible()"), "true");
  EXPECT_EQ(Eval(window, "appMgr.IsVisible('gone')"), "false");
  // The tray answer has four rectangle keys plus taskbaredge. Its right is 1824, the third value
  // stored above.
  EXPECT_EQ(Eval(window, "Object.keys(appMgr.GetTrayPos()).join()"), "left,top,right,bottom,taskbaredge");
  EXPECT_EQ(Eval(window, "appMgr.GetTrayPos().right"), "1824");
  // The edge comes from the browser side, which sees the desktop, not
  // from the page's own process (the sim desktop's panel is at the bottom).
  services->taskbar_edge = 1;
  // taskbar_edge went from its default 3 to 1 and the page reads 1, so each call asks the browser
  // side anew. The caps lock answers below are read the same way.
  EXPECT_EQ(Eval(window, "appMgr.GetTrayPos().taskbaredge"), "1");
  services->caps_lock = true;
  EXPECT_EQ(Eval(window, "appMgr.GetCapsLockStatus()"), "true");
  services->caps_lock = false;
  EXPECT_EQ(Eval(window, "appMgr.GetCapsLockStatus()"), "false");
  // GetAutoRun only shows the last SetAutoRun after Settle has carried the forwarded message to
  // the browser side.
  EXPECT_EQ(Eval(window, "appMgr.GetAutoRun()"), "false");
  Eval(window, "appMgr.SetAutoRun(true)");
  Settle();
  EXPECT_EQ(Eval(window, "appMgr.GetAutoRun()"), "true");
  Eval(window, "appMgr.SetAutoRun(false)");
  Settle();
  EXPECT_EQ(Eval(window, "appMgr.GetAutoRun()"), "false");
}

// The programs are started by the browser process (which reaps them), not
// by the web process: the page's call travels there and its code comes
// back.
TEST_F(AppMgrTest, OpenDirAndOpenFileRunInTheBrowserProcess) {
  // FakeServices::OpenPath hands open_path_code to its answer callback, so the page's OpenFile
  // result is exactly that code: -3, then 0.
  Window window = Open("kvfs://webkvfs/page.html");
  services->open_path_code = -3;
  EXPECT_EQ(Eval(window, "appMgr.OpenFile('/some/file')"), "-3");
  services->open_path_code = 0;
  EXPECT_EQ(Eval(window, "appMgr.OpenFile('/other/file')"), "0");
  // OpenDir answers true with and without a file to select. The optional second argument becomes
  // the select part of the OpenFolder call.
  EXPECT_EQ(Eval(window, "appMgr.OpenDir('/some')"), "true");
  EXPECT_EQ(Eval(window, "appMgr.OpenDir('/some', 'file')"), "true");
  EXPECT_EQ(services->calls, (std::vector<std::string>{"OpenPath /some/file", "OpenPath /other/file",
                                                       "OpenFolder /some", "OpenFolder /some select file"}));
}

// The two kvfs pages share one render process (render_apps has one entry), so user data and the
// session container written by one are read by the other.
TEST_F(AppMgrTest, ProcessStateIsSharedByPagesOfOneProcessAndClearedWithChats) {
  // BrowserApp adds this value as the "logindata" switch when the render process is launched. That
  // switch is where GetThirdPartLoginData's first answer comes from.
  browser_app->login_data = "token=abc";
  Window chat = Open("kvfs://webkvfs/chat-dialog.html");
  Window other = Open("kvfs://webkvfs/page.html");
  ASSERT_EQ(render_apps.size(), 1u);
  EXPECT_EQ(Eval(other, "appMgr.GetThirdPartLoginData()"), "token=abc");
  Eval(chat, "appMgr.WriteUserData('shared'); appMgr.Add2SessionContainer('s1')");
  EXPECT_EQ(Eval(other, "appMgr.ReadUserData()"), "shared");
  EXPECT_EQ(Eval(other, "appMgr.GetAllSesssion()"), "|s1");
  // Login data replaced by the browser (only while callbacks exist).
  Eval(other, "appMsg.setMessageCallback('SetThirdPartLoginData', function() {})");
  // The new login data is the message's first string argument. It reaches the page only after
  // Settle.
  ProcessMessage login("SetThirdPartLoginData");
  login.GetArgumentList().SetString(0, "fresh");
  other.browser->SendProcessMessage(ProcessId::Renderer, login);
  Settle();
  EXPECT_EQ(Eval(other, "appMgr.GetThirdPartLoginData()"), "fresh");
  Eval(other, "appMgr.ClearThirdPartLoginData()");
  EXPECT_EQ(Eval(other, "appMgr.GetThirdPartLoginData()"), "");
  // The chat page goes away: the session container empties.
  chat.browser->GetMainFrame()->LoadURL("kvfs://webkvfs/page.html");
  Settle();
  EXPECT_EQ(Eval(other, "appMgr.GetAllSesssion()"), "");
}

TEST_F(AppMgrTest, DebugFileAndSetupFileFeedTheirMethods) {
  // The debug file begins with a "//" comment line before its JSON, and the test expects it to be
  // read anyway. Its runenv and network values feed GetRunEnv and GetNetwork.
  vt::test::writeFile(platform::ProgramFolder() / "debug.txt", "// test\n{\"runenv\": \"beta\", \"network\": \"wan\"}");
  vt::test::writeFile(platform::ProgramFolder() / "SetupFrom.cfg", "{\"utm_source\":\"x\"}");
  Window window = Open("kvfs://webkvfs/page.html");
  EXPECT_EQ(Eval(window, "appMgr.GetRunEnv() + ' ' + appMgr.GetNetwork()"), "beta wan");
  EXPECT_EQ(Eval(window, "appMgr.GetSetupFrom()"), "{\"utm_source\":\"x\"}");
  // Removing both files restores the file-less answers that other tests expect, such as the
  // built-in keys of GetSetupFrom.
  std::filesystem::remove(platform::ProgramFolder() / "debug.txt");
  std::filesystem::remove(platform::ProgramFolder() / "SetupFrom.cfg");
}

TEST_F(AppMgrTest, DownloadFolderIsMadeInDocuments) {
  Window window = Open("kvfs://webkvfs/page.html");
  // XDG_DOCUMENTS_DIR is set only after the page opens, so the documents folder is looked up at
  // call time. The call both returns the subfolder path and creates the folder.
  const auto documents = vt::test::makeTempDir("docs");
  setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
  EXPECT_EQ(Eval(window, "appMgr.GetDownloadDir()"), (documents / "Veltrion").string());
  EXPECT_TRUE(std::filesystem::is_directory(documents / "Veltrion"));
  // The variable is unset so that it does not carry over into later tests in this process.
  unsetenv("XDG_DOCUMENTS_DIR");
}

}  // namespace
}  // namespace bridge_test
