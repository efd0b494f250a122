// The update round on the real desktop: the page asks for a check, the
// about window finds a newer version on a loopback HTTPS update server, a
// person presses its update button, the update window shows the offer, the
// download's progress and the install button, and pressing it hands the
// package to the real updater: the client closes at once, the updater
// installs the package and starts the client again.
#include <algorithm>
#include <filesystem>
#include <optional>

#include "app/NativeButtonRow.h"
#include "app/TrayAboutStep.h"
#include "app/UpdateE2eFixture.h"
#include "app/X11Windows.h"
#include "support/WaitUntil.h"

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using update_test::HttpsFileServer;

constexpr const char* kAboutTitle = "关于";
constexpr const char* kUpdateTitle = "更新";
constexpr const char* kDescription = "Version two: faster pages";

class UpdateE2eTest : public UpdateE2eFixture {
 protected:
  void SetUp() override {
    UpdateE2eFixture::SetUp();
    www_ = fs::path(std::getenv("XDG_DATA_HOME")) / "update-www";
    update_test::WriteFile(program_ / "version.txt", "1");
    // A package big enough for the progress to be reported.
    const fs::path source = www_.parent_path() / "update-src";
    update_test::WriteFile(source / "version.txt", "2");
    update_test::WriteFile(source / "lib" / "data.bin", std::string(3 * 1024 * 1024, 'v'));
    MakeSignedPackage(source, www_ / "pkg" / "app-2.vtpkg", "application", "20161114");
    update_test::WriteFile(www_ / "verinfo.json",
                           std::string(R"({"versionCode":"20161114","UpdatePacketPath":"pkg/app-2.vtpkg","desc":")") +
                               kDescription + "\"}");
    server_ = std::make_unique<HttpsFileServer>(www_);
    ASSERT_TRUE(server_->ok());
    WriteUpdateConfig(server_->BaseUrl());
  }

  std::optional<X11Window> AwaitWindow(const std::string& title) {
    std::optional<X11Window> window;
    WaitUntil([&] { return (window = FindViewableWindow(0, title)).has_value(); }, kPageTimeoutMs);
    return window;
  }
  // The main page's button `id`, clicked by hand.
  void ClickPageButton(const std::string& id) {
    std::optional<X11Window> main;
    ASSERT_TRUE(
        WaitUntil([&] { return (main = FindViewableWindow(first_->pid(), "Veltrion")).has_value(); }, kPageTimeoutMs));
    const Json::Value box = Eval("main", "(function () { var b = document.getElementById('" + id +
                                             "'); b.scrollIntoView(); var r = b.getBoundingClientRect();"
                                             " return [r.left + r.width / 2, r.top + r.height / 2]; })()");
    input().Click(main->x + box[0].asInt(), main->y + box[1].asInt());
  }
  std::optional<int> ButtonRow(const X11Window& window, int from_y) { return NativeButtonRow(input(), window, from_y); }

  void TearDown() override {
    UpdateE2eFixture::TearDown();
    tray_host_.reset();
  }

  fs::path www_;
  std::unique_ptr<HttpsFileServer> server_;
  std::unique_ptr<TrayerHost> tray_host_;
};

// A page's check is quiet; the person's own check is the tray menu's about
// window, which offers, downloads and installs the new version.
TEST_F(UpdateE2eTest, CheckFromTheTrayOffersDownloadsAndInstallsTheNewVersion) {
  tray_host_ = TrayerHost::Start();
  ASSERT_TRUE(tray_host_) << "trayer could not be started (scripts/install-deps installs it)";
  LaunchAndWaitForMainPanel();
  ClickPageButton("updCheck");
  // Quiet: the page's check opens nothing.
  EXPECT_FALSE(WaitUntil([&] { return FindViewableWindow(0, kAboutTitle).has_value(); }, 3000))
      << Screenshot("update-page-check-opened-a-window");
  ASSERT_TRUE(ChooseAboutFromTray(input(), kPageTimeoutMs)) << Screenshot("update-no-tray-menu");
  std::optional<X11Window> about = AwaitWindow(kAboutTitle);
  ASSERT_TRUE(about) << "no about window";
  EXPECT_EQ(about->width, 402);
  EXPECT_EQ(about->height, 298);
  // The update button appears once the check has found version two.
  std::optional<int> button_y;
  // The window is looked up again each time: it is centred after it shows.
  ASSERT_TRUE(WaitUntil(
      [&] {
        about = FindViewableWindow(0, kAboutTitle);
        return about && (button_y = ButtonRow(*about, 150)).has_value();
      },
      kPageTimeoutMs))
      << "no update button";
  Screenshot("update-about-offer");

  input().Click(about->x + about->width / 2, *button_y);
  std::optional<X11Window> update = AwaitWindow(kUpdateTitle);
  ASSERT_TRUE(update) << "no update window";
  EXPECT_EQ(update->width, 432);
  EXPECT_EQ(update->height, 312);
  EXPECT_TRUE(WaitUntil([&] { return !FindViewableWindow(0, kAboutTitle); }, 10000)) << "the about window stayed";
  // The package arrives and is checked.
  std::optional<int> install_y;
  ASSERT_TRUE(WaitUntil(
      [&] {
        update = FindViewableWindow(0, kUpdateTitle);
        return update && (install_y = ButtonRow(*update, 200)).has_value();
      },
      kPageTimeoutMs))
      << "no install button";
  Screenshot("update-downloaded");
  // The description sits in a framed box: on the white window its left
  // edge is a line of its own (the window's margin is 20 pixels).
  int longest_edge = 0;
  for (int x = 16; x <= 24; ++x) {
    int marked = 0;
    for (const Rgb& pixel : input().PixelsIn(update->x + x, update->y + 60, 1, 100))
      marked += pixel.Brightness() < 3 * 235;
    longest_edge = std::max(longest_edge, marked);
  }
  EXPECT_GE(longest_edge, 95) << "the description box has no edge";

  input().Click(update->x + update->width / 2, *install_y);
  // The client closes by itself so that the updater goes on at once.
  const std::optional<platform::ExitStatus> exit = WaitForExit(20000);
  ASSERT_TRUE(exit) << "the client did not close after the hand-over";
  EXPECT_TRUE(WaitUntil([&] { return update_test::ReadFile(program_ / "version.txt") == "2"; }, kPageTimeoutMs))
      << "the package was not installed";
  // The updater starts the client again; it then quits as a person would.
  probe_.Clear();
  ASSERT_FALSE(WaitForRecord("main", "ready").isNull()) << "the client was not started again";
  Eval("main", "appMsg.sendMessage('COMMAND', [JSON.stringify([{code: 200, param: {}}])]), 0");
}

}  // namespace
}  // namespace vt::test
