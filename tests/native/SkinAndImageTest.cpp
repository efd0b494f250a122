// Skins from the skin definitions, multi-state images and animated images
// playing their frames on the virtual clock.
#include <gtest/gtest.h>

#include "native/ToolkitFixture.h"
#include "native/toolkit/ImageControl.h"
#include "native/toolkit/ListControl.h"
#include "native/toolkit/SkinPool.h"

using namespace native;
using vt::test::RecordingWnd;
using vt::test::ToolkitFixture;

namespace {

struct SkinAndImageTest : ToolkitFixture {};

// Each row is a skin the toolkit knows before anything is loaded, with its type and state count.
// The last field is the number of per-frame delays it carries: only the gif rows have any, eight
// and twelve.
TEST_F(SkinAndImageTest, SharedSkinsAreKnownByName) {
  struct Case {
    const char* name;
    const char* type;
    int states;
    std::size_t frames;
  } cases[] = {
      {"_skin.face.blue", "imgframe", 1, 0},    {"_skin.face.qinghua", "imgframe", 1, 0},
      {"_skin.face.xiyang", "imgframe", 1, 0},  {"_skin.img.down.status", "imglist", 3, 0},
      {"_gif.check_update", "gif", 1, 8},       {"_gif.downloadbusy", "gif", 1, 12},
      {"_skin_vscrollbar", "vscrollbar", 3, 0}, {"_skin.normalshadow", "imgframe", 1, 0},
  };
  for (const auto& c : cases) {
    const Skin* skin = toolkit.skins().find(c.name);
    ASSERT_NE(skin, nullptr) << c.name;
    EXPECT_EQ(skin->type, c.type) << c.name;
    EXPECT_EQ(skin->states, c.states) << c.name;
    EXPECT_EQ(skin->frame_delays_ms.size(), c.frames) << c.name;
  }
  // Attributes with no field of their own stay as strings in attributes; at() throws if margin is
  // absent, which fails the test.
  EXPECT_EQ(toolkit.skins().find("_skin_vscrollbar")->attributes.at("margin"), "3");
}

// The template's imglist is renamed and repointed, loaded, then loaded again with a new src. The
// second load overwrites skin_p42 in place, so the pool size stays put and the built-in skins
// remain.
TEST_F(SkinAndImageTest, AddedSkinsReplaceOnlyTheirNamesAndBadOnesAddNothing) {
  auto doc = toolkit.resources().load("XML_SKIN_IMGLIST_TEMPLATE");
  ASSERT_TRUE(doc);
  XmlNode imglist = doc->find("skins/imglist");
  imglist.setAttribute("name", "skin_p42");
  imglist.setAttribute("src", "file:/tmp/p42.png");
  ASSERT_TRUE(toolkit.skins().load(*doc));
  EXPECT_EQ(toolkit.skins().find("skin_p42")->attributes.at("src"), "file:/tmp/p42.png");
  imglist.setAttribute("src", "file:/tmp/p42b.png");
  std::size_t count = toolkit.skins().size();
  ASSERT_TRUE(toolkit.skins().load(*doc));
  EXPECT_EQ(toolkit.skins().size(), count);
  EXPECT_EQ(toolkit.skins().find("skin_p42")->attributes.at("src"), "file:/tmp/p42b.png");
  EXPECT_NE(toolkit.skins().find("_skin.face.blue"), nullptr);

  // Each bad document has one fault: no name, zero frames, a non-numeric delay, a negative state
  // count, or a root other than skins. Every one must fail and add nothing to the pool.
  for (const char* bad : {"<skins><imglist src=\"x\"/></skins>", "<skins><gif name=\"g\" frames=\"0\"/></skins>",
                          "<skins><gif name=\"g\" delays=\"100,x\"/></skins>",
                          "<skins><imglist name=\"s\" states=\"-1\"/></skins>", "<layout/>"}) {
    std::string error;
    // All five strings are well-formed, so Parse returns a document and the refusal comes from
    // load itself.
    EXPECT_FALSE(toolkit.skins().load(*XmlDocument::Parse(bad), &error)) << bad;
    EXPECT_EQ(toolkit.skins().size(), count) << bad;
  }
}

TEST_F(SkinAndImageTest, AnimatedImagesPlayTheirFramesOnTheClockUntilGone) {
  auto doc = XmlDocument::Parse("<skins><gif name=\"_gif.test\" delays=\"100,50,200\"/></skins>");
  ASSERT_TRUE(toolkit.skins().load(*doc));
  // Allocated on the heap because the test deletes it part way through, to check that destruction
  // stops the animation.
  auto* about = new RecordingWnd("LAYOUT:XML_ABOUT_WND");
  HWND hwnd = about->create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  auto* busy = about->findChildByName<ImageControl>("gif_download_busy");
  ASSERT_NE(busy, nullptr);
  EXPECT_TRUE(busy->isAnimating());
  // Eight frames is the animated skin the about layout gives this control before setSkin replaces
  // it.
  EXPECT_EQ(busy->frameCount(), 8);

  busy->setSkin("_gif.test");
  EXPECT_EQ(busy->currentFrame(), 0);
  // Frame 0 shows 100 ms, frame 1 50 ms, frame 2 200 ms, then frame 0 again.
  struct Step {
    int advance_ms;
    int frame;
  } steps[] = {{99, 0}, {1, 1}, {49, 1}, {1, 2}, {199, 2}, {1, 0}, {100, 1}};
  for (const auto& s : steps) {
    sim.advance(s.advance_ms);
    EXPECT_EQ(busy->currentFrame(), s.frame);
    // The render port must see the same frame, so each change reaches the port as well as the
    // control.
    EXPECT_EQ(port.state(hwnd, "gif_download_busy")->frame, s.frame);
  }

  // A still skin stops the animation.
  busy->setSkin("_skin.null");
  EXPECT_FALSE(busy->isAnimating());
  // animationCount is the number of animations the toolkit is running; it goes back to one when
  // the gif skin returns.
  EXPECT_EQ(toolkit.animationCount(), 0u);
  busy->setSkin("_gif.test");
  EXPECT_EQ(toolkit.animationCount(), 1u);

  // Destroying the window ends the animation; the clock moves on safely.
  delete about;
  EXPECT_EQ(toolkit.animationCount(), 0u);
  // Nothing may still tick for the freed control when the clock moves on.
  sim.advance(1000);
}

TEST_F(SkinAndImageTest, StateIndexSelectsTheStateOfAMultiStateSkin) {
  RecordingWnd down("LAYOUT:XML_DOWNTOOLWND");
  HWND hwnd = down.create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  auto* list = down.findChildByName<ListControl>("DownloadList");
  Control* row = list->insertItem(0);
  // The status image is found by its numeric id inside the freshly inserted row. The cast yields
  // null, and the assert stops the test, if that id is not an image.
  auto* status = dynamic_cast<ImageControl*>(row->findChildById(206));
  ASSERT_NE(status, nullptr);
  EXPECT_FALSE(status->isAnimating());
  status->setStateIndex(2);
  // The state index and the skin name both reach the port's node, so choosing a state keeps the
  // same skin.
  EXPECT_EQ(port.node(status->nodeId())->state.state_index, 2);
  EXPECT_EQ(port.node(status->nodeId())->state.skin, "_skin.img.down.status");
}

}  // namespace
