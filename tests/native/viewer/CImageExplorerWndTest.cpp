// The picture viewer on the sim desktop: the real layout and toolkit, the
// real decoder on its worker thread, the real libnetfetch.so against the
// loopback HTTPS transfer test server, and the virtual clock for timers.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "native/ToolkitFixture.h"
#include "native/viewer/CImageExplorerWnd.h"
#include "native/viewer/PictureCacheFolder.h"
#include "native/viewer/PictureDecoder.h"
#include "platform/sim/SimClipboard.h"
#include "siblings/netfetch/NetfetchTestLibrary.h"
#include "support/TestEnvironment.h"
#include "support/TransferTestServer.h"
#include "PictureFixtures.h"

namespace {

using native::CImageExplorerWnd;
using Rgb = vt::test::Colour;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kGreen{0, 255, 0};

// A fixture that gives each test its own loopback HTTPS server, picture store and viewer window. A
// user id is taken from the test's name, and the save dialog is replaced by a recorder that
// answers with save_answer.
struct ViewerTest : vt::test::ToolkitFixture {
  vt::test::TransferTestServer server{vt::test::TransferTestServer::Scheme::kHttps};
  native::PictureStore store;
  // The cache folder is looked up from this id (see CacheFolder). The id is built from the running
  // test's name, so each test reads and writes its own `<id>_original` files.
  std::string user = "user-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
  // This is what the stubbed save dialog hands back. It starts empty, and tests set it before they
  // save.
  std::optional<std::string> save_answer;
  // Each dialog call is stored as "name|extension|filter", so a test can match the offered name by
  // prefix and the extension and filter by substring.
  std::vector<std::string> save_offers;
  std::unique_ptr<CImageExplorerWnd> viewer;

  ViewerTest() {
    vt::test::Netfetch& netfetch = vt::test::Netfetch::Get();
    // The shared download library must accept the server's certificate before any request goes
    // out. Otherwise every HTTPS transfer to the loopback server fails, and the network tests
    // would see only the failure message.
    netfetch.set_ca_file(server.caFile().c_str());
    native::ImageExplorerServices services;
    // The viewer reaches the network only through these two entries. The tests count the server's
    // HEAD and GET requests to check how often each was used.
    services.library = {netfetch.get_http_head, netfetch.add_download_task};
    // The lambda reads `user` on each call rather than copying it, so it stays in step with the
    // fixture's member.
    services.user_id = [this] { return user; };
    services.choose_save_path = [this](HWND, const std::string& name, const std::string& extension,
                                       const std::string& filter) {
      save_offers.push_back(name + "|" + extension + "|" + filter);
      return save_answer;
    };
    services.store = &store;
    services.reduced_side_px = 256;
    viewer = std::make_unique<CImageExplorerWnd>(std::move(services));
    // On failure the window's own error text is printed, so the cause shows up next to the failed
    // check.
    EXPECT_TRUE(viewer->Create()) << viewer->lastError();
  }
  // The window is destroyed while the store and server it points at still exist.
  ~ViewerTest() override { viewer.reset(); }

  HWND hwnd() const { return viewer->hwnd(); }
  std::filesystem::path CacheFolder() const { return native::PictureCacheFolder::PathFor(user); }
  // This builds the chat-style address `/chat/pictures/<id>`. The viewer rewrites it to
  // `/microblog/filesvr/<id>` with query `original` (checked in the first two tests), and caches
  // the result under `<id>_original`.
  std::string Address(const std::string& id) const { return server.url("/chat/pictures/" + id); }

