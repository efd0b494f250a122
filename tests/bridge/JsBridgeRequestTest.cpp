// Bridge requests ("korvane:" navigations) to the start window's envelope,
// and the start page's reply run in the requesting frame.
#include <json/reader.h>

#include "BridgeSimFixture.h"
#include "bridge/browser/CJSMessageMgr.h"
#include "bridge/browser/JsBridgeEnvelope.h"
#include "platform/os/Paths.h"
#include "support/TestEnvironment.h"

namespace bridge_test {
namespace {

using bridge::JsBridgeEnvelope;

// Build splits a "korvane:" address into name, callback id and data. The cases check that data is
// percent-decoded with + read as a space, that "undefined" gives empty data, and that a missing
// callback part gives an empty name and 0. An id over 32 bits gives 0 but keeps the name and data.
// Malformed escapes like %zz and a trailing %4 stay literal, and decoded bytes stay raw UTF-8.
TEST(JsBridgeEnvelope, AddressesParseByTheirFixedRules) {
  struct Case {
    const char* address;
    const char* name;
    int callback_id;
    const char* data;
  } cases[] = {
      {"korvane:getUser:12:a%20b%2Bc+d", "getUser", 12, "a b+c d"},
      {"korvane:getUser:12:undefined", "getUser", 12, ""},
      {"korvane:op2:7:x", "op2", 2, "7:x"},  // the first digits are the name's
      {"korvane:noCallback", "", 0, ""},
      {"korvane:big:99999999999:d", "big", 0, "d"},  // does not fit 32 bits
      {"korvane:pct:1:100%25%zz%4", "pct", 1, "100%%zz%4"},
      {"korvane:utf:3:%E4%BD%A0", "utf", 3, "\xE4\xBD\xA0"},
  };
  for (const Case& c : cases) {
    Json::Value envelope = JsBridgeEnvelope::Build(c.address);
    EXPECT_EQ(envelope["name"].asString(), c.name) << c.address;
    EXPECT_EQ(envelope["callbackId"].asInt(), c.callback_id) << c.address;
    EXPECT_EQ(envelope["data"].asString(), c.data) << c.address;
  }
  // BuildText gives the styled JSON writer's form: keys sorted, three-space indent and a closing
  // newline.
  EXPECT_EQ(JsBridgeEnvelope::BuildText("korvane:a:1:b"),
            "{\n   \"callbackId\" : 1,\n   \"data\" : \"b\",\n   \"name\" : \"a\"\n}\n");
}

TEST(JsBridgeEnvelope, LongDigitRunsWithoutAColonStillGiveTheFields) {
  // A run of a million digits that no ':' follows, before the real
  // callback: one pass, and the fields as the expressions define them.
  const std::string address = "korvane:a:" + std::string(1 << 20, '7') + "b:5:x%20y";
  // The digit run ends in b, not a colon, so it cannot be the callback id; the id instead comes
  // from the too-long value as 0.
  Json::Value envelope = JsBridgeEnvelope::Build(address);
  EXPECT_EQ(envelope["name"].asString(), "a");
  EXPECT_EQ(envelope["callbackId"].asInt(), 0);  // does not fit 32 bits
  EXPECT_EQ(envelope["data"].asString(), "x y");
  // Leading zeros do not make a number too long.
  EXPECT_EQ(JsBridgeEnvelope::Build("korvane:z:" + std::string(40, '0') + "42:d")["callbackId"].asInt(), 42);
}

using JsBridgeTest = BridgeSimTest;

// Records the first argument of each msg_js_bridge message the start window receives.
constexpr const char* kStartListens =
    "var envelopes = []; appMsg.setMessageCallback('msg_js_bridge', function(a) { envelopes.push(a[0]); });";
// Gives the page the handler that the start page's reply calls, recording each reply as id=data.
constexpr const char* kPageListens =
    "var replies = []; var KorvaneJSBridge = { handleMessageFromKV: function(id, d) { replies.push(id + '=' + d); } };";

TEST_F(JsBridgeTest, RequestReachesTheStartWindowAndTheReplyTheRequestingFrame) {
  Window start = OpenStart();
  Window page = Open("kvfs://webkvfs/page.html");
  Eval(start, kStartListens);
  Eval(page, kPageListens);
  // The korvane: navigation must be taken as a request and not followed, which the URL check below
  // confirms.
  Eval(page, "location.href = 'korvane:getUser:12:a%20b%2Bc+d'");
  Settle();
  std::string envelope = Eval(start, "envelopes[0]");
  Json::Value parsed;
  ASSERT_TRUE(Json::Reader().parse(envelope, parsed)) << envelope;
  EXPECT_EQ(parsed["name"].asString(), "getUser");
  EXPECT_EQ(parsed["data"].asString(), "a b+c d");
  EXPECT_EQ(page.browser->GetMainFrame()->GetURL(), "kvfs://webkvfs/page.html");  // not navigated

  // The start page answers; backslashes go, quotes arrive as sent.
  Eval(start, "appMgr.ExecuteJBCallback(12, 'a\\\\b', '')");
  // The data holds a quote, a closing parenthesis and U+2028; it must arrive as text and never
  // run, so hacked stays undefined.
  Eval(start, "appMgr.ExecuteJBCallback(13, \"x');window.hacked=1;('\\u2028\", '')");
  Settle();
  EXPECT_EQ(Eval(page, "replies[0]"), "12=ab");
  EXPECT_EQ(Eval(page, "replies[1] === \"13=x');window.hacked=1;('\\u2028\""), "true");
  EXPECT_EQ(Eval(page, "typeof hacked"), "undefined");
}

// The second window asked last, so reply 1 goes to its main frame even though the first window
// sent id 1. The third argument picks a named frame, and a frame name that does not exist delivers
// nothing.
TEST_F(JsBridgeTest, ReplyGoesToTheLatestRequestWindowAndItsNamedFrame) {
  Window start = OpenStart();
  Window first = Open("kvfs://webkvfs/page.html");
  Window second = Open("kvfs://webkvfs/framed.html");
  for (Window* w : {&first, &second}) Eval(*w, kPageListens);
  Eval(second, kPageListens, "side");
  Eval(first, "location.href = 'korvane:a:1:x'");
  Eval(second, "location.href = 'korvane:b:2:y'");
  Settle();
  Eval(start, "appMgr.ExecuteJBCallback(1, 'for-first', '')");
  Eval(start, "appMgr.ExecuteJBCallback(2, 'side', 'side')");
  // Neither frame of the second window receives reply 3, as the joins below show.
  Eval(start, "appMgr.ExecuteJBCallback(3, 'nowhere', 'missing')");
  Eval(start, "appMgr.ExecuteJBCallback(4, 'two args')");  // wrong count: nothing sent
  Settle();
  EXPECT_EQ(Eval(first, "replies.length"), "0");
  EXPECT_EQ(Eval(second, "replies.join()"), "1=for-first");
  EXPECT_EQ(Eval(second, "replies.join()", "side"), "2=side");
}

// With no request yet there is no target, so even the start window's own handler gets nothing.
TEST_F(JsBridgeTest, ReplyBeforeAnyRequestIsIgnored) {
  Window start = OpenStart();
  Eval(start, kPageListens);
  Eval(start, "appMgr.ExecuteJBCallback(1, 'x', '')");
  Settle();
  EXPECT_EQ(Eval(start, "replies.length"), "0");
}

TEST_F(JsBridgeTest, MailAddressesGoToTheSystemAndUntrustedRequestsNowhere) {
  Window start = OpenStart();
  Eval(start, kStartListens);
  Window page = Open("kvfs://webkvfs/page.html");
  Eval(page, "location.href = 'mailto:someone@example.com'");
  const std::filesystem::path log = platform::ProgramFolder() / "Veltrion.log";
  // The log is cleared after the mail link and before the remote page opens, so only that page's
  // drops are counted.
  std::filesystem::remove(log);
  Window evil = Open("http://remote.example/evil.html?token=secret");
  // Three requests from one page must give a single log line, checked below by searching again
  // past the first match.
  for (int i = 0; i < 3; ++i) Eval(evil, "location.href = 'korvane:steal:" + std::to_string(i) + ":x'");
  Settle();
  EXPECT_EQ(engine->os_opened_urls(), std::vector<std::string>{"mailto:someone@example.com"});
  EXPECT_EQ(Eval(start, "envelopes.length"), "0");
  // Logged once for the page, by its origin only.
  const std::string logged = vt::test::readFile(log);
  const std::string line = "bridge request of a page holding a frame of http://remote.example dropped";
  const std::size_t first = logged.find(line);
  EXPECT_NE(first, std::string::npos) << logged;
  EXPECT_EQ(logged.find(line, first + 1), std::string::npos) << logged;
  EXPECT_EQ(logged.find("secret"), std::string::npos) << logged;
}

TEST_F(JsBridgeTest, EventsOfTheMessageManagerCarryTheirStrings) {
  Window start = OpenStart();
  Eval(start, "var ev = []; appMsg.setMessageCallback('msg_upload_progress', function(a) { ev.push(a.join('|')); });");
  // The strings, including non-ASCII text, reach the start window's callback as one array in the
  // order sent.
  EXPECT_TRUE(CJSMessageMgr::Instance().SendEventToStartWindow("msg_upload_progress", {"id1", "50", "上传"}));
  Settle();
  EXPECT_EQ(Eval(start, "ev.join()"), "id1|50|上传");
}

}  // namespace
}  // namespace bridge_test
