#pragma once
// The pixel bytes of a StatusNotifierItem pixmap: ARGB32 in network byte
// order, that is A, R, G, B for each pixel, row by row.
#include <cstdint>
#include <vector>

#include "platform/desktop/TrayIcon.h"

namespace platform::gtk {

// A fully transparent image of `width` by `height` when `image` is null or
// its pixels do not fill its size (the blank phase of a blinking icon).
// Answers the bytes and sets `width` and `height` to the image's size.
std::vector<std::uint8_t> StatusNotifierPixmap(const TrayIconImage* image, int& width, int& height);

}  // namespace platform::gtk
