#pragma once
// The mosaic brush: which blocks of the screen a stroke covers, and the
// colour each block is filled with (the mean of the frozen image's pixels
// in it). Blocks lie on a grid anchored at the screen's corner, so strokes
// that cross each other fill the same blocks with the same colour.
// Thread rules: pure functions.
#include <cstdint>
#include <vector>

#include "siblings/snaptool/SnapRect.h"

namespace snaptool {

class MosaicBlocks {
 public:
  // The blocks (each `block_px` square, cut to `bounds`) that a square brush
  // of `brush_px` touches anywhere along the stroke, in row order, each
  // once. Empty for a block or brush size below 1 or a stroke without
  // points.
  static std::vector<SnapRect> Covered(const std::vector<SnapPoint>& stroke, int brush_px, int block_px,
                                       const SnapRect& bounds);

  // The mean colour (0xRRGGBB) of `block` in an image of 32-bit pixels
  // 0x00RRGGBB (cairo's RGB24) with `stride_bytes` per row; the block is cut
  // to the image first. 0 when nothing of it lies in the image.
  static std::uint32_t MeanColour(const std::uint8_t* pixels, int stride_bytes, int image_width, int image_height,
                                  const SnapRect& block);
};

}  // namespace snaptool
