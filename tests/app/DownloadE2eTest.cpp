// The download tool on the real desktop: a page offers a file from a
// loopback server, the tool window comes up, a person presses "下载", the
// row reaches its finished state, and the row's context menu opened by a
// right click acts on a pointer click (a greyed item does not); a skin
// change recolours the open window's caption; rows in different states,
// with different buttons, start their names at one x, cut a long name
// short, and show a file icon of the file's kind.
#include <json/value.h>

#include <algorithm>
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
  // A visible folder of the home: hidden ones take downloads only when the
  // person chose them.
  const std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "e2e-downloads";
  // A file of the person's own with the offered name: it stays as it is,
  // and the download lands beside it.
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "one.bin", std::ios::binary) << "the person's own";
  LaunchAndWaitForMainPanel();
  Offer(server.url("/one.bin"), "one.bin", folder.string(), std::to_string(body.size()));

  std::optional<X11Window> tool;
  ASSERT_TRUE(WaitUntil([&] { return (tool = Tool()).has_value(); }, kPageTimeoutMs)) << "no download tool";
  EXPECT_EQ(tool->width, 600);
  EXPECT_GE(tool->height, 600);
  // The caption face is the blue of every skinned window.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return input().PixelAt(tool->x + 4, tool->y + 15).Near({0x27, 0x71, 0xC6}, 24);
      },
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
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::ifstream in(folder / "one (1).bin", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {}) == body;
      },
      kPageTimeoutMs))
      << "the offered file never arrived beside the existing one";
  {
    std::ifstream in(folder / "one.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the person's own");
  }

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
  ASSERT_TRUE(WaitUntil(
      [&] {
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
      },
      10000))
      << "no context menu at the pointer";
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
  EXPECT_TRUE(std::filesystem::exists(folder / "one (1).bin")) << "deleting a record keeps the file";

  // Rows in three states, each with its own buttons: failed, running and
  // done (on top, the last one offered), the done one with a name far too
  // long for its row. Each offer reaches the window on its own way: press
  // "下载" once the window shows the new file's line.
  auto offer_and_download = [&](const std::string& url, const std::string& name, const std::string& size) {
    const std::vector<Rgb> before = input().PixelsIn(tool->x + 10, tool->y + 42, 580, 20);
    Offer(url, name, folder.string(), size);
    ASSERT_TRUE(WaitUntil([&] { return input().PixelsIn(tool->x + 10, tool->y + 42, 580, 20) != before; }, 10000))
        << name << " was never shown";
    input().Click(download_x, download_y);
  };
  const std::string long_name = "row-done-" + std::string(120, 'n') + ".zip";
  offer_and_download(missing.url("/two.bin"), "row-failed.pdf", "1");
  offer_and_download(slow.url("/three.bin"), "row-running.bin", "400000");
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::error_code error;
        return std::filesystem::file_size(folder / "row-running.bin.part", error) >= 100000;
      },
      kPageTimeoutMs));
  offer_and_download(server.url("/done.zip"), long_name, std::to_string(body.size()));
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(folder / long_name); }, kPageTimeoutMs));

  // The list as the screen shows it: rows take the height their contents
  // need, so each row is found by its icon, and its name is the first line
  // of link-blue text beside the icon's top.
  const int area_x = tool->x + 1, area_y = tool->y + 160, area_w = 560, area_h = 400;
  std::vector<Rgb> area;
  auto at = [&](int x, int y) { return area[(y - area_y) * area_w + (x - area_x)]; };
  auto is_link_blue = [](const Rgb& p) { return p.blue > p.red + 60 && p.blue > p.green + 30; };
  // An icon's band is a run of lines mostly drawn across the slot; the
  // icon's top lies about 14 px above it.
  auto icon_tops = [&] {
    std::vector<int> tops;
    int run = 0;
    for (int y = area_y; y < area_y + area_h; ++y) {
      int drawn = 0;
      for (int x = tool->x + 2; x < tool->x + 44; ++x) drawn += at(x, y).Near({0xFF, 0xFF, 0xFF}, 30) ? 0 : 1;
      run = drawn >= 10 ? run + 1 : 0;
      if (run == 6) tops.push_back(y - 5 - 14);
    }
    return tops;
  };
  auto name_left_edge = [&](int icon_top) {
    for (int y = std::max(area_y, icon_top - 20); y <= icon_top + 8; ++y) {
      for (int x = tool->x + 42; x < area_x + area_w; ++x) {
        if (!is_link_blue(at(x, y))) continue;
        int left = x;
        for (int line = y; line < std::min(y + 12, area_y + area_h); ++line) {
          for (int lx = tool->x + 42; lx < left; ++lx) {
            if (is_link_blue(at(lx, line))) left = lx;
          }
        }
        return left;
      }
    }
    return -1;
  };
  std::vector<int> edges;
  const bool aligned = WaitUntil(
      [&] {
        area = input().PixelsIn(area_x, area_y, area_w, area_h);
        if (area.empty()) return false;
        edges.clear();
        for (int top : icon_tops()) edges.push_back(name_left_edge(top));
        return edges.size() == 3 && edges[0] > 0 && edges[0] == edges[1] && edges[1] == edges[2];
      },
      10000);
  std::string seen;
  for (int edge : edges) seen += std::to_string(edge) + " ";
  EXPECT_TRUE(aligned) << "names start at " << seen << Screenshot("download-rows");
  // The long name is cut short: the window keeps its width and the done
  // row's buttons stay inside it, at its right end.
  const std::optional<X11Window> now = Tool();
  ASSERT_TRUE(now);
  EXPECT_EQ(now->width, 600);
  // The done row is the top one; its delete button ends a few pixels
  // inside the window's right border.
  area = input().PixelsIn(area_x, area_y, area_w, area_h);
  const std::vector<int> tops = icon_tops();
  ASSERT_EQ(tops.size(), 3u) << Screenshot("icons");
  int rightmost = -1;
  const int band_x = tool->x + 300, band_w = 296;
  const std::vector<Rgb> done_row = input().PixelsIn(band_x, tops[0] - 10, band_w, 48);
  for (int y = 0; y < 48 && !done_row.empty(); ++y) {
    for (int x = 0; x < band_w; ++x) {
      if (!done_row[y * band_w + x].Near({0xFF, 0xFF, 0xFF}, 60)) rightmost = std::max(rightmost, band_x + x);
    }
  }
  EXPECT_GE(rightmost, tool->x + 560) << "the buttons left the row " << Screenshot("long-name");

  // Each row's icon shows a file in the colour of its kind: archive,
  // other, document from the top.
  const Rgb kinds[3] = {{219, 140, 31}, {122, 133, 148}, {43, 115, 209}};
  for (int i = 0; i < 3; ++i) {
    const std::vector<Rgb> slot = input().PixelsIn(tool->x + 2, tops[i], 40, 32);
    const bool drawn = std::any_of(slot.begin(), slot.end(), [&](const Rgb& p) { return p.Near(kinds[i], 16); });
    EXPECT_TRUE(drawn) << "row " << i << " shows no icon of its kind " << Screenshot("icons");
  }
}
}  // namespace
}  // namespace vt::test
