/*
 * Checks the mosaic helpers: Covered turns a brush stroke into the grid blocks it touches, cut to
 * a bounding region, and MeanColour averages the pixels of a rectangle in a raw RGB24 buffer.
 * Every expected result is spelled out in full.
 */
#include "siblings/snaptool/MosaicBlocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace snaptool {
namespace {

const SnapRect kScreen{0, 0, 100, 100};

TEST(MosaicBlocksTest, BlocksLieOnTheScreenGridAndAreCutToTheRegion) {
  struct Case {
    const char* what;
    std::vector<SnapPoint> stroke;
    int brush, block;
    SnapRect bounds;
    std::vector<SnapRect> expected;
  } cases[] = {
      {"a dot inside one block", {{13, 13}}, 4, 10, kScreen, {{10, 10, 10, 10}}},
      {"a dot across four blocks",
       {{20, 20}},
       4,
       10,
       kScreen,
       {{10, 10, 10, 10}, {20, 10, 10, 10}, {10, 20, 10, 10}, {20, 20, 10, 10}}},
      {"a fast stroke leaves no gap",
       {{5, 5}, {45, 5}},
       2,
       10,
       kScreen,
       {{0, 0, 10, 10}, {10, 0, 10, 10}, {20, 0, 10, 10}, {30, 0, 10, 10}, {40, 0, 10, 10}}},
      {"cut to the region", {{5, 5}, {25, 5}}, 2, 10, {8, 0, 15, 50}, {{8, 0, 2, 10}, {10, 0, 10, 10}, {20, 0, 3, 10}}},
      {"off the screen", {{-30, -30}}, 4, 10, kScreen, {}},
      {"no stroke", {}, 4, 10, kScreen, {}},
      {"no block size", {{5, 5}}, 4, 0, kScreen, {}},
  };
  for (const Case& c : cases) {
    // Blocks are compared as ordered vectors, row by row and left to right, as the four-block case
    // lists them. For "cut to the region", the stroke touches blocks at x 0, 10 and 20; bounds
    // from 8 to 23 cut them to 8..10 (width 2), 10..20 and 20..23 (width 3).
    EXPECT_EQ(MosaicBlocks::Covered(c.stroke, c.brush, c.block, c.bounds), c.expected) << c.what;
  }
}

TEST(MosaicBlocksTest, MeanColourAveragesEachChannelInsideTheImage) {
  // 4 x 2 pixels, RGB24 with a padded stride: left half red and blue, right
  // half white.
  const int stride = 5 * 4;
  std::vector<std::uint8_t> image(stride * 2, 0xee);  // padding must not count
  const std::uint32_t pixels[2][4] = {{0xff0000, 0x0000ff, 0xffffff, 0xffffff},
                                      {0x0000ff, 0xff0000, 0xffffff, 0xffffff}};
  // Each row's four pixels go to the row start; the fifth word of each row keeps its 0xee padding
  // bytes.
  for (int y = 0; y < 2; ++y) std::memcpy(image.data() + y * stride, pixels[y], sizeof pixels[y]);

  // Two red and two blue pixels give red 510 / 4 = 127.5, which appears as 0x80, so the mean is
  // rounded rather than truncated; the same holds for blue, and green stays 0.
  EXPECT_EQ(MosaicBlocks::MeanColour(image.data(), stride, 4, 2, {0, 0, 2, 2}), 0x800080u);
  EXPECT_EQ(MosaicBlocks::MeanColour(image.data(), stride, 4, 2, {2, 0, 2, 2}), 0xffffffu);
  // Partly outside: only the pixels inside count.
  EXPECT_EQ(MosaicBlocks::MeanColour(image.data(), stride, 4, 2, {3, 1, 10, 10}), 0xffffffu);
  EXPECT_EQ(MosaicBlocks::MeanColour(image.data(), stride, 4, 2, {0, 0, 1, 1}), 0xff0000u);
  // A rectangle starting at x 4 lies wholly outside the 4-pixel-wide image; with no pixels counted
  // the result is 0.
  EXPECT_EQ(MosaicBlocks::MeanColour(image.data(), stride, 4, 2, {4, 0, 2, 2}), 0u);
}

}  // namespace
}  // namespace snaptool
