// The update and about windows on the real desktop, against a loopback
// HTTPS update server (libsoup, which can answer slowly): a package that
// the periodic checks fetched in the background is offered by the tray
// (Debian's trayer as the tray host) in the update window, whose caption
// carries its title, without anybody opening the about window; installing
// from it completes the round. An about window opened while a periodic
// check waits for the server shows that check's outcome.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>

#include <filesystem>
#include <optional>

#include "app/AppE2eFixture.h"
#include "app/DesktopInput.h"
#include "app/NativeButtonRow.h"
#include "app/TrayAboutStep.h"
#include "app/TrayerHost.h"
#include "app/X11Windows.h"
#include "platform/os/Paths.h"
#include "platform/os/Process.h"
#include "support/TransferTestServer.h"
#include "support/WaitUntil.h"
#include "update/PackageArchive.h"
#include "update/PackageSigner.h"
#include "update/PackageVerifier.h"
#include "update/UpdateTestKit.h"

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using update_test::TestKeys;

constexpr const char* kAboutTitle = "关于";
constexpr const char* kUpdateTitle = "更新";
constexpr const char* kDescription = "Version two: faster pages";
constexpr int kCaptionHeight = 40;

class UpdateWindowsE2eTest : public AppE2eTest {
 protected:
  void SetUp() override {
    AppE2eTest::SetUp();
    if (HasFatalFailure()) return;
    program_ = platform::ProgramFolder();
    ASSERT_TRUE(server_.ok());
  }
  void TearDown() override {
    AppE2eTest::TearDown();
    tray_host_.reset();
  }

  // The periodic checks every second; the version description offers
  // `version_code`, sent `slowly` (a few bytes at a time) when asked.
  void ServeVersion(const std::string& version_code, bool slowly) {
    ServedFileOptions options;
    if (slowly) {
      options.slow_chunk_bytes = 12;
      options.slow_interval_ms = 500;
    }
    server_.serveFile("/verinfo.json",
                      R"({"versionCode":")" + version_code + R"(","UpdatePacketPath":"pkg/app-2.vtpkg","desc":")" +
                          kDescription + "\"}",
                      options);
    Json::Value config;
    config["BaseURL"] = server_.url("/");
    config["VerInfoFn"] = "verinfo.json";
    config["UpdatePublicKey"] = TestKeys::Get().public_pem;
    config["CAFile"] = server_.caFile().string();
    config["log"] = "1";
    config["delay_base"] = "1";
    config["delay_beta"] = "1";
    update_test::WriteFile(program_ / "cfgfn.txt", Json::writeString(Json::StreamWriterBuilder(), config));
  }

  // A signed package that turns version.txt from "1" into "2", big enough
  // for its download to report progress.
  void ServePackage() {
    update_test::WriteFile(program_ / "version.txt", "1");
    fs::copy_file(VT_APPLYUPD_PROGRAM, program_ / "applyupd", fs::copy_options::overwrite_existing);
    const fs::path work = fs::path(std::getenv("XDG_DATA_HOME")) / "update-src";
    update_test::WriteFile(work / "tree" / "version.txt", "2");
    update_test::WriteFile(work / "tree" / "lib" / "data.bin", std::string(512 * 1024, 'v'));
    const fs::path package = work / "app-2.vtpkg";
    std::string error;
    ASSERT_TRUE(PackageArchive::Write(work / "tree", package, "application", "20161114", error)) << error;
    const fs::path signature = PackageVerifier::SignaturePathOf(package);
    ASSERT_TRUE(PackageSigner::Sign(TestKeys::Get().private_pem, package, signature));
    server_.serveFile("/pkg/app-2.vtpkg", update_test::ReadFile(package));
    server_.serveFile("/pkg/app-2.vtpkg.sig", update_test::ReadFile(signature));
  }

  void StartTrayHost() {
    tray_host_ = TrayerHost::Start();
    ASSERT_TRUE(tray_host_) << "trayer could not be started (scripts/install-deps installs it)";
  }

  std::optional<X11Window> AwaitWindow(const std::string& title) {
    std::optional<X11Window> window;
    WaitUntil([&] { return (window = FindViewableWindow(0, title)).has_value(); }, kPageTimeoutMs);
    return window;
  }

  std::optional<int> ButtonRow(const X11Window& window, int from_y) { return NativeButtonRow(input(), window, from_y); }

  // Pixels of the band of the window from `top` to `bottom` (window rows)
  // whose colour stands out from the band's first pixel (its background):
  // glyphs, pictures, buttons.
  int MarkedPixels(const X11Window& window, int left, int top, int width, int height) {
    const std::vector<Rgb> pixels = input().PixelsIn(window.x + left, window.y + top, width, height);
    if (pixels.empty()) return 0;
    const Rgb background = pixels.front();
    int marked = 0;
    for (const Rgb& pixel : pixels) marked += pixel.Near(background, 40) ? 0 : 1;
    return marked;
  }

  // Pixels of the result badge's green in a band of the window.
  int BadgePixels(const X11Window& window, int top, int height) {
    constexpr Rgb kBadgeGreen{0x2E, 0xA3, 0x4F};
    int count = 0;
    for (const Rgb& pixel : input().PixelsIn(window.x, window.y + top, window.width, height)) {
      count += pixel.Near(kBadgeGreen, 24) ? 1 : 0;
    }
    return count;
  }

  fs::path program_;
  TransferTestServer server_{TransferTestServer::Scheme::kHttps};
  std::unique_ptr<TrayerHost> tray_host_;
};

