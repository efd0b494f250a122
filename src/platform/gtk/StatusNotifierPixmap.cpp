/*
 * Converts a tray image's 32-bit ARGB pixels into StatusNotifierItem pixmap bytes, with alpha
 * first and then red, green, blue. When there is no usable image, it returns a zero-filled buffer
 * of at least 1×1.
 */
#include "platform/gtk/StatusNotifierPixmap.h"

namespace platform::gtk {

std::vector<std::uint8_t> StatusNotifierPixmap(const TrayIconImage* image, int& width, int& height) {
  const bool have = image && image->width > 0 && image->height > 0 &&
                    image->argb.size() == static_cast<size_t>(image->width) * image->height;
  if (have) {
    width = image->width;
    height = image->height;
  }
  // Without an image, the caller's sizes are kept and raised to at least 1, so 0×0 becomes 1×1.
  width = width > 0 ? width : 1;
  height = height > 0 ? height : 1;
  std::vector<std::uint8_t> bytes(static_cast<size_t>(width) * height * 4, 0);
  if (!have) return bytes;
  for (size_t i = 0; i < image->argb.size(); ++i) {
    const std::uint32_t argb = image->argb[i];
    // Splits each pixel from its high byte down. For example, 0x80FF0000 becomes 80 FF 00 00.
    bytes[i * 4 + 0] = static_cast<std::uint8_t>(argb >> 24);
    bytes[i * 4 + 1] = static_cast<std::uint8_t>(argb >> 16);
    bytes[i * 4 + 2] = static_cast<std::uint8_t>(argb >> 8);
    bytes[i * 4 + 3] = static_cast<std::uint8_t>(argb);
  }
  return bytes;
}

}  // namespace platform::gtk