  // Runs the window's thread (and lets the decoder and the download
  // library's threads work) until `done`.
  bool PumpUntil(const std::function<bool()>& done) {
    // The deadline uses the real steady clock, not the sim's virtual clock. The decoder and
    // download threads run in real time, and the virtual clock only moves when a test advances it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      // This drains the window thread's queued work and then tests `done`. The 2 ms sleep hands
      // the processor to the decoder and download threads, whose results arrive as new queued work
      // for the next round.
      sim.runUntilIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  bool Settled() {
    return PumpUntil([this] {
      // A view has settled when decoding is finished, no transfer is left, and either a picture or
      // a message is showing. A failed load ends with a message and no picture, so both outcomes
      // count as settled.
      return !viewer->Decoding() && (viewer->PictureShown() || !viewer->MessageText().empty()) &&
             viewer->TransferCount() == 0;
    });
  }
  // This is the toolkit node for the picture area. Its canvas, canvas_rect and canvas_rotation are
  // what the tests read for content, placement and turning.
  const platform::toolkit::NodeState& Picture() { return shown(hwnd(), "imageexplorer"); }
  std::size_t Requests(const std::string& method) const {
    std::size_t count = 0;
    // The bool comparison adds 1 for each request with a matching method and 0 for the rest.
    for (const auto& r : server.requests()) count += r.method == method;
    return count;
  }
};

TEST_F(ViewerTest, ACachedOriginalIsShownWithoutAnyRequest) {
  vt::test::writeFile(CacheFolder() / "123_original", vt::test::TwoColourPng(200, 100, kRed, kBlue));
  // An empty group and a time of 0 open a single picture with no group to step through.
  viewer->ImgPreview(Address("123"), "", 0);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(viewer->PictureShown());
  EXPECT_TRUE(platform::IsWindowVisible(hwnd()));
  // The picture was read from the cache file written just above, so the server was never asked.
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_EQ(viewer->CurrentUrl(), server.url("/microblog/filesvr/123?original"));
  // A small picture asks for the smallest window and sits in its middle.
  RECT window{};
  platform::GetWindowRect(hwnd(), &window);
  // A 200x100 picture is smaller than the smallest window, so the window takes its minimum 615x415
  // size. The picture is centred, with remainders dropped: (615−200)/2 = 207 and (415−100)/2 =
  // 157. That gives the rect 207,157 to 407,257.
  EXPECT_EQ(window.width(), 615);
  EXPECT_EQ(window.height(), 415);
  EXPECT_EQ(Picture().canvas_rect, (RECT{207, 157, 407, 257}));
  ASSERT_TRUE(Picture().canvas);
  // x = 10 is in the left half of the 200-pixel width, so the pixel is red.
  EXPECT_TRUE(vt::test::Near(vt::test::PixelAt(*Picture().canvas, 10, 50), kRed));
  for (const char* button : {"btn_rotate", "btn_copy_img", "btn_save"}) EXPECT_TRUE(shown(hwnd(), button).enabled);
}

TEST_F(ViewerTest, AnOriginalIsFetchedOnceFromItsOwnServerIntoThePrivateCache) {
  const std::string png = vt::test::TwoColourPng(300, 200, kGreen, kBlue);
  server.serveFile("/microblog/filesvr/456", png);
  viewer->ImgPreview(Address("456"), "", 0);
  // These checks run straight after ImgPreview, before any pumping. The busy indicator and the
  // disabled save button must already be set when the download starts.
  EXPECT_TRUE(shown(hwnd(), "download_state").visible) << "busy while fetching";
  EXPECT_FALSE(shown(hwnd(), "btn_save").enabled);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(viewer->PictureShown());
  EXPECT_FALSE(shown(hwnd(), "download_state").visible);
  // The cache file holds exactly the served bytes.
  EXPECT_EQ(vt::test::readFile(CacheFolder() / "456_original"), png);
  // One HEAD and one GET, and both go to the rewritten address with query `original`, as the loop
  // below checks.
  ASSERT_EQ(Requests("GET"), 1u);
  EXPECT_EQ(Requests("HEAD"), 1u);
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.path, "/microblog/filesvr/456");
    EXPECT_EQ(r.query, "original");
  }
  // Shown again from the cache: no new request.
  viewer->Close();
  server.clearRequests();
  viewer->ImgPreview(Address("456"), "", 0);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(viewer->PictureShown());
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(ViewerTest, AFailedDownloadSaysSoAndTheNextOpeningAsksAgain) {
  // Nothing is served at this path, so the download fails. It must leave a message, drop its
  // transfer entry and write no cache file.
  viewer->ImgPreview(Address("789"), "", 0);  // nothing served: 404
  ASSERT_TRUE(Settled());
  EXPECT_FALSE(viewer->PictureShown());
  EXPECT_EQ(viewer->MessageText(), CImageExplorerWnd::kDownloadFailedText);
  EXPECT_FALSE(shown(hwnd(), "download_state").visible);
  EXPECT_EQ(viewer->TransferCount(), 0u) << "the entry is dropped";
  EXPECT_FALSE(std::filesystem::exists(CacheFolder() / "789_original"));

  server.serveFile("/microblog/filesvr/789", vt::test::TwoColourPng(20, 20, kRed, kRed));
  const std::size_t before = server.requests().size();
  // Because the failed entry was dropped, a second opening starts a new transfer instead of
  // reusing the failed one. It then succeeds now that the file is served.
  viewer->ImgPreview(Address("789"), "", 0);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(viewer->PictureShown());
  EXPECT_GT(server.requests().size(), before);
  // The earlier failure message is cleared once the picture shows.
  EXPECT_EQ(viewer->MessageText(), "");
}

TEST_F(ViewerTest, TwoOpeningsOfARunningDownloadShareIt) {
  vt::test::ServedFileOptions slow;
  slow.slow_chunk_bytes = 256;
  slow.slow_interval_ms = 20;
  // The response is sent in 256-byte pieces every 20 ms, so the 2000x2000 download is still
  // running when the second ImgPreview arrives.
  server.serveFile("/microblog/filesvr/555", vt::test::TwoColourPng(2000, 2000, kBlue, kGreen), slow);
  viewer->ImgPreview(Address("555"), "", 0);
  ASSERT_TRUE(PumpUntil([this] { return Requests("GET") == 1; }));
  // The busy state shows how far the download is.
  EXPECT_TRUE(PumpUntil([this] {
    const std::string text = shown(hwnd(), "download_progress").text;
    // The progress label is only checked for a trailing '%', not for a particular value.
    return !text.empty() && text.back() == '%';
  })) << "no progress in the busy state";
  // Opening the same address during the download joins the running transfer. The count stays 1,
  // and the totals at the end are still one GET and one HEAD.
  viewer->ImgPreview(Address("555"), "", 0);
  EXPECT_EQ(viewer->TransferCount(), 1u);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(viewer->PictureShown());
  EXPECT_EQ(Requests("GET"), 1u);
  EXPECT_EQ(Requests("HEAD"), 1u);
}

TEST_F(ViewerTest, StepsThroughTheGroupInTimeOrderWithTheKeys) {
  // The records are given out of time order (send times 30, 10, 20). The viewer sorts them a1, b2,
  // c3, so opening b2 with group "g" and time 20 lands on index 1.
  store.SaveFromJson(R"({"images":[
      {"msgId":"3","groupId":"g","sendTime":"30","imgUrl":")" +
                     Address("c3") + R"("},
      {"msgId":"1","groupId":"g","sendTime":"10","imgUrl":")" +
                     Address("a1") + R"("},
      {"msgId":"2","groupId":"g","sendTime":"20","imgUrl":")" +
                     Address("b2") + R"("}]})");
  // Each group member is cached in its own solid colour, so one pixel tells which index is
  // showing.
  vt::test::writeFile(CacheFolder() / "a1_original", vt::test::TwoColourPng(30, 30, kRed, kRed));
  vt::test::writeFile(CacheFolder() / "b2_original", vt::test::TwoColourPng(30, 30, kGreen, kGreen));
  vt::test::writeFile(CacheFolder() / "c3_original", vt::test::TwoColourPng(30, 30, kBlue, kBlue));
  viewer->ImgPreview(Address("b2"), "g", 20);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(viewer->CurrentIndex(), 1u);
  ASSERT_EQ(viewer->GroupList().size(), 3u);
  EXPECT_TRUE(viewer->HasPrevious());
  EXPECT_TRUE(viewer->HasNext());

  const struct {
    UINT key;
    std::size_t index;
    Rgb colour;
  } steps[] = {
      {VK_RIGHT, 2, kBlue}, {VK_RIGHT, 2, kBlue}, {VK_LEFT, 1, kGreen}, {VK_LEFT, 0, kRed}, {VK_LEFT, 0, kRed}};
  for (const auto& s : steps) {
    sim.backend().pressKey(s.key);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(viewer->CurrentIndex(), s.index);
    ASSERT_TRUE(Picture().canvas);
    EXPECT_TRUE(vt::test::Near(vt::test::PixelAt(*Picture().canvas, 15, 15), s.colour)) << s.index;
  }
  // The step button shows on the side the pointer is on.
  RECT window{};
  platform::GetWindowRect(hwnd(), &window);
  // The pointer is 100 px inside the right edge, so only the next button may show. The previous
  // button stays hidden because the steps above left the viewer on index 0.
  sim.backend().mouseMove(POINT{window.left + window.width() - 100, window.top + 100});
  sim.runUntilIdle();
  EXPECT_TRUE(shown(hwnd(), "btn_next").visible);
  EXPECT_FALSE(shown(hwnd(), "btn_prev").visible) << "at the first picture";
  EXPECT_TRUE(shown(hwnd(), "imagetoolbar").visible) << "the tool bar slid in";
  // The pointer leaves the window: the tool bar slides out and the step
  // buttons go.
  sim.backend().mouseMove(POINT{window.right + 50, window.top + 100});
  // The tool bar and step buttons go on the leave timer. They only go once the virtual clock has
  // advanced by its period.
  sim.advance(CImageExplorerWnd::kLeaveTimerPeriodMs);
  sim.runUntilIdle();
  EXPECT_FALSE(shown(hwnd(), "imagetoolbar").visible);
  EXPECT_FALSE(shown(hwnd(), "btn_next").visible);
}

