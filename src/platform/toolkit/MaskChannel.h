#pragma once
// Turns one channel of a mask picture into alpha values: the "imageMask"
// control shows its skin only where its mask's channel (red by default,
// ".r") is bright. Pixels are 32-bit words 0xAARRGGBB, as cairo's ARGB32
// surfaces hold them; the mask is painted opaque, so its colours are not
// premultiplied by a partial alpha.
//
// Thread rules: none (pure).
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::toolkit {

// The channel a mask name ends in: "_skin.photomask.g" -> 'g'; 'r' when
// the name ends in no single-letter channel.
inline char MaskChannelOf(const std::string& mask) {
  const std::size_t dot = mask.rfind('.');
  if (dot != std::string::npos && dot + 2 == mask.size()) {
    const char c = mask.back();
    if (c == 'r' || c == 'g' || c == 'b' || c == 'a') return c;
  }
  return 'r';
}

// The mask skin's name without its channel suffix.
inline std::string MaskSkinOf(const std::string& mask) {
  const std::size_t dot = mask.rfind('.');
  if (dot != std::string::npos && dot + 2 == mask.size() && MaskChannelOf(mask) == mask.back()) {
    return mask.substr(0, dot);
  }
  return mask;
}

// Writes width x height alpha bytes (rows `alpha_stride` apart) from the
// chosen channel of `pixels` (rows `pixel_stride` bytes apart).
inline void AlphaFromChannel(const unsigned char* pixels, int width, int height, int pixel_stride, char channel,
                             unsigned char* alpha, int alpha_stride) {
  const int shift = channel == 'a' ? 24 : channel == 'g' ? 8 : channel == 'b' ? 0 : 16;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * pixel_stride);
    unsigned char* out = alpha + static_cast<std::ptrdiff_t>(y) * alpha_stride;
    for (int x = 0; x < width; ++x) out[x] = static_cast<unsigned char>((row[x] >> shift) & 0xFF);
  }
}

}  // namespace platform::toolkit
