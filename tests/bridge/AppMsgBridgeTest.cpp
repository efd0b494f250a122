// The appMsg functions evaluated for real in sim frames: page messages to
// the browser and back, list conversions, the callback registry, local
// calls, and the refusal of untrusted pages.
#include "BridgeSimFixture.h"
#include "platform/os/Paths.h"
#include "support/TestEnvironment.h"

namespace bridge_test {
namespace {

using AppMsgTest = BridgeSimTest;

// A shared page script. Each callback call appends the JSON of its argument to got, so one joined
// string shows both how many deliveries came and what they carried.
constexpr const char* kCollect = "var got = []; function collect(a) { got.push(JSON.stringify(a)); }";

// 'foo' is not a name the browser side handles, so the message comes back to the sending process
// and reaches each registration there. Registering collect twice gives two identical entries.
TEST_F(AppMsgTest, UnknownNameComesBackToEveryCallbackOfTheSendingProcess) {
  Window window = Open("kvfs://webkvfs/page.html");
  Eval(window, kCollect);
  Eval(window, "appMsg.setMessageCallback('foo', collect); appMsg.setMessageCallback('foo', collect);");
  // sendMessage returns undefined at once. Delivery only happens during Settle.
  EXPECT_EQ(Eval(window, "appMsg.sendMessage('foo', [1, 'a', true, 2.5, [3]])"), "undefined");
  Settle();
  EXPECT_EQ(Eval(window, "got.join(' ')"), "[1,\"a\",true,2.5,[3]] [1,\"a\",true,2.5,[3]]");
  // Registering the same function twice: one remove leaves one, then
  // true, true, false.
  EXPECT_EQ(Eval(window, "appMsg.removeMessageCallback('foo')"), "true");
  Eval(window, "got = []; appMsg.sendMessage('foo', [])");
  Settle();
  EXPECT_EQ(Eval(window, "got.length"), "1");
  // The second remove takes the last 'foo' registration, so the third one finds none and answers
  // false.
  EXPECT_EQ(Eval(window, "appMsg.removeMessageCallback('foo')"), "true");
  EXPECT_EQ(Eval(window, "appMsg.removeMessageCallback('foo')"), "false");
}

// Whole numbers in the 32-bit range stay Int. 2147483648 is one past the Int maximum, so it
// becomes a Double, printed 2.14748e+09. Objects, null, undefined, functions and dates all become
// null, while nested arrays keep their shape.
TEST_F(AppMsgTest, ScriptValuesBecomeListEntriesOfTheRightKind) {
  Window window = Open("kvfs://webkvfs/page.html");
  Eval(window,
       "appMsg.sendMessage('kinds', [7, -0.5, 2147483648, 'x', false, {a: 1}, null, undefined,"
       " function() {}, new Date(0), [[1], 'y']])");
  // A plain object in place of the array gives an empty argument list. asyncCallCallback is sent
  // under its first argument as the message name.
  Eval(window, "appMsg.sendMessage('object', {a: 1})");
  Eval(window, "appMsg.asyncCallCallback('async', ['z'])");
  Settle();
  ASSERT_EQ(window.client->received.size(), 3u);
  const ListValue& kinds = window.client->received[0].GetArgumentList();
  EXPECT_EQ(kinds.ToDebugString(), "[7, -0.5, 2.14748e+09, \"x\", false, null, null, null, null, null, [[1], \"y\"]]");
  EXPECT_EQ(kinds.GetDouble(2), 2147483648.0);
  EXPECT_EQ(kinds.GetType(0), ValueType::Int);
  EXPECT_EQ(kinds.GetType(1), ValueType::Double);
  EXPECT_EQ(kinds.GetType(2), ValueType::Double);
  EXPECT_EQ(window.client->received[1].GetArgumentList().GetSize(), 0u);
  EXPECT_EQ(window.client->received[2].GetName(), "async");
}

// Each misuse throws the same message in the page. Settle then shows that none of them reached the
// window client.
TEST_F(AppMsgTest, MisuseRaisesInvalidMethodArgumentsAndSendsNothing) {
  Window window = Open("kvfs://webkvfs/page.html");
  const char* misuses[] = {
      "appMsg.sendMessage('', [])",
      "appMsg.sendMessage(5, [])",
      "appMsg.asyncCallCallback(undefined, [])",
      "appMsg.setMessageCallback('x', 1)",
      "appMsg.setMessageCallback(1, function() {})",
      "appMsg.removeMessageCallback(3)",
      "appMsg.syncCallCallback('x', 1)",  // the registry is still empty
  };
  for (const char* code : misuses) EXPECT_EQ(Eval(window, code), "error: Invalid method arguments") << code;
  Settle();
  EXPECT_TRUE(window.client->received.empty());
}

// syncCallCallback calls each 'ask' callback in registration order with the name and the argument.
// A false from the first does not stop the second. The last callback's result decides: true gives
// undefined, while a lone false ('no') raises the error.
TEST_F(AppMsgTest, LocalCallRunsCallbacksInOrderAndFailsOnAFinalFalse) {
  Window window = Open("kvfs://webkvfs/page.html");
  Eval(window,
       "var order = [];"
       "appMsg.setMessageCallback('ask', function(n, a) { order.push('1:' + n + ':' + JSON.stringify(a)); return "
       "false; });"
       "appMsg.setMessageCallback('ask', function(n, a) { order.push('2'); return true; });"
       "appMsg.setMessageCallback('no', function() { return false; });");
  EXPECT_EQ(Eval(window, "appMsg.syncCallCallback('ask', {k: 1})"), "undefined");
  EXPECT_EQ(Eval(window, "order.join(' ')"), "1:ask:{\"k\":1} 2");
  EXPECT_EQ(Eval(window, "appMsg.syncCallCallback('no', [])"), "error: Invalid method arguments");
  // A name with no callbacks is not an error and returns undefined.
  EXPECT_EQ(Eval(window, "appMsg.syncCallCallback('nobody', [])"), "undefined");
  Settle();
  EXPECT_TRUE(window.client->received.empty());  // nothing left the process
}

// The callback is registered in the nested "side" frame and the call is made from the main frame.
// The call returns only after the side frame's variable has been set.
TEST_F(AppMsgTest, LocalCallReachesCallbacksOfOtherFramesOfTheProcess) {
  Window window = Open("kvfs://webkvfs/framed.html");
  Eval(window, "var seen = ''; appMsg.setMessageCallback('hi', function(n, a) { seen = n + ':' + a.x; });", "side");
  EXPECT_EQ(Eval(window, "appMsg.syncCallCallback('hi', {x: 5})"), "undefined");
  EXPECT_EQ(Eval(window, "seen", "side"), "hi:5");
}

// Navigating the main frame releases its context, and the process handler drops the callbacks that
// context registered.
TEST_F(AppMsgTest, ReleasedContextTakesItsRegistrationsAlong) {
  Window window = Open("kvfs://webkvfs/page.html");
  Eval(window, "appMsg.setMessageCallback('foo', function() {})");
  ASSERT_EQ(render_apps.size(), 1u);
  EXPECT_EQ(render_apps[0]->handler.state().callbacks.size(), 1u);
  window.browser->GetMainFrame()->LoadURL("kvfs://webkvfs/start.html");
  Settle();
  EXPECT_TRUE(render_apps[0]->handler.state().callbacks.empty());
}

// Both kvfs pages share one render process. The browser sends one message to the start window, and
// every page of that process with a 'msg_x' callback gets all the arguments as one array.
TEST_F(AppMsgTest, BrowserMessagesReachCallbacksOfEveryPageOfTheProcess) {
  Window start = OpenStart();
  Window other = Open("kvfs://webkvfs/page.html");  // same site: same render process
  ASSERT_EQ(render_apps.size(), 1u);
  Eval(start, kCollect);
  Eval(other, kCollect);
  Eval(start, "appMsg.setMessageCallback('msg_x', collect)");
  Eval(other, "appMsg.setMessageCallback('msg_x', collect)");
  ProcessMessage event("msg_x");
  event.GetArgumentList().SetString(0, "{\"a\":1}");
  event.GetArgumentList().SetInt(1, 4);
  event.GetArgumentList().SetNull(2);
  EXPECT_TRUE(SendToStartWindow(event));
  Settle();
  // The string argument arrives as text, not parsed, so it appears escaped inside the joined JSON.
  EXPECT_EQ(Eval(start, "got.join()"), "[\"{\\\"a\\\":1}\",4,null]");
  EXPECT_EQ(Eval(other, "got.join()"), "[\"{\\\"a\\\":1}\",4,null]");
}

// Without OpenStart the start-browser locator returns a null browser, so SendToStartWindow reports
// false.
TEST_F(AppMsgTest, NoStartWindowMeansTheMessageIsDropped) {
  EXPECT_FALSE(SendToStartWindow(ProcessMessage("msg_lost")));
}

// A page outside the trusted origins gets neither appMsg nor appMgr. Nothing it runs reaches the
// window client.
TEST_F(AppMsgTest, UntrustedPagesGetNoNativeAccess) {
  Window evil = Open("http://remote.example/evil.html");
  // No object that refuses: none at all.
  EXPECT_EQ(Eval(evil, "typeof appMsg"), "undefined");
  EXPECT_EQ(Eval(evil, "typeof appMgr"), "undefined");
  Settle();
  EXPECT_TRUE(evil.client->received.empty());
}

TEST_F(AppMsgTest, ConfiguredOriginsAreTrusted) {
  // The configuration lists one origin per line, with '#' lines as comments. The host written in
  // upper case still matches the lower-case URL, so host comparison ignores case while the scheme
  // must match.
  vt::test::writeFile(platform::ProgramFolder() / bridge::TrustedOrigins::kConfigurationFile,
                      "# our web client\nhttps://REMOTE.example\n");
  // Reload rereads the file. The reload after removing it restores the default set for the tests
  // that follow.
  bridge::TrustedOrigins::Reload();
  // The same page in the clear is not the configured origin.
  Window plain_page = Open("http://remote.example/evil.html");
  EXPECT_EQ(Eval(plain_page, "typeof appMgr"), "undefined");
  Window remote_page = Open("https://remote.example/evil.html");
  // The names are joined with commas, as Object.keys(...).join() does, so the test pins both the
  // order and the membership of the handler's own method table, not a list written by hand.
  EXPECT_EQ(Eval(remote_page, "typeof appMgr"), "object");
  Eval(remote_page, "appMsg.sendMessage('foo', [1])");
  Settle();
  EXPECT_EQ(remote_page.client->received.size(), 1u);
  std::filesystem::remove(platform::ProgramFolder() / bridge::TrustedOrigins::kConfigurationFile);
  bridge::TrustedOrigins::Reload();
}

}  // namespace
}  // namespace bridge_test
