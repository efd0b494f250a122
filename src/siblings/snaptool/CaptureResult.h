#pragma once
// Hands the capture's outcome to the receiver: the PNG written to the path
// it named (readable by this user alone), then message 0x5301 on its local
// channel with the absolute path as text, or with an empty text when the
// person cancelled or nothing could be written.
// Thread rules: any one thread.
#include <cairo.h>

#include <cstdint>
#include <string>

namespace snaptool {

inline constexpr std::uint32_t kCaptureResultMessage = 0x5301;

class CaptureResult {
 public:
  // Writes `image` as a PNG to `path` with mode 0600 (an existing file is
  // replaced in place and tightened to 0600; a symbolic link is refused).
  static bool WritePng(cairo_surface_t* image, const std::string& path, std::string* error);
  // Sends the path (empty: cancelled) to the channel; false when nobody
  // took it.
  static bool Deliver(const std::string& channel, const std::string& path);
};

}  // namespace snaptool
