// Arbitrary bytes as a picture file: reading the header must never read
// past the bytes, and whatever it accepts within the limits must decode or
// fail cleanly.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "native/viewer/PictureDecoder.h"
#include "native/viewer/PictureHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
  const auto header = native::PictureHeader::Read(*bytes);
  if (header && (header->width <= 0 || header->height <= 0 || header->frame_count < 0)) __builtin_trap();
  native::PictureLimits limits;
  limits.max_side_px = 512;
  limits.max_pixels = 512 * 512;
  std::string error;
  const auto picture = native::PictureDecoder::Decode(bytes, 64, limits, &error);
  if (!picture && error.empty()) __builtin_trap();
  if (picture && picture->animation) {
    for (int i = 0; i < 4; ++i) picture->animation->Advance();
  }
  return 0;
}
