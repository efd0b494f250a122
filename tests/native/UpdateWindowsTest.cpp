// The update and about windows on the sim desktop, driven by a real update
// engine over real files: progress pacing, the install button, failures,
// the ignore on closing, check results, the about window's update button,
// a ready package offered through the tray (or by the about window when
// there is no tray), and about windows that open while a check runs on a
// slow loopback update server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "native/CAboutWnd.h"
#include "native/CSkinManager.h"
#include "native/CTrayIcon.h"
#include "native/CUpdateWnd.h"
#include "native/ToolkitFixture.h"
#include "support/TransferTestServer.h"

using namespace native;
using vt::test::ToolkitFixture;

namespace {

// Creates any missing parent folders first; binary mode writes the text byte for byte, with no
// newline translation.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Each test gets its own temporary tree, a skin manager and an update engine whose notices reach
// the update windows.
struct UpdateWindowsTest : ToolkitFixture {
  std::filesystem::path root;
  std::unique_ptr<AutoUpdateEx> engine;
  CSkinManager skins;

  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array; root then
    // names the created folder.
    char pattern[] = "/tmp/vt-updwnd-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    // Installed before any window exists, because update windows register with the skin manager
    // while they are open.
    CSkinManager::Install(&skins);
    // The engine runs on the sim clock, so sim.advance moves its timers. Its three paths all lie
    // under the temporary root.
    engine = std::make_unique<AutoUpdateEx>(sim.clock(),
                                            UpdatePaths{root / "app" / "veltrion", root / "app", root / "data"});
    // Every engine notice goes through the static router, which reaches whichever update or about
    // window is open.
    engine->SetNoticeSink([](const UpdateNotice& notice) { CUpdateWnd::RouteNotice(notice); });
  }
  void TearDown() override {
    // Teardown undoes things in order: the tray and its host, then the tray's update window, then
    // the engine. Only after that go the skin manager and the files the engine used.
    CTrayIcon::Instance().Destroy();
    CTrayIcon::Instance().SetHost(nullptr);
    CAboutWnd::SetTrayUpdateWindow(nullptr);
    engine.reset();
    CSkinManager::Install(nullptr);
    std::filesystem::remove_all(root);
  }

  // A version description read from an earlier run: version 20990101 on
  // offer, with its text.
  void OfferVersion() {
    // Nothing listens on port 1 of loopback, so any network check made with this configuration
    // fails to connect.
    WriteFile(root / "app" / "cfgfn.txt", R"({"BaseURL":"https://127.0.0.1:1/","VerInfoFn":"verinfo.json"})");
    // The description sits in the data folder as if fetched earlier, and InitUdpDetail(true) reads
    // it from there.
    WriteFile(root / "data" / "Update" / "verinfo.json",
              R"({"versionCode":"20990101","desc":"新版本：更快","UpdatePacketPath":"pkg/app.vtpkg"})");
    ASSERT_TRUE(engine->InitUdpDetail(true));
  }

  const platform::toolkit::NodeState& state(HWND hwnd, const char* name) { return shown(hwnd, name); }
  // Reads the whole file as text; a missing file gives an empty string.
  static std::string update_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // SendMessage is handled before it returns, so the window's state can be read right after. The
  // total goes in WPARAM and the received count in LPARAM.
  void progress(HWND hwnd, int total, int received) {
    platform::SendMessage(hwnd, CUpdateWnd::kProgressMessage, static_cast<WPARAM>(total),
                          static_cast<LPARAM>(received));
  }
  // Posts from engine threads arrive when the test's thread looks.
  template <class Done>
  bool PumpUntil(Done done) {
    // The deadline is ten seconds of wall time, not sim time, because engine threads run in real
    // time.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      // Messages posted by other threads are handled only when the sim runs them here; yield gives
      // those threads a turn.
      sim.runUntilIdle();
      std::this_thread::yield();
    }
    return true;
  }
};