TEST_F(UpdateWindowsE2eTest, PackageFetchedInTheBackgroundIsOfferedByTheTrayAndInstalls) {
  StartTrayHost();
  ServePackage();
  ServeVersion("20161114", false);
  LaunchAndWaitForMainPanel();
  // Nobody clicks: the periodic checks fetch the package, then the next
  // one tells the tray, which brings the update window up.
  std::optional<X11Window> update = AwaitWindow(kUpdateTitle);
  ASSERT_TRUE(update) << Screenshot("updwin-no-update-window");
  EXPECT_EQ(update->width, 432);
  EXPECT_EQ(update->height, 312);
  // Painted (a window just mapped is one flat grey for a moment) with the
  // install button, and the caption's title: glyphs at its left, where a
  // blank caption is one colour.
  std::optional<int> install_y;
  ASSERT_TRUE(WaitUntil(
      [&] {
        update = FindViewableWindow(0, kUpdateTitle);
        return update && (install_y = ButtonRow(*update, 200)).has_value() &&
               MarkedPixels(*update, 8, 6, 80, kCaptionHeight - 12) > 40;
      },
      kPageTimeoutMs))
      << "no install button or no title in the caption " << Screenshot("updwin-not-ready");
  // The caption's middle has nothing.
  EXPECT_EQ(MarkedPixels(*update, 150, 6, 120, kCaptionHeight - 12), 0) << Screenshot("updwin-caption-marks");
  Screenshot("update-window-ready");

  input().Click(update->x + update->width / 2, *install_y);
  const std::optional<platform::ExitStatus> exit = WaitForExit(20000);
  ASSERT_TRUE(exit) << "the client did not close after the hand-over";
  EXPECT_TRUE(WaitUntil([&] { return update_test::ReadFile(program_ / "version.txt") == "2"; }, kPageTimeoutMs))
      << "the package was not installed";
  // The updater starts the client again; it then quits as a person would.
  probe_.Clear();
  ASSERT_FALSE(WaitForRecord("main", "ready").isNull()) << "the client was not started again";
  // Its start page loaded: it confirmed its health, and the previous
  // version kept for a rollback is gone.
  const fs::path kept = program_.parent_path() / ("." + program_.filename().string() + ".previous");
  const fs::path journal = program_.parent_path() / ("." + program_.filename().string() + ".journal");
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(kept) && !fs::exists(journal); }, kPageTimeoutMs))
      << "the new version never confirmed its health";
  Eval("main", "appMsg.sendMessage('COMMAND', [JSON.stringify([{code: 200, param: {}}])]), 0");
}

TEST_F(UpdateWindowsE2eTest, AboutWindowOpenedWhileAPeriodicCheckRunsShowsTheOutcome) {
  // Nothing newer, told slowly: every check takes seconds.
  ServeVersion("20161113", true);
  StartTrayHost();
  LaunchAndWaitForMainPanel();
  ASSERT_TRUE(WaitUntil([&] { return !server_.requests().empty(); }, kPageTimeoutMs)) << "no periodic check";
  ASSERT_TRUE(ChooseAboutFromTray(input(), kPageTimeoutMs)) << Screenshot("about-no-tray-menu");
  std::optional<X11Window> about = AwaitWindow(kAboutTitle);
  ASSERT_TRUE(about) << "no about window";
  // The info line below the version: the result's green badge replaces
  // the spinner once the check has answered.
  constexpr int kInfoTop = 172, kInfoHeight = 26;
  ASSERT_TRUE(WaitUntil([&] { return (about = FindViewableWindow(0, kAboutTitle)).has_value(); }, kPageTimeoutMs));
  Screenshot("about-checking");
  EXPECT_EQ(BadgePixels(*about, kInfoTop, kInfoHeight), 0) << "a result before the check answered";
  ASSERT_TRUE(WaitUntil(
      [&] {
        about = FindViewableWindow(0, kAboutTitle);
        return about && BadgePixels(*about, kInfoTop, kInfoHeight) > 40;
      },
      kPageTimeoutMs))
      << Screenshot("about-no-result");
  Screenshot("about-current");
  // Nothing newer: nothing to press.
  EXPECT_FALSE(ButtonRow(*about, 200)) << Screenshot("about-offers-nothing-newer");
}

