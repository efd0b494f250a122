// The download tool on the real desktop: a page offers a file from a
// loopback server, the tool window comes up, a person presses "下载", the
// row reaches its finished state, and the row's context menu opened by a
// right click acts on a pointer click (a greyed item does not); a skin
// change recolours the open window's caption.
#include <json/value.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "app/AppE2eFixture.h"
#include "app/X11Windows.h"
#include "siblings/netfetch/RangeFileServer.h"
#include "support/WaitUntil.h"

namespace vt::test {
namespace {

constexpr const char* kTitle = "下载管理";

class DownloadE2eTest : public AppE2eTest {
 protected:
  static std::optional<X11Window> Tool() { return FindViewableWindow(0, kTitle); }

  void Offer(const std::string& url, const std::string& name, const std::string& folder, const std::string& size) {
    Json::Value call("appMgr.AddDownloadTask(" + Json::Value(url).toStyledString() + "," +
                     Json::Value(name).toStyledString() + "," + Json::Value(folder).toStyledString() + "," +
                     Json::Value(size).toStyledString() + "), 'sent'");
    ASSERT_EQ(Eval("main", call.asString()), Json::Value("sent"));
  }
};

TEST_F(DownloadE2eTest, OfferedFileDownloadsAndTheRowMenuActs) {
  const std::string body(200000, 'd');
  RangeFileServer server(body, "\"e2e\"");
  RangeFileServer missing("x", "\"e2e\"");
  missing.SetErrorStatus(404);
  RangeFileServer slow(std::string(400000, 's'), "\"e2e\"");
  slow.FailNextBody(RangeFileServer::Fault::kHoldAfter, 150000);
  const std::filesystem::path folder = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "e2e-downloads";
  LaunchAndWaitForMainPanel();
  Offer(server.url("/one.bin"), "one.bin", folder.string(), std::to_string(body.size()));

  std::optional<X11Window> tool;
  ASSERT_TRUE(WaitUntil([&] { return (tool = Tool()).has_value(); }, kPageTimeoutMs)) << "no download tool";
  EXPECT_EQ(tool->width, 600);
  EXPECT_GE(tool->height, 600);
  // The caption face is the blue of every skinned window.
  ASSERT_TRUE(WaitUntil([&] { return input().PixelAt(tool->x + 4, tool->y + 15).Near({0x27, 0x71, 0xC6}, 24); },
                        10000));
  Screenshot("download-offered");
  // A skin chosen while the window is open recolours its caption, and the
  // default skin brings the blue back.
  auto caption_becomes = [&](const Rgb& colour) {
    return WaitUntil([&] { return input().PixelAt(tool->x + 4, tool->y + 15).Near(colour, 24); }, 10000);
  };
  Eval("start", "demo.command(116, { skinName: 'skin-xiyang' }), 0");
  EXPECT_TRUE(caption_becomes({0xCC, 0x6A, 0x2D})) << "the caption stayed blue after a skin change";
  Screenshot("download-xiyang");
  Eval("start", "demo.command(116, { skinName: 'skin-default' }), 0");
  EXPECT_TRUE(caption_becomes({0x27, 0x71, 0xC6})) << "the caption kept the old skin";

  // "下载" sits at the right end of the third line.
  const int download_x = tool->x + 558;
  const int download_y = tool->y + 130;
  input().Click(download_x, download_y);
  ASSERT_TRUE(WaitUntil([&] {
    std::ifstream in(folder / "one.bin", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {}) == body;
  }, kPageTimeoutMs)) << "the offered file never arrived";

  // The finished row: its right-click menu deletes it from the list.
  const int row_x = tool->x + 200;
  const int row_y = tool->y + 193;
  auto marked_pixels = [&] {
    int marked = 0;
    for (const Rgb& pixel : input().PixelsIn(tool->x + 10, tool->y + 165, 580, 56)) {
      if (!pixel.Near({0xFF, 0xFF, 0xFF}, 12)) ++marked;
    }
    return marked;
  };
  ASSERT_TRUE(WaitUntil([&] { return marked_pixels() > 100; }, 10000)) << "no row drawn";
  input().GlideTo(download_x, download_y, row_x, row_y);
  input().Press(3);
  input().Release(3);
  std::optional<X11Window> menu;
  ASSERT_TRUE(WaitUntil([&] {
    // Five items of 26 px, opened at the pointer; the tool window itself is
    // an unmanaged pop-up under the pointer too, so the smallest one wins.
    menu.reset();
    for (const X11Window& window : ViewablePopups()) {
      if (window.height >= 5 * 26 && window.Contains(row_x + 5, row_y + 5) &&
          (!menu || window.height < menu->height)) {
        menu = window;
      }
    }
    return menu && menu->height < 5 * 26 + 40;
  }, 10000)) << "no context menu at the pointer";
  Screenshot("download-menu");
  // Items of 26 px below the menu's top padding: the second, "停止下载",
  // is greyed for a finished row; the first is "删除下载记录".
  const int item_x = menu->x + menu->width / 2;
  auto item_y = [&](int index) { return menu->y + 4 + 26 * index + 13; };
  auto menu_open = [&] {
    for (const X11Window& window : ViewablePopups())
      if (window.id == menu->id) return true;
    return false;
  };
  // A click on the greyed item does nothing: the menu stays open, so the
  // next click still finds it.
  input().GlideTo(row_x, row_y, item_x, item_y(1));
  input().Press(1);
  input().Release(1);
  input().Sync();
  EXPECT_TRUE(menu_open()) << "a greyed item closed the menu";
  // A click on the first item deletes the row.
  input().GlideTo(item_x, item_y(1), item_x, item_y(0));
  input().Press(1);
  input().Release(1);
  EXPECT_TRUE(WaitUntil([&] { return !menu_open(); }, 10000)) << "the menu stayed open after a click on an item";
  EXPECT_TRUE(WaitUntil([&] { return marked_pixels() == 0; }, 10000)) << "the row stayed after delete";
  Screenshot("download-deleted");
  EXPECT_TRUE(std::filesystem::exists(folder / "one.bin")) << "deleting a record keeps the file";

  // A few rows in their states, for the record: failed, running, done.
  // Each offer reaches the window on its own way: press "下载" once the
  // window shows the new file's line.
  auto offer_and_download = [&](const std::string& url, const std::string& name, const std::string& size) {
    const std::vector<Rgb> before = input().PixelsIn(tool->x + 10, tool->y + 42, 580, 20);
    Offer(url, name, folder.string(), size);
    ASSERT_TRUE(WaitUntil([&] { return input().PixelsIn(tool->x + 10, tool->y + 42, 580, 20) != before; }, 10000))
        << name << " was never shown";
    input().Click(download_x, download_y);
  };
  offer_and_download(missing.url("/two.bin"), "two.bin", "1");
  offer_and_download(slow.url("/three.bin"), "three.bin", "400000");
  ASSERT_TRUE(WaitUntil([&] {
    std::error_code error;
    return std::filesystem::file_size(folder / "three.bin.part", error) >= 100000;
  }, kPageTimeoutMs));
  offer_and_download(server.url("/one.bin"), "again.bin", std::to_string(body.size()));
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(folder / "again.bin"); }, kPageTimeoutMs));
  Screenshot("download-rows");
}
}  // namespace
}  // namespace vt::test
