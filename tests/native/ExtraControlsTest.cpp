// The extra controls the layouts use: animated skins tell the backend how
// many frames they have, "imageMask" takes its mask and channel, an
// "imageexplorer" shows a picture file, and the channel of a mask becomes
// alpha.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "native/ToolkitFixture.h"
#include "native/toolkit/ImageControl.h"
#include "native/toolkit/XmlDocument.h"
#include "platform/toolkit/MaskChannel.h"

using namespace native;
using vt::test::RecordingWnd;
using vt::test::ToolkitFixture;

namespace {

struct ExtraControlsTest : ToolkitFixture {};

TEST_F(ExtraControlsTest, AnimatedSkinsTellTheBackendTheirFrameCount) {
  RecordingWnd about("LAYOUT:XML_ABOUT_WND");
  HWND hwnd = about.create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(shown(hwnd, "gif_download_busy").frame_count, 8);
  about.findChildByName("gif_download_busy")->setSkin("_skin.null");
  EXPECT_EQ(shown(hwnd, "gif_download_busy").frame_count, 1);
}

TEST_F(ExtraControlsTest, AMaskNamesASkinAndAChannel) {
  struct Case {
    const char* mask;
    bool accepted;
  } cases[] = {{"_skin.photomask.r", true},
               {"_skin.photomask.a", true},
               {"_skin.photomask", true},
               {"_skin.photomask.q", false},
               {"_skin.photomask.rr", true}};
  for (const Case& c : cases) {
    ImageControl image("imageMask");
    EXPECT_EQ(image.setAttribute("mask", c.mask), c.accepted) << c.mask;
    EXPECT_EQ(image.state().mask, c.accepted ? c.mask : "") << c.mask;
  }
  EXPECT_EQ(platform::toolkit::MaskSkinOf("_skin.photomask.r"), "_skin.photomask");
  EXPECT_EQ(platform::toolkit::MaskSkinOf("_skin.photomask"), "_skin.photomask");
  EXPECT_EQ(platform::toolkit::MaskChannelOf("_skin.photomask.b"), 'b');
  EXPECT_EQ(platform::toolkit::MaskChannelOf("_skin.photomask"), 'r');
  // The mask the member item names is one of ours.
  EXPECT_NE(toolkit.skins().find("_skin.photomask"), nullptr);
}

TEST_F(ExtraControlsTest, TheChosenChannelBecomesTheAlpha) {
  // Two rows of two pixels 0xAARRGGBB, rows padded to 12 bytes.
  const std::uint32_t words[] = {0xFF102030, 0x80405060, 0, 0x01A0B0C0, 0xFFFFFFFF, 0};
  struct Case {
    char channel;
    std::vector<unsigned char> alpha;
  } cases[] = {{'r', {0x10, 0x40, 0xA0, 0xFF}},
               {'g', {0x20, 0x50, 0xB0, 0xFF}},
               {'b', {0x30, 0x60, 0xC0, 0xFF}},
               {'a', {0xFF, 0x80, 0x01, 0xFF}}};
  for (const Case& c : cases) {
    unsigned char out[2 * 4] = {};  // alpha rows 4 bytes apart
    platform::toolkit::AlphaFromChannel(reinterpret_cast<const unsigned char*>(words), 2, 2, 12, c.channel, out, 4);
    EXPECT_EQ((std::vector<unsigned char>{out[0], out[1], out[4], out[5]}), c.alpha) << c.channel;
    EXPECT_EQ(out[2], 0) << "wrote past the row";
  }
}

TEST_F(ExtraControlsTest, AnExplorerShowsThePictureItIsGiven) {
  RecordingWnd viewer("LAYOUT:XML_MAINWND");
  HWND hwnd = viewer.create(nullptr);
  ASSERT_NE(hwnd, nullptr) << viewer.lastError();
  auto* explorer = viewer.findChildByName<ImageControl>("imageexplorer");
  ASSERT_NE(explorer, nullptr);
  explorer->setPicturePath("/tmp/picture.png");
  EXPECT_EQ(shown(hwnd, "imageexplorer").picture_path, "/tmp/picture.png");
  explorer->setPicturePath("");
  EXPECT_EQ(shown(hwnd, "imageexplorer").picture_path, "");
}

}  // namespace