TEST_F(UpdateWindowsTest, ProgressIsPacedToOncePerSecondAndTheLastOneOffersTheInstall) {
  CUpdateWnd window(*engine, 1, false);
  HWND hwnd = window.create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(state(hwnd, "text_progress").text, "0.0MB/0.0MB");
  EXPECT_FALSE(state(hwnd, "btn_install_cn").visible);

  // Three MiB, 3145728 bytes, which the window shows as 3.00MB.
  const int total = 3 * 1048576;
  std::vector<std::string> texts;
  // Ten updates 200 ms apart, at 0, 200, up to 1800 ms of sim time, each adding 100000 bytes.
  for (int step = 1; step <= 10; ++step) {
    progress(hwnd, total, step * 100000);
    texts.push_back(state(hwnd, "text_progress").text);
    sim.advance(200);
  }
  // Shown at 0 ms and 1000 ms only; the steps between leave it alone.
  EXPECT_EQ(texts[0], "97.66KB/3.00MB");
  EXPECT_EQ(texts[4], "97.66KB/3.00MB");
  // Step six, at 1000 ms, carries 600000 bytes: 600000 / 1024 = 585.94 KB. Step one's 100000 bytes
  // gave 97.66 KB.
  EXPECT_EQ(texts[5], "585.94KB/3.00MB");
  EXPECT_EQ(texts[9], "585.94KB/3.00MB");
  // The bar is paced too: 600000 of 3145728 is 19.07 percent, shown as 19, although the last
  // update sent carried 1000000.
  EXPECT_EQ(state(hwnd, "prog_update").value, 19);
  EXPECT_FALSE(state(hwnd, "btn_install_cn").visible);

  progress(hwnd, total, total);  // at once, however soon
  EXPECT_EQ(state(hwnd, "text_progress").text, "3.00MB/3.00MB");
  EXPECT_EQ(state(hwnd, "prog_update").value, 100);
  // Only the cn button shows; the en one stays hidden for a window made with false as its last
  // argument.
  EXPECT_TRUE(state(hwnd, "btn_install_cn").visible);
  EXPECT_FALSE(state(hwnd, "btn_install_en").visible);
}

