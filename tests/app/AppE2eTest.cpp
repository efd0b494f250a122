// The client executable end to end: real veltrion processes on the X
// display of the test run, the demo web client's real pages in WebKitGTK,
// watched and driven through the probe (AppE2eFixture.h).
#include <gtest/gtest.h>
#include <json/reader.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <ostream>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "support/WaitUntil.h"
#include "app/AppE2eFixture.h"
#include "app/X11Windows.h"
#include "platform/os/Paths.h"
#include "support/TestEnvironment.h"

namespace vt::test {
namespace {

// End-to-end tests of the launched client: each test starts it through the fixture, waits for the
// main panel, then runs script in named pages ("main", "chat", "start"), waits for the records
// those pages report and checks the client's X windows. They cover the window registry, bridge
// requests and replies, message round trips, a second start reviving the hidden panel, and four
// ways of quitting, run as one parameterized suite. ParseJson turns record text into a Json::Value
// for deep comparison; parse errors are collected and discarded, and whatever value the parse
// produced is returned.
Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder reader;
  std::string errors;
  std::istringstream in(text);
  Json::parseFromStream(reader, in, &value, &errors);
  return value;
}

TEST_F(AppE2eTest, PageOpensAChatWindowThroughCommand100WithItsKvfsPage) {
  LaunchAndWaitForMainPanel();
  // The waiting calls travel to the browser process and back through the
  // shared slot and the sync event.
  EXPECT_EQ(Eval("main", "appMgr.IsWindowExist('main')"), true);
  // The engine took the client's user agent, not its own default.
  EXPECT_EQ(Eval("main", "/App\\/veltrion 10204\\/0\\.0\\.1$/.test(navigator.userAgent)"), true);
  // The start window is registered from launch, unlike the chat window that only command 100
  // creates.
  EXPECT_EQ(Eval("main", "appMgr.IsWindowExist('start_007')"), true);
  EXPECT_EQ(Eval("main", "appMgr.IsWindowExist('chatDialog')"), false);
  // An empty id matches no window.
  EXPECT_EQ(Eval("main", "appMgr.IsWindowExist('')"), false);
  EXPECT_EQ(Eval("main", "appMgr.IsVisible('start_007')"), false);  // the start window stays hidden

  // Clicking the page's openChat control is what sends command 100.
  Eval("main", "document.querySelector('[data-action=openChat]').click()");
  // WaitForRecord gives a null value when no matching record arrives in time, hence the assertion
  // right after.
  const Json::Value chat = WaitForRecord("chat", "ready");
  ASSERT_FALSE(chat.isNull()) << "the chat page never loaded";
  EXPECT_EQ(chat["url"].asString(), "kvfs://webkvfs/chat.html");
  // Both typeof results are concatenated, so one string compare checks that the chat page got both
  // bridge objects.
  EXPECT_EQ(Eval("chat", "typeof appMgr.IsWindowExist + typeof appMsg.sendMessage"), "functionfunction");

  EXPECT_EQ(Eval("main", "appMgr.IsWindowExist('chatDialog')"), true);
  // Showing the window is asynchronous, so visibility is polled instead of read once.
  EXPECT_TRUE(EvalBecomes("main", "appMgr.IsVisible('chatDialog')", true));
  EXPECT_TRUE(EvalBecomes("chat", "document.visibilityState", "visible"));
  EXPECT_TRUE(WaitUntil([&] { return HasViewableWindow(first_->pid(), "Chat"); }, kPageTimeoutMs))
      << "no chat window on the screen";
  const Json::Value rect = Eval("main", "appMgr.GetWindowRect('chatDialog')");
  EXPECT_GT(rect["width"].asInt(), 0);
  EXPECT_GT(rect["height"].asInt(), 0);

  // Closed (code 104): it leaves the registry.
  Eval("main", "demo.command(104, { id: 'chatDialog' }), 0");
  // Removal is asynchronous too; the registry is polled until the id is gone.
  EXPECT_TRUE(EvalBecomes("main", "appMgr.IsWindowExist('chatDialog')", false));
}

TEST_F(AppE2eTest, BridgeRequestReachesTheStartPageAndItsReplyThePage) {
  LaunchAndWaitForMainPanel();
  // The trailing ", 0" makes the evaluated result a plain number. The payload mixes a space, plus,
  // slash and a non-ASCII letter to check that encoding survives the trip.
  Eval("main", "KorvaneJSBridge.request('echo', 'a b+c/\u00e9', function (d) { window.echoed = d; }), 0");

  const Json::Value request = WaitForRecord("start", "event", "msg_js_bridge");
  ASSERT_FALSE(request.isNull()) << "the start page got no msg_js_bridge";
  ASSERT_EQ(request["args"].size(), 1u);
  // The single argument is itself JSON text, the envelope, so it is parsed a second time.
  const Json::Value envelope = ParseJson(request["args"][0].asString());
  EXPECT_EQ(envelope["name"].asString(), "echo");
  EXPECT_EQ(envelope["data"].asString(), "a b+c/\u00e9");
  // This is the first bridge request of a fresh launch, so its callback id is 1.
  EXPECT_EQ(envelope["callbackId"].asInt(), 1);

  // The start page answers with ExecuteJBCallback; the reply runs in the
  // requesting page.
  const Json::Value reply = WaitForRecord("main", "reply");
  ASSERT_FALSE(reply.isNull()) << "the reply never reached the page";
  // The reply record carries the callback id as its name, as a string.
  EXPECT_EQ(reply["name"].asString(), "1");
  EXPECT_EQ(reply["data"].asString(), "a b+c/\u00e9");
  EXPECT_EQ(Eval("main", "window.echoed"), "a b+c/\u00e9");
  // A zero timeout only checks records already received: the reply must not have reached the start
  // page.
  EXPECT_TRUE(WaitForRecord("start", "reply", "", 0).isNull()) << "the reply went to the start page";
}

TEST_F(AppE2eTest, UnknownMessageComesBackToThePagesCallback) {
  LaunchAndWaitForMainPanel();
  Eval("main", "appMsg.sendMessage('demo_roundtrip', [1, 'a', true, 2.5, [3, 'b']]), 0");
  const Json::Value back = WaitForRecord("main", "event", "demo_roundtrip");
  ASSERT_FALSE(back.isNull()) << "the message never came back";
  // Deep equality checks that numbers, strings, booleans and nested arrays all keep their types.
  EXPECT_EQ(back["args"], ParseJson(R"([1, "a", true, 2.5, [3, "b"]])"));
  EXPECT_TRUE(WaitForRecord("start", "event", "demo_roundtrip", 0).isNull());
}

TEST_F(AppE2eTest, SecondStartBringsTheHiddenPanelBackAndEndsWithOne) {
  LaunchAndWaitForMainPanel();
  // The panel must be on screen first, so that its later disappearance proves the hide worked.
  ASSERT_TRUE(WaitUntil([&] { return HasViewableWindow(first_->pid(), "Veltrion"); }, kPageTimeoutMs));
  // The panel's own Hide button (code 105) on itself.
  Eval("main",
       "document.getElementById('winId').value = 'main';"
       "document.querySelector('[data-action=hide]').click(), 0");
  EXPECT_TRUE(EvalBecomes("main", "appMgr.IsVisible('main')", false));
  EXPECT_TRUE(WaitUntil([&] { return !HasViewableWindow(first_->pid(), "Veltrion"); }, kPageTimeoutMs));

  auto second = Launch({"another-login"});
  ASSERT_TRUE(second);
  const std::optional<platform::ExitStatus> second_status = second->WaitFor(kPageTimeoutMs);
  // The stuck second process is killed before the assertion below can end the test and leave it
  // running.
  if (!second_status) second->Kill(SIGKILL);
  ASSERT_TRUE(second_status) << "the second start did not end";
  EXPECT_TRUE(second_status->exited);
  // The second start hands over to the running instance and ends with code 1.
  EXPECT_EQ(second_status->code, 1);

  const Json::Value activate = WaitForRecord("start", "event", "msg_onactivate");
  ASSERT_FALSE(activate.isNull()) << "the start page was not told";
  EXPECT_EQ(activate["args"], ParseJson(R"([""])"));
  EXPECT_TRUE(EvalBecomes("main", "appMgr.IsVisible('main')", true));
  EXPECT_TRUE(WaitUntil([&] { return HasViewableWindow(first_->pid(), "Veltrion"); }, kPageTimeoutMs));
  // WaitFor(0) gives no status while the process still runs.
  EXPECT_FALSE(first_->WaitFor(0)) << "the first instance ended";
}

// Each way a person ends the program goes through the orderly quit: the
// quit is logged, the tear-down runs, and the exit code is 0.
enum class QuitWay { kQuitButton, kCloseButton, kTerminateSignal, kInterruptSignal };

// gtest finds this through argument-dependent lookup when printing parameters. kNames is indexed
// by the enumerator's value, so its order must follow the enum.
void PrintTo(QuitWay way, std::ostream* out) {
  static const char* const kNames[] = {"quit button", "close button", "SIGTERM", "SIGINT"};
  *out << kNames[static_cast<int>(way)];
}

class AppQuitTest : public AppE2eTest, public ::testing::WithParamInterface<QuitWay> {};

TEST_P(AppQuitTest, EndsThroughTheOrderlyQuit) {
  LaunchAndWaitForMainPanel();
  switch (GetParam()) {
    case QuitWay::kQuitButton: Eval("main", "document.getElementById('quit').click(), 0"); break;
    case QuitWay::kCloseButton:
      // The close button can only be pressed on a mapped, viewable window.
      ASSERT_TRUE(WaitUntil([&] { return HasViewableWindow(first_->pid(), "Veltrion"); }, kPageTimeoutMs));
      ASSERT_TRUE(PressCloseButton(first_->pid(), "Veltrion"));
      break;
    case QuitWay::kTerminateSignal: first_->Kill(SIGTERM); break;
    case QuitWay::kInterruptSignal: first_->Kill(SIGINT); break;
  }
  const std::optional<platform::ExitStatus> status = WaitForExit(kPageTimeoutMs);
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
  // The quit and tear-down messages are only found in the client's log file, not in its exit
  // status.
  const std::string log = readFile(platform::ProgramFolder() / "Veltrion.log");
  EXPECT_NE(log.find("quit under way"), std::string::npos) << log;
  EXPECT_NE(log.find("gbl_AMReleaseInstance"), std::string::npos) << "no tear-down:\n" << log;
}

INSTANTIATE_TEST_SUITE_P(Ways, AppQuitTest,
                         ::testing::Values(QuitWay::kQuitButton, QuitWay::kCloseButton, QuitWay::kTerminateSignal,
                                           QuitWay::kInterruptSignal),
                         [](const ::testing::TestParamInfo<QuitWay>& info) {
                           // Test names must be unique, valid identifiers, one for each
                           // enumerator.
                           switch (info.param) {
                             case QuitWay::kQuitButton: return "QuitButton";
                             case QuitWay::kCloseButton: return "MainPanelCloseButton";
                             case QuitWay::kTerminateSignal: return "Sigterm";
                             case QuitWay::kInterruptSignal: return "Sigint";
                           }
                           // Reached only for a value outside the four enumerators; it also gives
                           // every path a return value.
                           return "";
                         });

}  // namespace
}  // namespace vt::test