TEST_F(ViewerTest, WheelZoomsRotateTurnsOncePer200MsAndEscapeCloses) {
  const std::string path = (vt::test::makeTempDir("viewer") / "two.png").string();
  vt::test::writeFile(path, vt::test::TwoColourPng(200, 100, kRed, kBlue));
  viewer->ImgPreview(path, "", 0);
  ASSERT_TRUE(Settled());
  // A plain file path opens locally, with no network transfer.
  EXPECT_FALSE(viewer->FromNetwork());
  const RECT before = Picture().canvas_rect;
  RECT window{};
  platform::GetWindowRect(hwnd(), &window);
  sim.backend().mouseWheel(POINT{window.left + 300, window.top + 200}, 1);
  sim.runUntilIdle();
  // One wheel step on a 200x100 picture adds 20 px on each side horizontally and 10 px vertically,
  // so 40 and 20 in all.
  EXPECT_EQ(Picture().canvas_rect.width(), before.width() + 2 * 20);
  EXPECT_EQ(Picture().canvas_rect.height(), before.height() + 2 * 10);

  // SendMessage is handled at once, so the turn can be checked without pumping.
  platform::SendMessage(hwnd(), WM_COMMAND, CImageExplorerWnd::kCmdRotate, 0);
  EXPECT_EQ(Picture().canvas_rotation, 90);
  sim.advance(100);
  sim.runUntilIdle();
  platform::SendMessage(hwnd(), WM_COMMAND, CImageExplorerWnd::kCmdRotate, 0);
  // The second command comes 100 ms of virtual time after the first. That is inside the 200 ms
  // guard, so it is dropped. The button press that follows is 250 ms after the first turn and is
  // accepted, giving 180.
  EXPECT_EQ(Picture().canvas_rotation, 90) << "a second turn 100 ms later is ignored";
  sim.advance(150);
  // The tool bar only shows after pointer movement, and btn_rotate cannot be clicked until it
  // does.
  sim.backend().mouseMove(POINT{window.left + 300, window.top + 200});  // the tool bar slides in
  sim.runUntilIdle();
  ASSERT_TRUE(port.click(hwnd(), "btn_rotate"));
  EXPECT_EQ(Picture().canvas_rotation, 180);

  sim.backend().pressKey(VK_ESCAPE);
  sim.runUntilIdle();
  EXPECT_FALSE(platform::IsWindowVisible(hwnd()));
  EXPECT_FALSE(viewer->PictureShown());
  EXPECT_FALSE(Picture().canvas);
  // With the window hidden, a step key must do nothing.
  viewer->OnViewerKey(CImageExplorerWnd::kKeyNext);  // hidden: nothing happens
}

