#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bridge/browser/BrowserPageBridge.h"
#include "bridge/PipeBrowser.h"
#include "platform/os/Paths.h"
#include "support/TestEnvironment.h"

namespace {

// The data service answers pages of the archive (and configured origins)
// only; the page is the frame's, or the browser's main frame when the
// engine names no frame. A trusted page gets a handler for a known method.
TEST(DataServiceTrust, OnlyTrustedPagesReachTheDataService) {
  const struct {
    const char* url;
    bool pass_frame;
    const char* logged;
  } cases[] = {
      // The origin only: a page's address can carry tokens.
      {"https://remote.example/page.html?token=secret", true, "from a page of https://remote.example refused"},
      {"http://syncdata/GetUserInfo", true, "from a page of http://syncdata refused"},
      {"", true, "from a page of  refused"},
      {"https://remote.example/other.html", false, "from a page of https://remote.example refused"},
      {"kvfs://webkvfs/main.html", true, nullptr},
      {"kvfs://webkvfs/chat.html", false, nullptr},
  };
  const std::filesystem::path log = platform::ProgramFolder() / "Veltrion.log";
  for (const auto& c : cases) {
    std::filesystem::remove(log);
    auto browser = std::make_shared<bridge_test::PipeBrowser>(-1, c.url);
    bridge::BrowserPageBridge bridge;
    const auto handler =
        bridge.GetDataServiceHandler(browser, c.pass_frame ? browser->GetMainFrame() : nullptr, "GetAutoRun");
    EXPECT_EQ(handler != nullptr, c.logged == nullptr) << c.url;
    const std::string logged = vt::test::readFile(log);
    if (c.logged) {
      EXPECT_NE(logged.find(c.logged), std::string::npos) << c.url << "\n" << logged;
    }
    EXPECT_EQ(logged.find("secret"), std::string::npos) << logged;
  }
}

}  // namespace