// Each case ends with received equal to total, yet none may show the install button. The causes
// are a zero-byte download, or a notice that refuses the package first.
TEST_F(UpdateWindowsTest, NothingDownloadedOrRefusedEverOffersTheInstall) {
  struct Case {
    const char* what;
    int total;
    const char* error;  // notice before the final progress
  };
  const Case cases[] = {
      {"empty download", 0, nullptr},
      {"refused package", 50000, AutoUpdateEx::kCheckFailedText},
      {"system-wide installation", 50000, AutoUpdateEx::kSystemInstallText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CUpdateWnd window(*engine, 0, true);
    HWND hwnd = window.create(nullptr);
    ASSERT_NE(hwnd, nullptr);
    if (c.error) {
      UpdateNotice notice;
      notice.command =
          c.error == AutoUpdateEx::kCheckFailedText ? int{UpdateCommand_DonwloadFinished} : kUpdateNoticeRefused;
      notice.text = c.error;
      notice.check_failed = notice.command == UpdateCommand_DonwloadFinished;
      CUpdateWnd::RouteNotice(notice);
      // The routed notice is handled only when the sim runs pending work.
      sim.runUntilIdle();
      EXPECT_TRUE(state(hwnd, "text_error").visible);
      EXPECT_EQ(state(hwnd, "text_error").text, c.error);
    }
    // For the empty case this is 0 of 0.
    progress(hwnd, c.total, c.total);
    EXPECT_FALSE(state(hwnd, "btn_install_en").visible);
  }
}

TEST_F(UpdateWindowsTest, DownloadWithoutALengthOffersTheInstallWhenItEnds) {
  OfferVersion();
  CUpdateWnd window(*engine, 1, false);
  HWND hwnd = window.create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  UpdateNotice finished;
  finished.command = UpdateCommand_DonwloadFinished;
  // A finished notice with value 1 but no length, so the window must look at the package on disk
  // to decide.
  finished.value = 1;
  // No package on disk: nothing to offer.
  CUpdateWnd::RouteNotice(finished);
  sim.runUntilIdle();
  EXPECT_FALSE(state(hwnd, "btn_install_cn").visible);

  // The 2048 bytes on disk become both sides of the progress text, 2.00KB/2.00KB, and fill the
  // bar.
  WriteFile(engine->PackagePath(PackageKind::kApplication), std::string(2048, 'p'));
  CUpdateWnd::RouteNotice(finished);
  sim.runUntilIdle();
  EXPECT_EQ(state(hwnd, "text_progress").text, "2.00KB/2.00KB");
  EXPECT_EQ(state(hwnd, "prog_update").value, 100);
  EXPECT_TRUE(state(hwnd, "btn_install_cn").visible);
}

TEST_F(UpdateWindowsTest, ClosingWithoutInstallingIgnoresOnlyAReadyPackage) {
  OfferVersion();
  // The ignore file in the data folder holds the version code that was passed over.
  const std::filesystem::path ignore_file = root / "data" / AutoUpdate::kIgnoreFileName;
  {
    // Made with 0 as the second argument; closing it by the button writes no ignore file.
    CUpdateWnd window(*engine, 0, false);
    HWND hwnd = window.create(nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(state(hwnd, "text_update_detail").text, "新版本：更快");
    EXPECT_EQ(CUpdateWnd::Current(), hwnd);
    ASSERT_TRUE(port.click(hwnd, "btn_close"));
    sim.runUntilIdle();
    EXPECT_FALSE(platform::IsWindow(hwnd));
    EXPECT_FALSE(std::filesystem::exists(ignore_file));
  }
  {
    // Made with 1 as the second argument; closing it through the system records version 20990101.
    CUpdateWnd window(*engine, 1, false);
    HWND hwnd = window.create(nullptr);
    ASSERT_NE(hwnd, nullptr);
    // While open, this window is the only one registered with the skin manager, and closing it
    // unregisters it.
    EXPECT_EQ(skins.registeredWindows().size(), 1u);
    // requestClose imitates a close from the window frame rather than a click on btn_close.
    sim.backend().requestClose(hwnd);
    sim.runUntilIdle();
    EXPECT_FALSE(platform::IsWindow(hwnd));
    EXPECT_TRUE(skins.registeredWindows().empty());
    std::ifstream in(ignore_file);
    std::string ignored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(ignored, "20990101");
  }
}

TEST_F(UpdateWindowsTest, AboutWindowShowsTheVersionChecksAndShowsEachResult) {
  bool english_results = false;
  // The callback reads english_results by reference, so each case below can switch the language of
  // the next result.
  CAboutWnd about(*engine, true, [&] { return english_results; });
  HWND hwnd = about.create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(state(hwnd, "text_version").text, "Veltrion桌面端 6.0.3(20161113)");
  EXPECT_EQ(CAboutWnd::Current(), hwnd);
  // Without a configuration the engine's own check cannot ask anybody: it
  // says so instead of claiming the program is current.
  ASSERT_TRUE(PumpUntil([&] { return !state(hwnd, "gif_download_busy").visible; }));
  EXPECT_EQ(state(hwnd, "text_update_info").text, "未配置更新服务器，无法检查更新。");
  EXPECT_FALSE(state(hwnd, "img_new_update").visible);

  struct Case {
    int result;
    bool english;
    bool tray;
    const char* text;
    bool button;
  };
  const Case cases[] = {
      {1, false, false, "Veltrion桌面有新的版本！", true},
      {2, true, true, "New version coming!", false},        // the tray opens the update window
      {2, false, false, "Veltrion桌面有新的版本！", true},  // nobody else would offer it
      {0, true, false, "Already be the latest version!", false},
      {kCheckResultFailed, false, false, "检查更新失败，请稍后再试。", false},
      {kCheckResultNotConfigured, true, false, "Updates are not configured.", false},
  };
  for (const Case& c : cases) {
    english_results = c.english;
    // A tray exists only for the second case; it is destroyed at the end of every pass, so later
    // cases have none.
    if (c.tray) {
      ASSERT_TRUE(CTrayIcon::Instance().Create());
    }
    UpdateNotice notice;
    notice.command = kUpdateNoticeCheckResult;
    notice.value = c.result;
    // Results arrive as check-result notices through the same router the engine uses.
    CUpdateWnd::RouteNotice(notice);
    sim.runUntilIdle();
    EXPECT_EQ(state(hwnd, "text_update_info").text, c.text) << c.result;
    EXPECT_EQ(state(hwnd, "btn_update_en").visible, c.button) << c.result;
    // This window was made with true as its second argument, and its cn button stays hidden in
    // every case.
    EXPECT_FALSE(state(hwnd, "btn_update_cn").visible);
    CTrayIcon::Instance().Destroy();
  }
}

TEST_F(UpdateWindowsTest, UpdateWindowCaptionCarriesItsTitle) {
  CUpdateWnd window(*engine, 0, false);
  HWND hwnd = window.create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(state(hwnd, "txt_title").text, "更新");
  EXPECT_TRUE(state(hwnd, "txt_title").visible);
}

TEST_F(UpdateWindowsTest, AboutUpdateButtonOpensTheUpdateWindowUnlessTheTrayHasOne) {
  OfferVersion();
  // Open creates the about window and starts its check; the test closes it later through the
  // update button.
  CAboutWnd* about = CAboutWnd::Open(*engine, false, [] { return false; });
  ASSERT_NE(about, nullptr);
  HWND about_hwnd = about->hwnd();
  // The window's own check (nothing reachable) reports first.
  ASSERT_TRUE(PumpUntil([&] { return !shown(about_hwnd, "gif_download_busy").visible; }));
  // Posting result 1 straight to the window makes it offer the update button, as a found version
  // would.
  platform::PostMessage(about_hwnd, CAboutWnd::kCheckResultMessage, 1, 0);
  sim.runUntilIdle();

  // The tray's update window is only brought forward.
  CUpdateWnd tray_window(*engine, 1, false);
  HWND tray_hwnd = tray_window.create(nullptr);
  ASSERT_NE(tray_hwnd, nullptr);
  // With a tray update window registered, clicking update only shows that window and leaves the
  // about window open.
  CAboutWnd::SetTrayUpdateWindow(tray_hwnd);
  ASSERT_TRUE(port.click(about_hwnd, "btn_update_cn"));
  sim.runUntilIdle();
  EXPECT_TRUE(platform::IsWindow(about_hwnd));
  EXPECT_TRUE(platform::IsWindowVisible(tray_hwnd));

  // Once that is cleared, the click closes the about window and opens a new update window with the
  // offered version's text.
  CAboutWnd::SetTrayUpdateWindow(nullptr);
  ASSERT_TRUE(port.click(about_hwnd, "btn_update_cn"));
  sim.runUntilIdle();
  EXPECT_FALSE(platform::IsWindow(about_hwnd));
  HWND update = CUpdateWnd::Current();
  ASSERT_TRUE(platform::IsWindow(update));
  EXPECT_NE(update, tray_hwnd);
  EXPECT_TRUE(platform::IsWindowVisible(update));
  EXPECT_EQ(shown(update, "text_update_detail").text, "新版本：更快");
  // tray_window is destroyed by its own destructor when the test ends.
  platform::DestroyWindow(update);
}

// The tray's host as the client installs it: a ready package brings up
// the update window.
struct ReadyPackageHost : TrayIconHost {
  // Must be set before the tray posts a ready package, since the override dereferences it.
  AutoUpdateEx* engine = nullptr;
  void ShowUpdateWindow(std::uintptr_t package_size) override {
    // The size arrives as the posted unsigned integer and is converted to the signed 64-bit size
    // that ShowReadyPackage takes.
    CUpdateWnd::ShowReadyPackage(*engine, false, static_cast<std::int64_t>(package_size));
  }
};

TEST_F(UpdateWindowsTest, ReadyPackageReachesTheTrayWhichOffersItInOneUpdateWindow) {
  OfferVersion();
  // No tray window has been created yet, so the post has nowhere to go and returns false.
  EXPECT_FALSE(CTrayIcon::Instance().PostPackageReady(4096)) << "no tray to tell";
  auto host = std::make_shared<ReadyPackageHost>();
  host->engine = engine.get();
  CTrayIcon::Instance().SetHost(host);
  ASSERT_TRUE(CTrayIcon::Instance().Create());

  // A zero-byte package is not posted either.
  EXPECT_FALSE(CTrayIcon::Instance().PostPackageReady(0));
  // From an engine thread, as the periodic pass reports it.
  std::thread([] { EXPECT_TRUE(CTrayIcon::Instance().PostPackageReady(4096)); }).join();
  sim.runUntilIdle();
  HWND update = CUpdateWnd::Current();
  ASSERT_TRUE(update && platform::IsWindow(update)) << "no update window";
  // The window the tray opens becomes the tray update window that the about window defers to.
  EXPECT_EQ(CAboutWnd::TrayUpdateWindow(), update);
  EXPECT_TRUE(platform::IsWindowVisible(update));
  EXPECT_EQ(shown(update, "text_update_detail").text, "新版本：更快");
  // 4096 bytes read as 4.00KB on both sides, and the install button shows at once.
  EXPECT_EQ(shown(update, "text_progress").text, "4.00KB/4.00KB");
  EXPECT_TRUE(shown(update, "btn_install_cn").visible);

  // Told again (a later pass, or a check that found it): the same window
  // comes forward.
  platform::ShowWindow(update, SW_MINIMIZE);
  // A second post while the window is minimised restores it instead of opening another.
  CTrayIcon::Instance().PostPackageReady(4096);
  sim.runUntilIdle();
  EXPECT_EQ(CUpdateWnd::Current(), update);
  EXPECT_FALSE(platform::IsIconic(update));

  // Declined: the version is ignored.
  sim.backend().requestClose(update);
  sim.runUntilIdle();
  EXPECT_FALSE(platform::IsWindow(update));
  EXPECT_EQ(update_text(root / "data" / AutoUpdate::kIgnoreFileName), "20990101");
}

TEST_F(UpdateWindowsTest, WithoutATrayTheAboutWindowOffersTheReadyPackage) {
  OfferVersion();
  // The package is on disk before the about window opens, so the update window needs no download.
  WriteFile(engine->PackagePath(PackageKind::kApplication), std::string(2048, 'p'));
  CAboutWnd* about = CAboutWnd::Open(*engine, true, [] { return true; });
  ASSERT_NE(about, nullptr);
  HWND about_hwnd = about->hwnd();
  ASSERT_TRUE(PumpUntil([&] { return !shown(about_hwnd, "gif_download_busy").visible; }));
  // Result 2 with no tray means only the about window can offer the package, so its button shows.
  platform::PostMessage(about_hwnd, CAboutWnd::kCheckResultMessage, 2, 0);
  sim.runUntilIdle();
  ASSERT_TRUE(shown(about_hwnd, "btn_update_en").visible);

  ASSERT_TRUE(port.click(about_hwnd, "btn_update_en"));
  sim.runUntilIdle();
  EXPECT_FALSE(platform::IsWindow(about_hwnd));
  HWND update = CUpdateWnd::Current();
  ASSERT_TRUE(update && platform::IsWindow(update));
  // Downloaded already: offered at once, nothing fetched.
  EXPECT_EQ(shown(update, "text_progress").text, "2.00KB/2.00KB");
  EXPECT_TRUE(shown(update, "btn_install_en").visible);
  // Opening the window did not put the engine into the downloading state.
  EXPECT_NE(engine->State(), UpdateState_Downloading);
  platform::DestroyWindow(update);
}

// A version description served slowly holds each check open for a while.
struct RunningCheckTest : UpdateWindowsTest {
  // An HTTPS test server; its CA file goes into the configuration so the engine accepts the
  // server's certificate.
  vt::test::TransferTestServer server{vt::test::TransferTestServer::Scheme::kHttps};

  void Serve(const std::string& version_code) {
    ASSERT_TRUE(server.ok());
    vt::test::ServedFileOptions slow;
    // Eight bytes every 150 ms: the roughly sixty-byte description takes about a second to arrive,
    // which keeps the check open.
    slow.slow_chunk_bytes = 8;
    slow.slow_interval_ms = 150;
    server.serveFile("/verinfo.json", R"({"versionCode":")" + version_code + R"(","UpdatePacketPath":"pkg/app.vtpkg"})",
                     slow);
    // Points the engine at the test server with delay_base 60 and delay_beta 1. The periodic case
    // relies on a pass falling due after 60000 ms of sim time.
    WriteFile(root / "app" / "cfgfn.txt", R"({"BaseURL":")" + server.url("/") + R"(","VerInfoFn":"verinfo.json",)" +
                                              R"("CAFile":")" + server.caFile().string() +
                                              R"(","delay_base":"60","delay_beta":"1"})");
  }
  // The server has the request: the check waits for the slow answer now.
  bool AwaitRequests(std::size_t count) {
    // Once the server has the request, the check has started and is waiting on the slow reply.
    return PumpUntil([&] { return server.requests().size() >= count; });
  }
};

