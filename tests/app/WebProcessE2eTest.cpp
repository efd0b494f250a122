// The client started from its own folder, as a person starts it: no
// environment tells it where it lives. Its web processes run WebKit's
// executable from WebKit's folder, so what they need of ours (the program
// folder, the log, the trusted origins) must come from the browser process.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/AppE2eFixture.h"
#include "app/PageServer.h"
#include "app/ThreadStacks.h"
#include "platform/os/Paths.h"
#include "support/TestEnvironment.h"

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// A remote page that tells the probe whether the bridge reached it.
std::string BridgeReportPage(const std::string& name, int probe_port) {
  return "<!doctype html><html><body><script>"
         "var x = new XMLHttpRequest();"
         "x.open('POST', 'http://127.0.0.1:" +
         std::to_string(probe_port) +
         "/event', true);"
         "x.send(JSON.stringify({page: '" +
         name +
         "', kind: 'bridge', name: typeof appMgr, url: location.href}));"
         "</script></body></html>";
}

// The fixture already starts the client from its own folder, away from
// the working folder and without the variables that could point it
// elsewhere.
class WebProcessE2eTest : public AppE2eTest {
 protected:
  static std::string Log() { return readFile(platform::ProgramFolder() / "Veltrion.log"); }
};

TEST_F(WebProcessE2eTest, WebProcessesShareTheProgramFolderLogTrustAndLocaleOfTheClient) {
  PageServer trusted(BridgeReportPage("trusted", probe_.port()));
  PageServer untrusted(BridgeReportPage("untrusted", probe_.port()));
  ASSERT_TRUE(trusted.Start());
  ASSERT_TRUE(untrusted.Start());
  writeFile(platform::ProgramFolder() / "trusted_origins.txt", "# test pages\n" + trusted.origin() + "\n");

  first_ = Launch();
  ASSERT_TRUE(first_);
  ASSERT_FALSE(WaitForRecord("start", "ready").isNull()) << "the start page never loaded";
  ASSERT_FALSE(WaitForRecord("main", "ready").isNull()) << "the main panel never loaded";

  // The engine's locale reaches the pages.
  EXPECT_EQ(Eval("main", "navigator.language"), "zh-CN");

  // Both pages load inside the main panel's web process: the listed origin
  // gets appMgr there, the other does not.
  Eval("main", "['" + trusted.origin() + "/', '" + untrusted.origin() +
                   "/'].forEach(function (src) {"
                   "  var f = document.createElement('iframe'); f.src = src; document.body.appendChild(f); }), 0");
  const Json::Value listed = WaitForRecord("trusted", "bridge");
  const Json::Value unlisted = WaitForRecord("untrusted", "bridge");
  ASSERT_FALSE(listed.isNull()) << "the page of the trusted origin never reported";
  ASSERT_FALSE(unlisted.isNull()) << "the page of the other origin never reported";
  EXPECT_EQ(listed["name"].asString(), "object");
  EXPECT_EQ(unlisted["name"].asString(), "undefined");

  // The web processes' own lines land in the client's log, in its folder.
  const std::string program_folder = platform::ProgramFolder().string();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Log().find("the bridge withheld from a page of " + untrusted.origin()) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string log = Log();
  EXPECT_NE(log.find("the bridge withheld from a page of " + untrusted.origin()), std::string::npos) << log;
  EXPECT_NE(log.find("started, program folder " + program_folder), std::string::npos) << log;
  EXPECT_EQ(log.find("the bridge withheld from a page of " + trusted.origin()), std::string::npos) << log;
}

// The start page's quit command is acted on while the data service is busy
// answering the same page: the answers are finished on the GTK thread and
// never race the messages the page sends on the same connection.
TEST_F(WebProcessE2eTest, QuitFromTheStartPageEndsTheClientWhileDataRequestsRun) {
  first_ = Launch();
  ASSERT_TRUE(first_);
  ASSERT_FALSE(WaitForRecord("start", "ready").isNull()) << "the start page never loaded";
  ASSERT_FALSE(WaitForRecord("main", "ready").isNull()) << "the main panel never loaded";
  Eval("start",
       "(function burst(n) {"
       "  for (var i = 0; i < 50; ++i) {"
       "    var x = new XMLHttpRequest(); x.open('GET', 'http://syncdata/NoSuchMethod' + n + '_' + i, true); x.send();"
       "  }"
       "  if (n < 20) setTimeout(function () { burst(n + 1); }, 10);"
       "})(0), setTimeout(function () { demo.command(200, {}); }, 50), 0");
  const std::optional<platform::ExitStatus> status = WaitForExit(30000);
  ASSERT_TRUE(status.has_value()) << "the client did not end after the quit command; stacks:\n"
                                  << ThreadStacks::Capture(first_->pid());
  EXPECT_FALSE(status->signaled);
  EXPECT_EQ(status->code, 0);
  EXPECT_NE(Log().find("quit under way"), std::string::npos) << Log();
}

// A start that stalls shows every thread's stack of the client and its
// engine processes. Run on demand, many starts in a row:
//   VELTRION_START_LOOP=40 test_app_e2e --gtest_filter='*StartsAgainAndAgain*'
TEST_F(WebProcessE2eTest, StartsAgainAndAgainUpToTheMainPanel) {
  const char* loop = std::getenv("VELTRION_START_LOOP");
  const int starts = loop ? std::atoi(loop) : 0;
  if (starts <= 0) GTEST_SKIP() << "set VELTRION_START_LOOP to the number of starts";
  constexpr int kStallMs = 20000;
  int stalls = 0;
  for (int start = 1; start <= starts; ++start) {
    probe_.Clear();
    first_ = Launch();
    ASSERT_TRUE(first_);
    const bool loaded = !WaitForRecord("start", "ready", {}, kStallMs).isNull() &&
                        !WaitForRecord("main", "ready", {}, kStallMs).isNull();
    if (!loaded) {
      ++stalls;
      ADD_FAILURE() << "start " << start << " stalled; stacks:\n"
                    << ThreadStacks::Capture(first_->pid()) << "\nlog:\n"
                    << Log();
    }
    first_->Kill(SIGTERM);
    if (!first_->WaitFor(15000)) {
      ADD_FAILURE() << "start " << start << " did not end on SIGTERM; stacks:\n"
                    << ThreadStacks::Capture(first_->pid());
      first_->Kill(SIGKILL);
      first_->Wait();
    }
    first_.reset();
    std::error_code ec;
    fs::remove(platform::ProgramFolder() / "Veltrion.log", ec);
  }
  std::printf("%d of %d starts stalled\n", stalls, starts);
}

}  // namespace
}  // namespace vt::test