TEST_F(ViewerTest, ABackgroundClickClosesButDraggingDoesNot) {
  const std::string path = (vt::test::makeTempDir("viewer") / "p.png").string();
  vt::test::writeFile(path, vt::test::TwoColourPng(50, 50, kRed, kBlue));
  // The picture is 50x50, so a drag on it moves the whole window. Afterwards a plain click on the
  // background must still close it.
  viewer->OpenLocalFile(path);
  ASSERT_TRUE(Settled());
  RECT window{};
  platform::GetWindowRect(hwnd(), &window);
  const POINT inside{window.left + 100, window.top + 100};
  sim.backend().mouseDown(inside);
  sim.runUntilIdle();
  sim.backend().mouseMove(POINT{inside.x + 20, inside.y}, 0);
  sim.runUntilIdle();
  // The window was dragged once, and that press-move-release must not count as the closing click.
  EXPECT_EQ(sim.backend().record(hwnd())->move_drags, 1) << "the drag moves the window";
  EXPECT_TRUE(platform::IsWindowVisible(hwnd()));
  sim.backend().mouseUp(POINT{inside.x + 20, inside.y});
  sim.backend().click(inside);
  sim.runUntilIdle();
  // The plain click after the drag closes the viewer.
  EXPECT_FALSE(platform::IsWindowVisible(hwnd()));
}

