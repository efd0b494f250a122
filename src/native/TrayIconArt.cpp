/*
 * Renders a tray icon pixel by pixel into a new 32 x 32 ARGB image. The image is a disc in the
 * state's colour with a one-pixel blended rim, two white strokes forming a V and, for state 1
 * only, a white dot at the V's upper right. Draw keeps no state between calls.
 */
#include "native/TrayIconArt.h"

#include <algorithm>
#include <cmath>

namespace native {
namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFF;

// Distance from point p to the segment a-b.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  // t is the projection of p onto the line, clamped so that points beyond either end measure to
  // that end point.
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

std::uint32_t WithAlpha(std::uint32_t colour, double coverage) {
  // Replaces the colour's alpha byte. Coverage 0.5 gives 0.5 * 255 + 0.5 = 128, rounded rather
  // than truncated.
  const auto alpha = static_cast<std::uint32_t>(std::clamp(coverage, 0.0, 1.0) * 255.0 + 0.5);
  return (alpha << 24) | (colour & 0x00FFFFFF);
}

}  // namespace

std::shared_ptr<const platform::TrayIconImage> TrayIconArt::Draw(int state) {
  std::uint32_t badge = 0;
  switch (state) {
    case 0: badge = kNormalColour; break;
    case 1: badge = kBlinkColour; break;
    case 4: badge = kGreyColour; break;
    default: return nullptr;
  }
  auto image = std::make_shared<platform::TrayIconImage>();
  image->width = image->height = kSize;
  image->argb.resize(kSize * kSize);
  const double centre = kSize / 2.0, radius = kSize / 2.0 - 1.0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      // Anti-aliased edge of the badge: one pixel of blend.
      const double inside = radius - std::hypot(px - centre, py - centre) + 0.5;
      std::uint32_t pixel = inside <= 0 ? 0 : WithAlpha(badge, inside);
      if (inside > 0) {
        const double stroke = std::min(SegmentDistance(px, py, 9, 9, 16, 24), SegmentDistance(px, py, 16, 24, 23, 9));
        const bool dot = state == 1 && std::hypot(px - 24, py - 9) < 3.2;
        if (stroke < 2.2 || dot) pixel = kWhite;
      }
      image->argb[static_cast<size_t>(y) * kSize + x] = pixel;
    }
  }
  return image;
}

}  // namespace native