// An install that did not go ahead is told at the next start: the update
// window opens by itself with the reason in its red error line and nothing
// to install.
TEST_F(UpdateWindowsE2eTest, AFailedInstallIsToldInTheUpdateWindowAtTheNextStart) {
  ServeVersion("20161113", false);
  const fs::path result =
      fs::path(std::getenv("XDG_DATA_HOME")) / "Veltrion" / "update" / "Update" / "install-result.json";
  update_test::WriteFile(result,
                         R"({"ok":false,"package":"app-2.vtpkg","version":"20161114",)"
                         R"("reason":"cannot prepare the new version: no space left on device","reported":false})");
  LaunchAndWaitForMainPanel();
  std::optional<X11Window> update = AwaitWindow(kUpdateTitle);
  ASSERT_TRUE(update) << Screenshot("updwin-no-failure-window");
  // The error line's red text, painted.
  constexpr Rgb kErrorRed{0xFF, 0x00, 0x00};
  int red = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        update = FindViewableWindow(0, kUpdateTitle);
        red = 0;
        if (update) {
          for (const Rgb& pixel : input().PixelsIn(update->x, update->y, update->width, update->height)) {
            red += pixel.Near(kErrorRed, 60) ? 1 : 0;
          }
        }
        return red > 40;
      },
      kPageTimeoutMs))
      << "no error line " << Screenshot("updwin-failure-no-error");
  Screenshot("update-install-failed");
  EXPECT_FALSE(ButtonRow(*update, 200)) << Screenshot("updwin-failure-offers-install");
  Eval("main", "appMsg.sendMessage('COMMAND', [JSON.stringify([{code: 200, param: {}}])]), 0");
}

// With no update server configured the about window says so; its text is
// not the one of a check that failed (a server that does not answer).
TEST_F(UpdateWindowsE2eTest, WithoutAnUpdateServerTheAboutWindowSaysSoNotThatTheCheckFailed) {
  constexpr int kInfoTop = 172, kInfoHeight = 26;
  StartTrayHost();
  // The about window's info line once the check named in the log is over.
  const auto info_line = [&](const char* logged, const char* shot) {
    std::vector<Rgb> band;
    LaunchAndWaitForMainPanel();
    EXPECT_TRUE(ChooseAboutFromTray(input(), kPageTimeoutMs)) << Screenshot("about-no-tray-menu");
    std::optional<X11Window> about = AwaitWindow(kAboutTitle);
    EXPECT_TRUE(about) << "no about window";
    if (!about) return band;
    EXPECT_TRUE(
        WaitUntil([&] { return update_test::ReadFile(program_ / "autoupdate.txt").find(logged) != std::string::npos; },
                  kPageTimeoutMs))
        << "the check did not end: " << logged;
    // Painted and settled: the same pixels twice, half a second apart.
    std::vector<Rgb> previous;
    WaitUntil(
        [&] {
          about = FindViewableWindow(0, kAboutTitle);
          if (!about) return false;
          band = input().PixelsIn(about->x, about->y + kInfoTop, about->width, kInfoHeight);
          const bool settled = !previous.empty() && band.size() == previous.size() &&
                               std::equal(band.begin(), band.end(), previous.begin(),
                                          [](const Rgb& a, const Rgb& b) { return a.Near(b, 0); });
          previous = band;
          return settled;
        },
        kPageTimeoutMs, 500);
    Screenshot(shot);
    Eval("main", "appMsg.sendMessage('COMMAND', [JSON.stringify([{code: 200, param: {}}])]), 0");
    EXPECT_TRUE(WaitForExit(20000)) << "the client did not quit";
    probe_.Clear();
    return band;
  };
  std::filesystem::remove(program_ / "cfgfn.txt");
  const std::vector<Rgb> not_configured =
      info_line("update check not configured: no cfgfn.txt", "about-not-configured");
  // A server that answers nothing: the check fails.
  update_test::WriteFile(program_ / "cfgfn.txt",
                         R"({"BaseURL":"https://127.0.0.1:1/","VerInfoFn":"verinfo.json","log":"1"})");
  const std::vector<Rgb> failed = info_line("下载服务器版本信息文件 失败", "about-check-failed");
  ASSERT_EQ(not_configured.size(), failed.size());
  ASSERT_FALSE(failed.empty());
  int differing = 0;
  for (std::size_t i = 0; i < failed.size(); ++i) differing += failed[i].Near(not_configured[i], 40) ? 0 : 1;
  EXPECT_GT(differing, 100) << "the not-configured text looks like the failure text";
}

}  // namespace
}  // namespace vt::test
