// The picture viewer on the real desktop: a page opens a picture of a
// conversation served over loopback HTTP; the viewer shows its colours in
// the middle of a managed window, the wheel grows it by one step, the tool
// bar's rotate button turns it, Ctrl+C leaves a PNG another program reads
// back with the same colours, the save dialog writes the original's bytes,
// Right steps to the next picture, Escape closes. A photo taken with the
// camera turned is shown upright, a three-frame GIF animates, a damaged
// file leaves a message, and a file dropped from another program is shown.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <optional>

#include "app/ClipboardPeerFixture.h"
#include "app/X11Windows.h"
#include "native/viewer/PictureFixtures.h"
#include "support/TransferTestServer.h"
#include "support/WaitUntil.h"

namespace vt::test {
namespace {

constexpr const char* kTitle = "图片查看";
const Rgb kBackground{0x1E, 0x1E, 0x1E};
const Rgb kRedPixel{255, 0, 0};
const Rgb kBluePixel{0, 0, 255};
const Rgb kGreenPixel{0, 255, 0};

class PictureViewerE2eTest : public ClipboardPeerE2eTest {
 protected:
  // A photo-like JPEG: a red-brown left half and a blue right half, both
  // with fine grain and a soft gradient.
  static std::string TexturedJpeg(int width, int height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    unsigned seed = 7;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        seed = seed * 1103515245 + 12345;
        const int grain = static_cast<int>((seed >> 16) % 13) - 6 + (y * 20 / height) - 10;
        const bool left = x < width / 2;
        guint8* p = pixels + y * stride + x * 3;
        p[0] = static_cast<guint8>(std::clamp((left ? 200 : 50) + grain, 0, 255));
        p[1] = static_cast<guint8>(std::clamp((left ? 60 : 80) + grain, 0, 255));
        p[2] = static_cast<guint8>(std::clamp((left ? 50 : 200) + grain, 0, 255));
      }
    }
    return Encode(pixbuf, "jpeg");
  }

  static std::optional<X11Window> Viewer() { return FindViewableWindow(0, kTitle); }

  void Open(const std::string& address, const std::string& group, long long send_time) {
    const std::string script = "appMgr.ImgPreview(" + Json::Value(address).toStyledString() + "," +
                               Json::Value(group).toStyledString() + "," + std::to_string(send_time) + "), 'sent'";
    ASSERT_EQ(Eval("main", script), Json::Value("sent"));
  }
  bool ColourBecomes(int x, int y, const Rgb& colour, int timeout_ms = 20000) {
    return WaitUntil([&] { return input().PixelAt(x, y).Near(colour, 40); }, timeout_ms);
  }
  // The PNG's pixel, as another program decoded it.
  static std::optional<Rgb> PngPixel(const std::string& png, int x, int y) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    std::optional<Rgb> pixel;
    if (pixbuf && x < gdk_pixbuf_get_width(pixbuf) && y < gdk_pixbuf_get_height(pixbuf)) {
      const guint8* p =
          gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) + x * gdk_pixbuf_get_n_channels(pixbuf);
      pixel = Rgb{p[0], p[1], p[2]};
    }
    g_object_unref(loader);
    return pixel;
  }
};

