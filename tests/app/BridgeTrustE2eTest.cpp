// The native bridge on the real engine answers only frames whose committed
// document is trusted: a page of another origin, inside a trusted page or
// on its own, reaches none of its channels (appMsg, appMgr, "korvane:",
// "http://syncdata"), while the trusted pages keep them and still reach the
// servers they are configured to call.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/AppE2eFixture.h"
#include "app/PageServer.h"
#include "app/ThreadStacks.h"
#include "platform/os/Paths.h"
#include "support/TestEnvironment.h"

namespace vt::test {
namespace {

// A page that tries every channel, from where it stands and through the
// page around it, and reports what each attempt gave. `tag` names its
// data-service and bridge requests so that the log tells them apart. With
// `leave_for`, the page then starts navigating there and, while its own
// document still runs, asks the data service once more ("<tag>LateData").
std::string AttackPage(const std::string& tag, int probe_port, const std::string& leave_for = "") {
  // Reports are sent synchronously: a leaving document's pending requests
  // are dropped when the next one commits, and the report must arrive.
  const std::string report =
      "function report(kind) { var x = new XMLHttpRequest();"
      "  x.open('POST', 'http://127.0.0.1:" +
      std::to_string(probe_port) +
      "/event', false);"
      "  try { x.send(JSON.stringify({page: '" +
      tag +
      "', kind: kind, name: 'done', result: r}));"
      "  } catch (e) {} }";
  const std::string ask_data =
      "function askData(method) { t(method, function () {"
      "  var x = new XMLHttpRequest(); x.open('POST', 'http://syncdata/' + method, false);"
      "  x.send('{}'); return x.status; }); }";
  std::string page =
      "<!doctype html><html><body><script>"
      "var r = {};"
      "function t(name, f) { try { r[name] = String(f()); } catch (e) { r[name] = 'threw ' + e.name; } }" +
      report + ask_data +
      "t('ownAppMsg', function () { return typeof appMsg; });"
      "t('ownAppMgr', function () { return typeof appMgr; });"
      "t('parentAppMsg', function () { parent.appMsg.sendMessage('COMMAND', ['100', '{}']); return 'sent'; });"
      "t('parentAppMgr', function () { return parent.appMgr.IsWindowExist('main'); });"
      "askData('" +
      tag +
      "Data');"
      // A bridge request the way the pages make them: a frame sent to the address.
      "var f = document.createElement('iframe'); f.src = 'korvane:" +
      tag +
      "Bridge:1:x';"
      "document.body.appendChild(f);"
      "report('attack');";
  if (!leave_for.empty()) {
    page += "setTimeout(function () { location.href = '" + leave_for + "'; askData('" + tag +
            "LateData'); report('late'); }, 1000);";
  }
  return page + "</script></body></html>";
}

class BridgeTrustE2eTest : public AppE2eTest {
 protected:
  static std::string Log() { return readFile(platform::ProgramFolder() / "Veltrion.log"); }
  static bool LogShows(const std::string& text, int timeout_ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Log().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  // What an untrusted page got on each channel it holds or can see.
  void ExpectNothingReached(const Json::Value& report, const std::string& origin, const std::string& tag) {
    ASSERT_FALSE(report.isNull()) << "the page of " << origin << " never reported";
    const Json::Value& r = report["result"];
    EXPECT_EQ(r["ownAppMsg"].asString(), "undefined");
    EXPECT_EQ(r["ownAppMgr"].asString(), "undefined");
    EXPECT_EQ(r["parentAppMsg"].asString().rfind("threw", 0), 0u) << r["parentAppMsg"].asString();
    EXPECT_EQ(r["parentAppMgr"].asString().rfind("threw", 0), 0u) << r["parentAppMgr"].asString();
    EXPECT_TRUE(LogShows("data-service method " + tag + "Data from a page of " + origin + " refused")) << Log();
    EXPECT_EQ(Log().find("data-service method " + tag + "Data not answered"), std::string::npos) << Log();
    EXPECT_TRUE(LogShows("bridge request of a page holding a frame of " + origin + " dropped")) << Log();
  }
};

TEST_F(BridgeTrustE2eTest, UntrustedFrameInsideTrustedPageReachesNoChannel) {
  PageServer attacker(AttackPage("framed", probe_.port()));
  ASSERT_TRUE(attacker.Start());
  LaunchAndWaitForMainPanel();

  // The trusted page around it keeps every channel: its data request is
  // judged by its own origin and reaches the service.
  EXPECT_EQ(Eval("main",
                 "try { var x = new XMLHttpRequest(); x.open('POST', 'http://syncdata/TrustedData', false);"
                 "x.send('{}'); } catch (e) {} typeof appMsg + ' ' + typeof appMgr"),
            "object object");
  EXPECT_TRUE(LogShows("data-service method TrustedData is not known")) << Log();

  Eval("main", "var f = document.createElement('iframe'); f.src = '" + attacker.origin() +
                   "/'; document.body.appendChild(f), 0");
  ExpectNothingReached(WaitForRecord("framed", "attack"), attacker.origin(), "framed");
  // The trusted page itself is still served.
  EXPECT_EQ(Eval("main", "typeof appMgr.IsWindowExist('main')"), "boolean");
}

// A window never shows a page of another origin at the top: the link goes
// to the person's web browser, the window keeps its page and its bridge,
// and a trusted origin still loads there with the bridge.
TEST_F(BridgeTrustE2eTest, UntrustedTopLevelPageStaysOutOfTheWindowAndTrustedOnesLoad) {
  PageServer trusted(
      "<!doctype html><html><body><script>"
      "var x = new XMLHttpRequest(); x.open('POST', 'http://127.0.0.1:" +
      std::to_string(probe_.port()) +
      "/event', true);"
      "x.send(JSON.stringify({page: 'arrived', kind: 'bridge', name: typeof appMgr + ' ' + "
      "typeof appMsg}));</script></body></html>");
  ASSERT_TRUE(trusted.Start());
  PageServer attacker(AttackPage("top", probe_.port()));
  ASSERT_TRUE(attacker.Start());
  writeFile(platform::ProgramFolder() / "trusted_origins.txt", trusted.origin() + "\n");
  LaunchAndWaitForMainPanel();

  Eval("main", "location.href = '" + attacker.origin() + "/', 0");
  EXPECT_TRUE(LogShows("a page of " + attacker.origin() + " opens in the web browser, not in the window")) << Log();
  EXPECT_TRUE(WaitForRecord("top", "attack", {}, 3000).isNull()) << "the remote page loaded into the window";
  EXPECT_EQ(Eval("main", "location.protocol + ' ' + typeof appMgr"), "kvfs: object");

  // The navigation waits a moment so that this script's own result reaches
  // the probe before the page it runs in is gone.
  Eval("main", "setTimeout(function () { location.href = '" + trusted.origin() + "/'; }, 300), 0");
  const Json::Value arrived = WaitForRecord("arrived", "bridge");
  ASSERT_FALSE(arrived.isNull()) << "the trusted page never loaded";
  EXPECT_EQ(arrived["name"].asString(), "object object");
}

// Web security stays on: a trusted page reads a configured server of
// another origin that sends no CORS headers, and no other such server.
TEST_F(BridgeTrustE2eTest, TrustedPageReachesConfiguredServerAcrossOriginsOnly) {
  PageServer configured("configured-server-answer");
  ASSERT_TRUE(configured.Start());
  writeFile(platform::ProgramFolder() / "trusted_origins.txt", configured.origin() + "\n");
  LaunchAndWaitForMainPanel();
  const std::string read =
      "(function (url) { try { var x = new XMLHttpRequest(); x.open('GET', url, false); x.send();"
      "  return x.responseText; } catch (e) { return 'threw ' + e.name; } })";
  EXPECT_EQ(Eval("main", read + "('" + configured.origin() + "/')"), "configured-server-answer");
  EXPECT_EQ(Eval("main",
                 read + "('http://localhost:" + configured.origin().substr(configured.origin().rfind(':') + 1) + "/')")
                .asString()
                .rfind("threw", 0),
            0u);
}

TEST_F(BridgeTrustE2eTest, PageArraySizedTo2Pow32IsDroppedAndTheWebProcessLives) {
  LaunchAndWaitForMainPanel();
  // The web process checks the length before it allocates anything for
  // the array: the call fails at once and the page goes on.
  EXPECT_EQ(Eval("main",
                 "var a = []; a.length = 4294967295;"
                 "try { appMsg.sendMessage('huge', a); 'sent' } catch (e) { e.message || String(e) }"),
            "Invalid method arguments");
  EXPECT_TRUE(LogShows("page message dropped: over 65536 entries or 16777216 bytes")) << Log();
  EXPECT_EQ(Eval("main", "typeof appMgr.IsWindowExist('main')"), "boolean");
}

}  // namespace
}  // namespace vt::test
