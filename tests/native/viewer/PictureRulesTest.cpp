// The viewer's rules that need no window: which addresses are fetched, the
// download URL and cache name, the store's de-duplication, group order and
// index, the cache folder, the placement rules and the header check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "native/viewer/PictureAddress.h"
#include "native/viewer/PictureCacheFolder.h"
#include "native/viewer/PictureGeometry.h"
#include "native/viewer/PictureHeader.h"
#include "native/viewer/PictureStore.h"
#include "platform/os/Paths.h"
#include "support/TestEnvironment.h"
#include "PictureFixtures.h"

namespace {

using native::PictureAddress;
using native::PictureGeometry;
using native::PictureStore;

TEST(PictureAddress, OnlyHttpAndHttpsAddressesAreFetched) {
  const struct {
    const char* address;
    bool network;
  } cases[] = {
      {"http://h/a/1", true},      {"https://h/a/1", true},         {"HTTPS://h/a/1", true}, {"httpphoto.png", false},
      {"http_cache/1.png", false}, {"/home/u/http://x.png", false}, {"ftp://h/1", false},    {"", false},
  };
  // Streaming the address into the failure message names the case that failed, since the loop
  // shares one assertion line.
  for (const auto& c : cases) EXPECT_EQ(PictureAddress::IsNetworkAddress(c.address), c.network) << c.address;
}

TEST(PictureAddress, DownloadUrlAndCacheNameComeFromTheLastSegment) {
  const struct {
    const char* address;
    const char* url;
    const char* cache_name;
  } cases[] = {
      {"https://files.example/group/pic/123", "https://files.example/microblog/filesvr/123?original", "123_original"},
      {"http://127.0.0.1:8080/a/b/c/77_small", "http://127.0.0.1:8080/microblog/filesvr/77_small?original",
       "77_small_original"},
      {"https://h/x/123?original", "https://h/microblog/filesvr/123?original", "123_original"},
      {"https://h/x/a:b*c|d<e>f\"g", "https://h/microblog/filesvr/a:b*c|d<e>f\"g?original", "a_b_c_d_e_f_g_original"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PictureAddress::DownloadUrl(c.address), c.url) << c.address;
    EXPECT_EQ(PictureAddress::CacheFileName(c.address), c.cache_name) << c.address;
  }
  // A segment of only dots comes back as "_..", so joined to a folder it cannot climb to the
  // parent.
  EXPECT_EQ(PictureAddress::SafeFileName("https://h/.."), "_..") << "a name of dots never names a folder";
}

// sendTime is accepted both as the string "100" and as the number 101; the pair of imgUrl and time
// decides whether a record is new.
TEST(PictureStore, KeepsOneRecordPerUrlAndTimeAndReadsMissingKeysAsEmpty) {
  PictureStore store;
  const std::string one = R"({"images":[{"msgId":"m1","groupId":"g","sendTime":"100","imgUrl":"https://h/p/1"}]})";
  EXPECT_EQ(store.SaveFromJson(one), 1);
  // The identical batch again adds nothing: the same URL at the same time is already stored.
  EXPECT_EQ(store.SaveFromJson(one), 0);
  EXPECT_EQ(store.SaveFromJson(R"({"images":[{"msgId":"m2","groupId":"g","sendTime":101,"imgUrl":"https://h/p/1"}]})"),
            1)
      << "another time is another record";
  // An entry with only imgUrl is still kept.
  EXPECT_EQ(store.SaveFromJson(R"({"images":[{"imgUrl":"https://h/p/9"}]})"), 1);
  ASSERT_EQ(store.Records().size(), 3u);
  EXPECT_EQ(store.Records()[0].file_id, "1");
  EXPECT_EQ(store.Records()[1].send_time, 101);
  // Missing msgId, groupId and sendTime read as empty strings and 0, while the file id still comes
  // from the URL.
  EXPECT_EQ(store.Records()[2], (native::PictureRecord{"", "9", "", 0, "https://h/p/9"}));
  // Empty text, non-JSON, a top-level array, a non-array "images" and truncated JSON each save
  // nothing; the count below shows the store is untouched.
  for (const char* bad : {"", "not json", "[1,2]", R"({"images":3})", R"({"images":[)"}) {
    EXPECT_EQ(store.SaveFromJson(bad), 0) << bad;
  }
  EXPECT_EQ(store.Records().size(), 3u);
}

TEST(PictureStore, GroupsSortByTimeAndFindThePictureByFileKeyAndTime) {
  PictureStore store;
  store.SaveFromJson(R"({"images":[
      {"msgId":"c","groupId":"g","sendTime":"300","imgUrl":"https://h/p/30_s"},
      {"msgId":"a","groupId":"g","sendTime":"100","imgUrl":"https://h/p/10_s"},
      {"msgId":"x","groupId":"other","sendTime":"200","imgUrl":"https://h/p/99"},
      {"msgId":"b","groupId":"g","sendTime":"200","imgUrl":"https://h/p/20_s"}]})");
  // Group returns only the records of "g", sorted by send time ascending, whatever order they were
  // saved in (300, 100, 200 in the batch).
  const auto group = store.Group("g");
  ASSERT_EQ(group.size(), 3u);
  EXPECT_EQ(group[0].msg_id, "a");
  EXPECT_EQ(group[1].msg_id, "b");
  EXPECT_EQ(group[2].msg_id, "c");
  // A lookup whose last segment is "20_original" finds the record stored from "20_s" at time 200,
  // which is position 1 after sorting.
  EXPECT_EQ(PictureAddress::IndexInGroup(group, "https://h/big/20_original", 200), 1u);
  EXPECT_EQ(PictureAddress::IndexInGroup(group, "https://h/big/20", 300), std::nullopt) << "time must match too";
  // Key 99 exists only in the group "other", so it is absent from this list.
  EXPECT_EQ(PictureAddress::IndexInGroup(group, "https://h/big/99", 200), std::nullopt);

  // The first removal succeeds; the second finds nothing left to remove.
  EXPECT_TRUE(store.Remove("g", "b"));
  EXPECT_FALSE(store.Remove("g", "b"));
  EXPECT_FALSE(store.Remove("other", "a")) << "group and message must both match";
  EXPECT_EQ(store.Group("g").size(), 2u);
}

TEST(PictureCacheFolder, IsPrivateToTheUserUnderTheirCacheFolder) {
  // The user id "u/../42" has its slashes replaced, giving the single folder name "u_.._42" under
  // CacheHome/Veltrion/tmpimg.
  const std::filesystem::path folder = native::PictureCacheFolder::Ensure("u/../42");
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder, platform::CacheHome() / "Veltrion" / "tmpimg" / "u_.._42");
  // The picture folder, tmpimg and Veltrion are each checked for mode 0700.
  for (const auto& level : {folder, folder.parent_path(), folder.parent_path().parent_path()}) {
    struct stat info {};
    ASSERT_EQ(::stat(level.c_str(), &info), 0) << level;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << level;
  }
  // A folder left open to others is narrowed again.
  ::chmod(folder.c_str(), 0755);
  // Calling Ensure again returns the same path and, as the next check shows, restores 0700 after
  // the folder was opened to 0755.
  EXPECT_EQ(native::PictureCacheFolder::Ensure("u/../42"), folder);
  struct stat info {};
  ::stat(folder.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // An empty user id maps to a folder named "unknown".
  EXPECT_EQ(native::PictureCacheFolder::PathFor("").filename(), "unknown");
}

// Trace of the third case: width overflow is 100/1100 ≈ 0.091 and height overflow is 100/900 ≈
// 0.111. The larger ratio wins, so 1100·8/9 = 977 and 900·8/9 = 800. The last two cases show that
// a reduction, once needed, is at least 0.1: 1010·0.9 = 909.
TEST(PictureGeometry, ScalesDownByTheLargerRatioAndAdaptsTheWindow) {
  const struct {
    SIZE picture, area, fitted;
  } fits[] = {
      {{500, 300}, {1000, 800}, {500, 300}},     // fits: natural size
      {{2000, 1000}, {1000, 800}, {1000, 500}},  // wider: (2000-1000)/2000
      {{1100, 900}, {1000, 800}, {977, 800}},    // both: the larger ratio 100/900
      {{1010, 100}, {1000, 800}, {909, 90}},     // only a little wider: 0.1 applies
      {{1000, 801}, {1000, 800}, {900, 720}},    // equal width counts as 0.1
  };
  for (const auto& c : fits) {
    EXPECT_EQ(PictureGeometry::FitSize(c.picture, c.area), c.fitted) << c.picture.cx << "x" << c.picture.cy;
  }
  // In a 1920x1040 work area, a 100x100 picture gets 615x415, 1000x500 gets 1200x600, and
  // 6000x4000 is held to 1880x1000.
  const RECT work{0, 0, 1920, 1040};
  const struct {
    SIZE picture, window;
  } windows[] = {
      {{100, 100}, {615, 415}},
      {{1000, 500}, {1200, 600}},
      {{6000, 4000}, {1880, 1000}},
  };
  for (const auto& c : windows) {
    EXPECT_EQ(PictureGeometry::AdaptedWindowSize(c.picture, work), c.window) << c.picture.cx;
  }
}

TEST(PictureGeometry, WheelStepsStayWithinTheZoomBounds) {
  PictureGeometry g;
  const RECT area{0, 0, 1000, 1000};
  g.SetPicture(SIZE{100, 50}, area);
  // The picture is centred at natural size: (1000−100)/2 = 450 and (1000−50)/2 = 475.
  EXPECT_EQ(g.Rect(), (RECT{450, 475, 550, 525}));
  ASSERT_TRUE(g.Zoom(true, POINT{500, 500}));
  // One wheel step grows each side by 20%, to 120x60, around the pointer at the centre.
  EXPECT_EQ(g.Rect(), (RECT{440, 470, 560, 530})) << "10 % of the width on each side, 10 % of the height";
  // steps counts inward and outward steps together.
  int steps = 0;
  while (g.Zoom(true, POINT{500, 500})) ++steps;
  // The height reaches its bound (ten times 50) first.
  EXPECT_LE(g.Rect().height(), 500);
  EXPECT_GT(g.Rect().height() * 1.2, 500) << "stops at the last step within ten times the size";
  while (g.Zoom(false, POINT{500, 500})) ++steps;
  EXPECT_GE(g.Rect().height(), PictureGeometry::kMinZoomSide);
  EXPECT_LE(g.Rect().height(), 11) << "one more step would go below 10 pixels";
  EXPECT_GT(steps, 10);
}

TEST(PictureGeometry, ALargePictureZoomsAroundThePointerAndPansWithoutGaps) {
  PictureGeometry g;
  const RECT area{0, 0, 400, 300};
  g.SetPicture(SIZE{400, 300}, area);
  // Three steps around the top-left corner take 400x300 to about 691x518, larger than the area,
  // with its corner still at 0,0.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(g.Zoom(true, POINT{0, 0}));
  EXPECT_TRUE(g.LargerThanArea());
  EXPECT_EQ(g.Rect().left, 0) << "the pointer's side stays at the edge, never leaving a gap";
  EXPECT_EQ(g.Rect().top, 0);
  EXPECT_TRUE(g.Pan(-50, -20));
  EXPECT_EQ(g.Rect().left, -50);
  // A pan far beyond the picture is clamped so the right and bottom edges meet the area's edges.
  EXPECT_TRUE(g.Pan(-10000, -10000));
  EXPECT_EQ(g.Rect().right, 400) << "panning stops at the far edge";
  EXPECT_EQ(g.Rect().bottom, 300);
}

TEST(PictureGeometry, TurnsSwapTheSidesAndComeAtMostOncePer200Ms) {
  PictureGeometry g;
  g.SetPicture(SIZE{200, 100}, RECT{0, 0, 1000, 1000});
  // A quarter turn swaps 200x100 to 100x200, which recentres at (1000−100)/2 = 450 and
  // (1000−200)/2 = 400.
  EXPECT_TRUE(g.Rotate(1000));
  EXPECT_EQ(g.RotationDegrees(), 90);
  EXPECT_EQ(g.Rect(), (RECT{450, 400, 550, 600}));
  const struct {
    std::int64_t at_ms;
    bool turns;
    int degrees;
  } steps[] = {{1100, false, 90}, {1199, false, 90}, {1200, true, 180}, {1500, true, 270}, {1700, true, 0}};
  for (const auto& s : steps) {
    EXPECT_EQ(g.Rotate(s.at_ms), s.turns) << s.at_ms;
    EXPECT_EQ(g.RotationDegrees(), s.degrees) << s.at_ms;
  }
}

TEST(PictureHeader, SizesAreReadBeforeDecodingAndUnknownBytesAreRefused) {
  using Rgb = vt::test::Colour;
  const auto png = native::PictureHeader::Read(vt::test::TwoColourPng(7, 5, Rgb{255, 0, 0}, Rgb{0, 0, 255}));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->format, "png");
  EXPECT_EQ(png->width, 7);
  EXPECT_EQ(png->height, 5);
  const auto jpeg = native::PictureHeader::Read(
      vt::test::WithExifOrientation(vt::test::TwoColourJpeg(64, 32, Rgb{255, 0, 0}, Rgb{0, 0, 255}), 6));
  // The EXIF block carrying orientation 6 sits before the frame header and is skipped.
  ASSERT_TRUE(jpeg) << "the frame header is found past an EXIF block";
  EXPECT_EQ(jpeg->extension, "jpg");
  EXPECT_EQ(jpeg->width, 64);
  const auto gif = native::PictureHeader::Read(vt::test::SolidFramesGif(4, 4, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}));
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->frame_count, 3);
  // The claimed 100000x100000 size is reported straight from the header, without decoding any
  // pixels.
  const auto bomb = native::PictureHeader::Read(vt::test::PngClaimingSize(100000, 100000));
  ASSERT_TRUE(bomb);
  EXPECT_EQ(bomb->width, 100000);
  // Plain text, a JPEG start marker followed directly by start-of-scan with no frame header, and a
  // bare GIF signature are each refused.
  for (const std::string& bad : {std::string("hello"), std::string("\xFF\xD8\xFF\xDA", 4), std::string("GIF89a")}) {
    EXPECT_FALSE(native::PictureHeader::Read(bad)) << bad;
  }
}

}  // namespace