TEST_F(PictureViewerE2eTest, APageOpensAPictureThatZoomsTurnsCopiesStepsAndCloses) {
  TransferTestServer server(TransferTestServer::Scheme::kHttp);
  const std::string served_a1 = TwoColourPng(400, 200, {255, 0, 0}, {0, 0, 255});
  server.serveFile("/microblog/filesvr/a1", served_a1);
  server.serveFile("/microblog/filesvr/b2", TwoColourPng(300, 150, {0, 255, 0}, {0, 255, 0}));
  LaunchAndWaitForMainPanel();
  const std::string images = "{\"images\":[{\"msgId\":\"2\",\"groupId\":\"g\",\"sendTime\":\"20\",\"imgUrl\":\"" +
                             server.url("/chat/b2") +
                             "\"},{\"msgId\":\"1\",\"groupId\":\"g\",\"sendTime\":\"10\","
                             "\"imgUrl\":\"" +
                             server.url("/chat/a1") + "\"}]}";
  ASSERT_EQ(Eval("main", "appMgr.SaveNewImageToDB(" + Json::Value(images).toStyledString() + "), 'sent'"),
            Json::Value("sent"));
  Open(server.url("/chat/a1"), "g", 10);

  std::optional<X11Window> viewer;
  ASSERT_TRUE(WaitUntil([&] { return (viewer = Viewer()).has_value() && viewer->width == 615; }, kPageTimeoutMs))
      << "no viewer window of the smallest size";
  EXPECT_FALSE(viewer->override_redirect) << "a managed window that takes the keyboard";
  const int cx = viewer->x + viewer->width / 2;
  const int cy = viewer->y + viewer->height / 2;
  ASSERT_TRUE(ColourBecomes(cx - 100, cy, kRedPixel)) << "the left half is not red in place";
  EXPECT_TRUE(input().PixelAt(cx + 100, cy).Near(kBluePixel, 40));
  EXPECT_TRUE(input().PixelAt(cx - 215, cy).Near(kBackground, 16)) << "the picture is 400 wide, centred";
  Screenshot("viewer-photo");

  // One wheel step forward: 10 % of the width more on each side.
  input().MoveTo(cx, cy);
  input().Press(4);
  input().Release(4);
  EXPECT_TRUE(ColourBecomes(cx - 235, cy, kRedPixel)) << "the picture did not grow to 480 wide";
  EXPECT_TRUE(input().PixelAt(cx - 250, cy).Near(kBackground, 16)) << "it grew by more than one step";
  Screenshot("viewer-zoomed");

  // The tool bar slides in under the pointer; its third button turns the
  // picture a quarter clockwise: the red left half comes out on top.
  input().GlideTo(cx, cy, cx, cy + 40);
  const int rotate_x = cx - 92 + 114;
  const int rotate_y = viewer->y + viewer->height - 30;
  WaitUntil([&] { return !input().PixelAt(rotate_x, rotate_y).Near(kBackground, 6); }, 3000);
  Screenshot("viewer-toolbar");
  input().Click(rotate_x, rotate_y);
  EXPECT_TRUE(ColourBecomes(cx, cy - 60, kRedPixel)) << "the picture did not turn";
  EXPECT_TRUE(input().PixelAt(cx, cy + 60).Near(kBluePixel, 40));

  // Ctrl+C: another program reads a PNG with the picture's colours.
  input().MoveTo(cx, cy);
  input().Chord({"Control_L", "c"});
  std::optional<std::string> png;
  ASSERT_TRUE(WaitUntil([&] { return (png = PeerReads("image/png")).has_value() && !png->empty(); }, 15000));
  const std::optional<Rgb> left = PngPixel(*png, 50, 100), right = PngPixel(*png, 350, 100);
  ASSERT_TRUE(left && right);
  EXPECT_TRUE(left->Near(kRedPixel, 8));
  EXPECT_TRUE(right->Near(kBluePixel, 8));

  // Save: the desktop's save dialog; the file written is the original's
  // bytes exactly.
  const std::filesystem::path saved = makeTempDir("e2e-saved") / "saved-picture.png";
  input().GlideTo(cx, cy, cx, cy + 40);
  const int save_x = cx - 92 + 70;
  WaitUntil([&] { return !input().PixelAt(save_x, rotate_y).Near(kBackground, 6); }, 3000);
  input().Click(save_x, rotate_y);
  std::optional<X11Window> dialog;
  ASSERT_TRUE(WaitUntil([&] { return (dialog = FindViewableWindow(0, "图片")).has_value(); }, 15000))
      << "no save dialog";
  input().Chord({"Control_L", "a"});
  input().Type(saved.string());
  input().Chord({"Return"});
  EXPECT_TRUE(WaitUntil([&] { return readFile(saved) == served_a1; }, 15000)) << "the saved bytes differ";
  WaitUntil([&] { return !FindViewableWindow(0, "图片").has_value(); }, 10000);

  // Right: the next picture of the conversation (green).
  input().Chord({"Right"});
  EXPECT_TRUE(ColourBecomes(cx, cy, kGreenPixel)) << "Right did not show the next picture";
  // Escape closes.
  input().Chord({"Escape"});
  EXPECT_TRUE(WaitUntil([&] { return !Viewer().has_value(); }, 10000)) << "Escape did not close the viewer";
}

