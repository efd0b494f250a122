#pragma once
// Decodes the bytes of a picture file for the viewer with gdk-pixbuf:
// JPEG, PNG, GIF and WebP (where its loader is installed). The header is
// read first, and a picture whose size cannot be read or passes the limits
// is refused before any decoder allocates for it, so a small file claiming
// a huge size (a decompression bomb) costs nothing. Photos are turned as
// their EXIF orientation says. A still picture can be decoded at a reduced
// size first (JPEG decodes at a fraction of the work), to be shown at once
// and replaced by the full decode.
//
// Thread rules: stateless; any thread (the viewer decodes on a worker).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "native/viewer/PictureAnimation.h"
#include "native/viewer/PictureHeader.h"
#include "platform/WindowTypes.h"
#include "platform/toolkit/PictureFrame.h"

namespace native {

struct PictureLimits {
  int max_side_px = 30000;
  std::int64_t max_pixels = 80'000'000;  // a 24-megapixel photo passes with room
  std::size_t max_file_bytes = 256 * 1024 * 1024;
};

struct DecodedPicture {
  std::shared_ptr<const std::string> bytes;  // as read, for saving
  PictureHeader header;
  SIZE natural;  // after the EXIF turn
  int frame_count = 1;
  // A still picture: at full size, or (reduced) at most the asked side.
  std::shared_ptr<const platform::toolkit::PictureFrame> frame;
  bool reduced = false;
  // Two frames or more: the frames, made as they are shown.
  std::shared_ptr<PictureAnimation> animation;
};

class PictureDecoder {
 public:
  // Texts for the person (the viewer shows them in place of the picture).
  static constexpr const char* kUnreadableText = "无法读取这张图片。";
  static constexpr const char* kUnsupportedText = "无法显示这张图片：文件已损坏或不是支持的图片格式。";
  static constexpr const char* kTooLargeText = "这张图片尺寸过大，无法显示。";

  // `reduced_max_side` > 0: a still picture larger than that is decoded
  // scaled to fit it (keeping its proportions). Nothing, with `error` set
  // to one of the texts above, when the picture cannot be shown.
  static std::optional<DecodedPicture> Decode(std::shared_ptr<const std::string> bytes, int reduced_max_side,
                                              const PictureLimits& limits, std::string* error);
  static std::optional<DecodedPicture> DecodeFile(const std::string& path, int reduced_max_side,
                                                  const PictureLimits& limits, std::string* error);
};

}  // namespace native
