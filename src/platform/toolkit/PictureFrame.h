#pragma once
// A decoded picture as a rendering backend draws it: 32-bit pixels,
// premultiplied alpha, native-endian 0xAARRGGBB (cairo's ARGB32), rows of
// `stride` bytes. Frames are immutable once made and shared between the
// control that owns the picture and the backend that paints it.
#include <cstdint>
#include <vector>

namespace platform::toolkit {

struct PictureFrame {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<std::uint8_t> pixels;
};

}  // namespace platform::toolkit
