// Decoding with gdk-pixbuf: colours land where they belong, photos turn as
// their EXIF says, large stills come reduced first, animations give their
// frames one at a time, and bad files fail with a message before anything
// large is allocated.
#include <gtest/gtest.h>

#include <memory>

#include "native/viewer/PictureDecoder.h"
#include "PictureFixtures.h"

namespace {

using native::PictureDecoder;
using vt::test::Near;
using vt::test::PixelAt;
using Rgb = vt::test::Colour;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kGreen{0, 255, 0};

// This wraps the bytes in the shared const string that Decode takes. A `reduced` of 0 asks for
// full size, and the limits are left at their defaults.
std::optional<native::DecodedPicture> Decode(const std::string& bytes, int reduced = 0, std::string* error = nullptr,
                                             native::PictureLimits limits = {}) {
  return PictureDecoder::Decode(std::make_shared<const std::string>(bytes), reduced, limits, error);
}

TEST(PictureDecoder, StillPicturesKeepTheirBytesColoursAndSize) {
  for (const std::string& bytes :
       {vt::test::TwoColourPng(40, 20, kRed, kBlue), vt::test::TwoColourJpeg(40, 20, kRed, kBlue)}) {
    const auto picture = Decode(bytes);
    ASSERT_TRUE(picture);
    // The same check runs for PNG and for JPEG. The decoded picture holds the loaded bytes
    // unchanged, one frame, no reduction, and the 40x20 size.
    EXPECT_EQ(*picture->bytes, bytes) << "the bytes stay as loaded, for saving";
    EXPECT_EQ(picture->natural, (SIZE{40, 20}));
    EXPECT_EQ(picture->frame_count, 1);
    EXPECT_FALSE(picture->reduced);
    // x = 5 falls in the left (red) half of the 40-pixel width, and x = 35 in the right (blue)
    // half.
    EXPECT_TRUE(Near(PixelAt(*picture->frame, 5, 10), kRed));
    EXPECT_TRUE(Near(PixelAt(*picture->frame, 35, 10), kBlue));
  }
}

TEST(PictureDecoder, PhotosTurnAsTheirExifOrientationSays) {
  // Orientation 6: the camera was turned; the picture is shown a quarter
  // turn clockwise, so its left half comes out on top.
  const auto picture = Decode(vt::test::WithExifOrientation(vt::test::TwoColourJpeg(64, 32, kRed, kBlue), 6));
  ASSERT_TRUE(picture);
  // The 64x32 source comes out 32x64 after the quarter turn. Its red left half now covers the top
  // rows, so y = 8 reads red and y = 56 reads blue.
  EXPECT_EQ(picture->natural, (SIZE{32, 64}));
  ASSERT_EQ(picture->frame->width, 32);
  EXPECT_TRUE(Near(PixelAt(*picture->frame, 16, 8), kRed));
  EXPECT_TRUE(Near(PixelAt(*picture->frame, 16, 56), kBlue));
}

TEST(PictureDecoder, LargeStillsComeReducedFirstWithTheirFullSizeKnown) {
  const std::string photo = vt::test::WithExifOrientation(vt::test::TwoColourJpeg(1600, 800, kRed, kBlue), 6);
  // A limit of 400 on a 1600x800 photo gives a smaller frame, but `natural` still reports the full
  // size after turning, 800x1600.
  const auto reduced = Decode(photo, 400);
  ASSERT_TRUE(reduced);
  EXPECT_TRUE(reduced->reduced);
  EXPECT_EQ(reduced->natural, (SIZE{800, 1600})) << "turned, and at full size";
  EXPECT_LE(std::max(reduced->frame->width, reduced->frame->height), 400);
  // Once turned, the reduced frame keeps the 1:2 shape of the full 800x1600 picture.
  EXPECT_EQ(reduced->frame->height, 2 * reduced->frame->width) << "turned like the full picture";
  EXPECT_TRUE(Near(PixelAt(*reduced->frame, reduced->frame->width / 2, 10), kRed));
  const auto full = Decode(photo, 0);
  ASSERT_TRUE(full);
  // With 0 the same photo decodes at full size, so it is 800 wide once turned.
  EXPECT_EQ(full->frame->width, 800);
}

TEST(PictureDecoder, AnimationsGiveFramesOneAtATimeWithTheirDelays) {
  // The reduce value of 4 is ignored for animations. A delay of 20 hundredths comes out as 200 ms.
  const auto picture = Decode(vt::test::SolidFramesGif(8, 8, {kRed, kGreen, kBlue}, 20), 4);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->frame_count, 3);
  EXPECT_EQ(picture->header.extension, "gif");
  ASSERT_TRUE(picture->animation);
  EXPECT_FALSE(picture->reduced) << "animations are never reduced";
  EXPECT_EQ(picture->animation->DelayMs(), 200);
  std::vector<Rgb> seen;
  // Four reads over three frames show the order red, green, blue and then red again, proving the
  // animation loops back to the first frame.
  for (int i = 0; i < 4; ++i) {
    seen.push_back(PixelAt(*picture->animation->Frame(), 4, 4));
    picture->animation->Advance();
  }
  EXPECT_TRUE(Near(seen[0], kRed));
  EXPECT_TRUE(Near(seen[1], kGreen));
  EXPECT_TRUE(Near(seen[2], kBlue));
  EXPECT_TRUE(Near(seen[3], kRed)) << "loops";
}

TEST(PictureDecoder, BadFilesFailWithAMessageAndHugeOnesBeforeDecoding) {
  const std::string png = vt::test::TwoColourPng(64, 64, kRed, kBlue);
  const std::string jpeg = vt::test::TwoColourJpeg(64, 64, kRed, kBlue);
  const std::string gif = vt::test::SolidFramesGif(8, 8, {kRed, kGreen});
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"truncated PNG", png.substr(0, png.size() / 2), PictureDecoder::kUnsupportedText},
      {"truncated JPEG", jpeg.substr(0, jpeg.size() - 200), PictureDecoder::kUnsupportedText},
      {"truncated GIF", gif.substr(0, gif.size() - 4), PictureDecoder::kUnsupportedText},
      {"not a picture", "just some text, not a picture at all", PictureDecoder::kUnsupportedText},
      {"a bomb's header", vt::test::PngClaimingSize(100000, 100000), PictureDecoder::kTooLargeText},
      {"too many pixels", vt::test::PngClaimingSize(20000, 20000), PictureDecoder::kTooLargeText},
      {"wrong name, right bytes", png, nullptr},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto picture = Decode(c.bytes, 0, &error);
    EXPECT_EQ(picture.has_value(), c.message == nullptr) << c.what;
    if (c.message) {
      EXPECT_EQ(error, c.message) << c.what;
    }
  }
  std::string error;
  // A path that cannot be read gives kUnreadableText, which is distinct from the decoding failures
  // in the table above.
  EXPECT_FALSE(PictureDecoder::DecodeFile("/nonexistent/picture.png", 0, {}, &error));
  EXPECT_EQ(error, PictureDecoder::kUnreadableText);
}

}  // namespace