TEST_F(PictureViewerE2eTest, AnAnimationPlaysAndADamagedFileSaysSo) {
  const std::filesystem::path folder = makeTempDir("e2e-pictures");
  writeFile(folder / "three.gif", SolidFramesGif(200, 200, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, 40));
  const std::string png = TwoColourPng(200, 200, {255, 0, 0}, {0, 0, 255});
  writeFile(folder / "cut.png", png.substr(0, png.size() / 2));
  writeFile(folder / "photo.jpg", WithExifOrientation(TexturedJpeg(1600, 1000), 6));
  LaunchAndWaitForMainPanel();

  // A photo taken with the camera turned: shown upright (its left half,
  // red, on top), in a window sized for it.
  Open((folder / "photo.jpg").string(), "", 0);
  std::optional<X11Window> viewer;
  ASSERT_TRUE(WaitUntil([&] { return (viewer = Viewer()).has_value() && viewer->width > 615; }, kPageTimeoutMs));
  EXPECT_TRUE(ColourBecomes(viewer->x + viewer->width / 2, viewer->y + viewer->height / 3, {200, 60, 50}))
      << "the photo is not turned upright";
  EXPECT_TRUE(
      input().PixelAt(viewer->x + viewer->width / 2, viewer->y + 2 * viewer->height / 3).Near({50, 80, 200}, 40));
  Screenshot("viewer-exif-photo");

  Open((folder / "three.gif").string(), "", 0);
  ASSERT_TRUE(WaitUntil([&] { return (viewer = Viewer()).has_value() && viewer->width == 615; }, kPageTimeoutMs));
  const int cx = viewer->x + viewer->width / 2;
  const int cy = viewer->y + viewer->height / 2;
  for (const Rgb& colour : {kRedPixel, kGreenPixel, kBluePixel}) {
    EXPECT_TRUE(ColourBecomes(cx, cy, colour, 10000)) << "the animation does not reach every frame";
  }
  Screenshot("viewer-gif");

  Open((folder / "cut.png").string(), "", 0);
  // The message: light text in the middle band, no picture.
  EXPECT_TRUE(WaitUntil(
      [&] {
        int light = 0;
        for (const Rgb& p : input().PixelsIn(viewer->x + 100, cy - 20, viewer->width - 200, 40))
          light += p.Brightness() > 400;
        return light > 20;
      },
      10000))
      << "no message for a damaged file";
  EXPECT_TRUE(input().PixelAt(cx, cy - 60).Near(kBackground, 16));
  Screenshot("viewer-damaged");

  // One file dropped from another program is shown.
  const std::filesystem::path dropped = folder / "dropped.png";
  writeFile(dropped, TwoColourPng(300, 200, {0, 255, 0}, {0, 255, 0}));
  auto source = platform::Process::Spawn({VT_DRAG_SOURCE_PATH, dropped.string(), "10", "10"}, platform::SpawnOptions{});
  ASSERT_TRUE(source);
  std::optional<X11Window> from;
  ASSERT_TRUE(WaitUntil([&] { return (from = FindViewableWindow(source->pid(), "drag source")).has_value(); }, 10000));
  const int start_x = from->x + from->width / 2, start_y = from->y + from->height / 2;
  input().MoveTo(start_x, start_y);
  WaitUntil([] { return false; }, 200);
  input().Press();
  input().GlideTo(start_x, start_y, cx, cy, 20, 50);
  WaitUntil([] { return false; }, 500);
  input().MoveTo(cx + 2, cy + 2);
  WaitUntil([] { return false; }, 300);
  input().Release();
  EXPECT_TRUE(ColourBecomes(cx, cy, kGreenPixel)) << "the dropped picture is not shown";
  source->Kill(15);
}

}  // namespace
}  // namespace vt::test
