/*
 * Works out which grid blocks a mosaic stroke covers and the average colour that fills each one.
 * Covered stamps a square brush at the stroke's first point and then at evenly spaced points along
 * each segment, collecting grid cells in an ordered set so that overlaps count once. It then cuts
 * each cell to the bounds. MeanColour averages the red, green and blue channels of a 32-bit
 * 0x00RRGGBB buffer, rounding to the nearest value.
 */
#include "siblings/snaptool/MosaicBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

namespace snaptool {

namespace {

// Division that rounds toward negative infinity, so a point left of or above the origin falls in
// block -1 rather than 0: FloorDiv(-1, 16) = -((1 + 15) / 16) = -1, where plain -1 / 16 would give
// 0; `b` must be positive.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

std::vector<SnapRect> MosaicBlocks::Covered(const std::vector<SnapPoint>& stroke, int brush_px, int block_px,
                                            const SnapRect& bounds) {
  if (brush_px < 1 || block_px < 1 || stroke.empty() || bounds.Empty()) return {};
  // (row, column) of each block, so the set comes out in row order.
  std::set<std::pair<int, int>> cells;
  const int half = brush_px / 2;
  // The brush covers brush_px pixels with `half` of them before the centre: brush 5 at cx 10 spans
  // 8..12, which with 4-pixel blocks is columns 2 and 3.
  auto stamp = [&](int cx, int cy) {
    const int left = cx - half;
    const int top = cy - half;
    const int right = left + brush_px - 1;
    const int bottom = top + brush_px - 1;
    for (int row = FloorDiv(top, block_px); row <= FloorDiv(bottom, block_px); ++row) {
      for (int column = FloorDiv(left, block_px); column <= FloorDiv(right, block_px); ++column) {
        cells.insert({row, column});
      }
    }
  };
  stamp(stroke.front().x, stroke.front().y);
  for (std::size_t i = 1; i < stroke.size(); ++i) {
    const SnapPoint a = stroke[i - 1];
    const SnapPoint b = stroke[i];
    // Stamps no farther apart than a block, so a fast stroke leaves no gaps.
    const int distance = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
    // Example: a 50-pixel jump with block 16 and brush 8 gives spacing 8 and steps (50 + 7) / 8 =
    // 7.
    const int spacing = std::max(1, std::min(block_px, brush_px));
    const int steps = std::max(1, (distance + spacing - 1) / spacing);
    for (int s = 1; s <= steps; ++s) {
      // At s == steps the offset is exact, so every segment ends with a stamp on b itself.
      stamp(a.x + static_cast<int>(std::lround(double(b.x - a.x) * s / steps)),
            a.y + static_cast<int>(std::lround(double(b.y - a.y) * s / steps)));
    }
  }
  std::vector<SnapRect> blocks;
  for (const auto& [row, column] : cells) {
    // Blocks at the edge of `bounds` come out shorter; blocks wholly outside are dropped.
    const SnapRect block = SnapRect{column * block_px, row * block_px, block_px, block_px}.Intersect(bounds);
    if (!block.Empty()) blocks.push_back(block);
  }
  return blocks;
}

std::uint32_t MosaicBlocks::MeanColour(const std::uint8_t* pixels, int stride_bytes, int image_width, int image_height,
                                       const SnapRect& block) {
  const SnapRect inside = block.Intersect({0, 0, image_width, image_height});
  if (inside.Empty() || !pixels) return 0;
  std::uint64_t red = 0, green = 0, blue = 0;
  for (int y = inside.y; y < inside.Bottom(); ++y) {
    const std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride_bytes;
    for (int x = inside.x; x < inside.Right(); ++x) {
      std::uint32_t pixel;
      std::memcpy(&pixel, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
      red += (pixel >> 16) & 0xff;
      green += (pixel >> 8) & 0xff;
      blue += pixel & 0xff;
    }
  }
  // Summing into 64 bits keeps a large block from overflowing.
  const std::uint64_t count = static_cast<std::uint64_t>(inside.width) * inside.height;
  // Rounds half up: a sum of 5 over 2 pixels gives (5 + 1) / 2 = 3.
  auto mean = [count](std::uint64_t sum) { return static_cast<std::uint32_t>((sum + count / 2) / count); };
  return (mean(red) << 16) | (mean(green) << 8) | mean(blue);
}

}  // namespace snaptool