TEST_F(ViewerTest, DraggingAPictureLargerThanTheWindowMovesThePictureNotTheWindow) {
  const std::string path = (vt::test::makeTempDir("viewer") / "wide.png").string();
  vt::test::writeFile(path, vt::test::TwoColourPng(400, 300, kRed, kBlue));
  viewer->OpenLocalFile(path);
  ASSERT_TRUE(Settled());
  RECT window{};
  platform::GetWindowRect(hwnd(), &window);
  const POINT middle{window.left + window.width() / 2, window.top + window.height() / 2};
  sim.backend().mouseWheel(middle, 3);
  sim.runUntilIdle();
  // Three wheel steps make the 400x300 picture wider than the window. From then on a drag pans the
  // picture instead of the window.
  ASSERT_GT(Picture().canvas_rect.width(), window.width()) << "three steps make it larger than the window";
  const RECT before = Picture().canvas_rect;
  sim.backend().mouseDown(middle);
  sim.runUntilIdle();
  sim.backend().mouseMove(POINT{middle.x + 30, middle.y + 10});
  sim.runUntilIdle();
  sim.backend().mouseUp(POINT{middle.x + 30, middle.y + 10});
  sim.runUntilIdle();
  // The canvas moves by exactly the pointer's offset (30, 10), the window is not dragged, and the
  // release is not taken as a click.
  EXPECT_EQ(Picture().canvas_rect.left, before.left + 30);
  EXPECT_EQ(Picture().canvas_rect.top, before.top + 10);
  EXPECT_EQ(sim.backend().record(hwnd())->move_drags, 0);
  EXPECT_TRUE(platform::IsWindowVisible(hwnd())) << "a drag is no click";
}

