#pragma once
// What a picture file says about itself before anything is decoded: its
// format (JPEG, PNG, GIF or WebP, recognised by their signatures), its
// width and height as the header gives them, whether the file is whole,
// and for a GIF the number of frames (image blocks) it holds. The viewer refuses pictures whose size
// it cannot read or that are larger than it will decode, so a small file
// that claims a huge size never reaches a decoder.
//
// Thread rules: pure functions, any thread.
#include <optional>
#include <string>
#include <string_view>

namespace native {

struct PictureHeader {
  std::string format;     // the decoder's name: "jpeg", "png", "gif", "webp"
  std::string extension;  // "jpg", "png", "gif", "webp"
  int width = 0;
  int height = 0;
  int frame_count = 1;  // counted for GIFs only
  // The file reaches its format's end mark (PNG's IEND, JPEG's end of
  // image, GIF's trailer, the RIFF length); decoders would otherwise show
  // a cut file as a partly grey picture.
  bool complete = false;

  // Nothing when the bytes are not one of the four formats or their size
  // cannot be read.
  static std::optional<PictureHeader> Read(std::string_view bytes);
};

}  // namespace native