TEST_F(RunningCheckTest, AboutWindowOpenedWhileACheckRunsShowsItsResult) {
  struct Case {
    const char* what;
    bool periodic;  // else an earlier about window's check
    const char* version_code;
    const char* text;
    bool button;
  };
  const Case cases[] = {
      {"earlier about window, newer version", false, "20990101", "Veltrion桌面有新的版本！", true},
      // The pass's version-description download is no package download.
      {"periodic pass, nothing newer", true, AutoUpdate::kCurrentAppVersion, "已升级至最新版本！", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Serve(c.version_code);
    // Requests from the previous case are dropped so the count starts from zero.
    server.clearRequests();
    if (c.periodic) {
      // Each clock advance wakes the engine's delay thread, so it checks again whether a pass is
      // due.
      sim.clock().setAdvanceListener([this] { engine->WakeDelayThread(); });
      engine->StartUpdateThread();
      sim.advance(60 * 1000);
    } else {
      CAboutWnd* earlier = CAboutWnd::Open(*engine, false, [] { return false; });
      ASSERT_NE(earlier, nullptr);
      // The earlier window is closed while its check is still in flight, and the check keeps
      // running.
      ASSERT_TRUE(AwaitRequests(1));
      earlier->close();
      sim.runUntilIdle();
    }
    ASSERT_TRUE(AwaitRequests(1));
    // Passes due back to back from now on: the window's check goes first.
    if (c.periodic) sim.advance(60 * 60 * 1000);

    // The new window joins the running check and must show that check's result rather than wait
    // forever.
    CAboutWnd* about = CAboutWnd::Open(*engine, false, [] { return false; });
    ASSERT_NE(about, nullptr);
    HWND hwnd = about->hwnd();
    ASSERT_TRUE(PumpUntil([&] { return !shown(hwnd, "gif_download_busy").visible; })) << "no result";
    EXPECT_EQ(shown(hwnd, "text_update_info").text, c.text);
    EXPECT_EQ(shown(hwnd, "btn_update_cn").visible, c.button);
    about->close();
    sim.runUntilIdle();
  }
  // The engine goes first, then the listener is cleared. The listener captures this and calls the
  // engine, so it must not outlive the fixture.
  engine.reset();
  sim.clock().setAdvanceListener({});
}

}  // namespace

namespace {

// Why the last install did not go ahead is shown once, in the error line;
// the window offers nothing to install, and closing it ignores nothing.
TEST_F(UpdateWindowsTest, InstallFailureIsToldInTheUpdateWindow) {
  OfferVersion();
  const std::string reason = "cannot prepare the new version: cannot write lib";
  // ShowInstallFailure opens the update window with the reason already set and returns its handle.
  HWND hwnd = CUpdateWnd::ShowInstallFailure(*engine, false, reason);
  ASSERT_NE(hwnd, nullptr);
  sim.runUntilIdle();
  EXPECT_TRUE(state(hwnd, "text_error").visible);
  EXPECT_EQ(state(hwnd, "text_error").text, reason);
  EXPECT_FALSE(state(hwnd, "btn_install_cn").visible);
  EXPECT_NE(engine->State(), UpdateState_Downloading);  // nothing was fetched
  ASSERT_TRUE(port.click(hwnd, "btn_close"));
  sim.runUntilIdle();
  // Closing this window records no ignored version, even though a version is on offer.
  EXPECT_FALSE(std::filesystem::exists(root / "data" / AutoUpdate::kIgnoreFileName));
}

}  // namespace