TEST_F(ViewerTest, AfterLosingTheActivationTheFirstClickOnlyActivatesAndExpandFillsTheWorkArea) {
  const std::string path = (vt::test::makeTempDir("viewer") / "p.png").string();
  vt::test::writeFile(path, vt::test::TwoColourPng(50, 50, kRed, kBlue));
  viewer->OpenLocalFile(path);
  ASSERT_TRUE(Settled());
  RECT window{};
  platform::GetWindowRect(hwnd(), &window);
  const POINT inside{window.left + 100, window.top + 100};

  // The tool bar's expand check: the whole work area, then back.
  sim.backend().mouseMove(inside);
  sim.runUntilIdle();
  // Checking expand fills the work area. Unchecking it must restore exactly the earlier rect, not
  // a recomputed one.
  ASSERT_TRUE(port.check(hwnd(), "btn_expand", true));
  sim.runUntilIdle();
  RECT expanded{};
  platform::GetWindowRect(hwnd(), &expanded);
  EXPECT_EQ(expanded, platform::GetWorkArea());
  ASSERT_TRUE(port.check(hwnd(), "btn_expand", false));
  sim.runUntilIdle();
  RECT restored{};
  platform::GetWindowRect(hwnd(), &restored);
  EXPECT_EQ(restored, window);

  // Another window takes the activation: the next click only brings the
  // viewer back; the one after closes it.
  HWND other = platform::CreateWindowEx(0, "other", "other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, {});
  platform::SetForegroundWindow(other);
  sim.runUntilIdle();
  sim.backend().click(inside);
  sim.runUntilIdle();
  EXPECT_TRUE(platform::IsWindowVisible(hwnd())) << "the first click only activates";
  sim.backend().click(inside);
  sim.runUntilIdle();
  EXPECT_FALSE(platform::IsWindowVisible(hwnd()));
  platform::DestroyWindow(other);
}

TEST_F(ViewerTest, CopyPutsThePixelsOnTheClipboardAndSaveWritesTheBytesAsLoaded) {
  platform::sim::SimClipboard clipboard;
  // The sim clipboard replaces the platform one for this test. It is removed again at the end so
  // later tests do not see it.
  platform::Clipboard::Install(&clipboard);
  const std::string jpeg = vt::test::TwoColourJpeg(64, 32, kRed, kBlue);
  // The JPEG is cached, so no request is needed. Its format, not the address, later decides the
  // save extension.
  vt::test::writeFile(CacheFolder() / "77_original", jpeg);
  viewer->ImgPreview(Address("77"), "", 0);
  ASSERT_TRUE(Settled());

  sim.backend().pressKey('C', MOD_CONTROL);
  sim.runUntilIdle();
  // Copying puts a PNG encoding of the shown pixels on the clipboard, even though the source is a
  // JPEG.
  const auto png = clipboard.Read(platform::clipboard_format::kPng);
  ASSERT_TRUE(png);
  const auto copied = native::PictureDecoder::Decode(std::make_shared<const std::string>(*png), 0, {}, nullptr);
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->header.format, "png");
  // The copy is 64 wide. x = 4 falls in the left (red) half and x = 60 in the right (blue) half.
  EXPECT_TRUE(vt::test::Near(vt::test::PixelAt(*copied->frame, 4, 16), kRed));
  EXPECT_TRUE(vt::test::Near(vt::test::PixelAt(*copied->frame, 60, 16), kBlue));

  const std::filesystem::path folder = vt::test::makeTempDir("saved");
  // The answer has no extension. The viewer adds ".jpg" from the picture's format and writes the
  // cached bytes unchanged.
  save_answer = (folder / "mine").string();
  RECT window{};
  platform::GetWindowRect(hwnd(), &window);
  sim.backend().mouseMove(POINT{window.left + 300, window.top + 200});  // the tool bar slides in
  sim.runUntilIdle();
  ASSERT_TRUE(port.click(hwnd(), "btn_save"));
  ASSERT_EQ(save_offers.size(), 1u);
  // The offered name must begin with kSaveNamePrefix followed by "20".
  EXPECT_EQ(save_offers[0].rfind(std::string(CImageExplorerWnd::kSaveNamePrefix) + "20", 0), 0u) << save_offers[0];
  // This checks the extension and filter fields of the recorded offer.
  EXPECT_NE(save_offers[0].find("|jpg|图片"), std::string::npos) << "the format names the extension";
  EXPECT_EQ(vt::test::readFile(folder / "mine.jpg"), jpeg) << "identical bytes, no re-encoding";

  vt::test::writeFile(folder / "taken.jpg", "someone else's");
  save_answer = (folder / "taken.jpg").string();
  // The save command is sent directly, without the dialog's tool bar, to check that an answer
  // naming an existing file leaves that file untouched.
  platform::SendMessage(hwnd(), WM_COMMAND, CImageExplorerWnd::kCmdSave, 0);
  EXPECT_EQ(vt::test::readFile(folder / "taken.jpg"), "someone else's") << "an existing file is never replaced";
  platform::Clipboard::Install(nullptr);
}

TEST_F(ViewerTest, AnAnimationPlaysOnItsDelaysAndCannotBeTurned) {
  const std::string path = (vt::test::makeTempDir("viewer") / "anim.gif").string();
  // The GIF has three frames with a delay of 30 hundredths, so 300 ms each.
  vt::test::writeFile(path, vt::test::SolidFramesGif(40, 40, {kRed, kGreen, kBlue}, 30));
  viewer->OpenLocalFile(path);
  ASSERT_TRUE(Settled());
  EXPECT_FALSE(shown(hwnd(), "btn_rotate").enabled);
  EXPECT_TRUE(shown(hwnd(), "btn_save").enabled);
  auto colour = [this] { return vt::test::PixelAt(*Picture().canvas, 20, 20); };
  EXPECT_TRUE(vt::test::Near(colour(), kRed));
  // The checks at 99 ms and then 1 ms more pin the first change to exactly 100 ms. Each later
  // change follows the frame's own 300 ms delay.
  sim.advance(99);
  EXPECT_TRUE(vt::test::Near(colour(), kRed));
  sim.advance(1);  // the first step after 100 ms
  EXPECT_TRUE(vt::test::Near(colour(), kGreen));
  sim.advance(299);
  EXPECT_TRUE(vt::test::Near(colour(), kGreen));
  sim.advance(1);  // then each frame's own 300 ms
  EXPECT_TRUE(vt::test::Near(colour(), kBlue));
  platform::SendMessage(hwnd(), WM_COMMAND, CImageExplorerWnd::kCmdRotate, 0);
  // Turning an animation is refused. The command leaves the rotation at 0, just as the disabled
  // button suggests.
  EXPECT_EQ(Picture().canvas_rotation, 0);
}

TEST_F(ViewerTest, TheContextMenuGreysWhatCannotBeDoneAndActs) {
  const std::filesystem::path folder = vt::test::makeTempDir("viewer");
  // This file is only the 8-byte PNG signature, so it cannot be decoded and leaves a message
  // instead of a picture.
  vt::test::writeFile(folder / "cut.png", "\x89PNG\r\n\x1a\n");
  vt::test::writeFile(folder / "anim.gif", vt::test::SolidFramesGif(20, 20, {kRed, kGreen}));
  vt::test::writeFile(folder / "still.png", vt::test::TwoColourPng(20, 20, kRed, kBlue));
  const struct {
    const char* file;
    std::vector<int> greyed;
  } cases[] = {{"cut.png", {2, 3, 4}}, {"anim.gif", {4}}, {"still.png", {}}};
  for (const auto& c : cases) {
    viewer->OpenLocalFile((folder / c.file).string());
    ASSERT_TRUE(Settled()) << c.file;
    RECT window{};
    platform::GetWindowRect(hwnd(), &window);
    sim.backend().click(POINT{window.left + 50, window.top + 50}, platform::MouseButton::Right);
    sim.runUntilIdle();
    const auto menu = port.openMenu();
    ASSERT_TRUE(menu) << c.file;
    std::vector<int> greyed;
    for (const auto& item : menu->menu.items) {
      if (item.greyed) greyed.push_back(item.id);
    }
    EXPECT_EQ(greyed, c.greyed) << c.file;
    // The size is checked after the greyed ids are gathered, so a wrong count does not hide the
    // greyed result.
    ASSERT_EQ(menu->menu.items.size(), 7u) << "five items and two separators";
  }
  // Item 4 turns the still picture, item 5 closes.
  port.chooseMenuItem(4);
  sim.runUntilIdle();
  EXPECT_EQ(Picture().canvas_rotation, 90);
  viewer->OnViewerKey(CImageExplorerWnd::kKeyClose);
  EXPECT_FALSE(platform::IsWindowVisible(hwnd()));
}

TEST_F(ViewerTest, AFileThatCannotBeShownLeavesAMessageAndDropsNeedExactlyOneFile) {
  const std::filesystem::path folder = vt::test::makeTempDir("viewer");
  const std::string png = vt::test::TwoColourPng(64, 64, kRed, kBlue);
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"cut.png", png.substr(0, png.size() / 3), native::PictureDecoder::kUnsupportedText},
      {"bomb.png", vt::test::PngClaimingSize(60000, 60000), native::PictureDecoder::kTooLargeText},
      {"notes.jpg", "not a picture", native::PictureDecoder::kUnsupportedText},
  };
  for (const auto& c : cases) {
    vt::test::writeFile(folder / c.name, c.bytes);
    viewer->OpenLocalFile((folder / c.name).string());
    ASSERT_TRUE(Settled()) << c.name;
    EXPECT_FALSE(viewer->PictureShown()) << c.name;
    EXPECT_EQ(viewer->MessageText(), c.message) << c.name;
    EXPECT_TRUE(platform::IsWindowVisible(hwnd())) << "the window stays open";
    EXPECT_FALSE(shown(hwnd(), "btn_save").enabled) << c.name;
  }
  vt::test::writeFile(folder / "good.png", png);
  sim.backend().dropFiles(hwnd(), {(folder / "good.png").string(), (folder / "good.png").string()});
  sim.runUntilIdle();
  // A drop of two files is ignored, so the last opened file, notes.jpg, stays current.
  EXPECT_EQ(viewer->CurrentFile(), (folder / "notes.jpg").string()) << "two files: nothing happens";
  sim.backend().dropFiles(hwnd(), {(folder / "good.png").string()});
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(viewer->PictureShown());
  EXPECT_EQ(viewer->MessageText(), "");
  // A new picture over one that is shown replaces it, whatever its size.
  vt::test::writeFile(folder / "green.png", vt::test::TwoColourPng(90, 30, kGreen, kGreen));
  sim.backend().dropFiles(hwnd(), {(folder / "green.png").string()});
  ASSERT_TRUE(Settled());
  // Dropping a 90x30 picture over a shown 64x64 one replaces it. The natural size and the centre
  // pixel at 45,15 come from the new file.
  EXPECT_EQ(viewer->Explorer()->NaturalSize(), (SIZE{90, 30}));
  EXPECT_TRUE(vt::test::Near(vt::test::PixelAt(*Picture().canvas, 45, 15), kGreen));
}

}  // namespace
