/*
 * Places the viewer's picture rectangle inside an area through new pictures, area changes, wheel
 * zoom, drags and quarter turns. Until SetPicture gives a natural size with both sides positive,
 * Zoom, Pan and Rotate answer false. Zoom and Pan end in Place, which centres a side that fits and
 * clamps a larger one so it covers the area. SetArea, Rotate and ResetRotation recentre instead,
 * dropping any pan offset.
 */
#include "native/viewer/PictureGeometry.h"

#include <algorithm>

namespace native {

namespace {

// Products like 2000 * 0.6 land a hair below the whole number in binary;
// truncation must not turn 1200 into 1199.
int Truncate(double value) { return static_cast<int>(value + 1e-9); }

// One direction of a placement: a size that fits is centred, a larger one
// starts at `wanted` but never leaves a gap at either edge of the area.
int PlaceAlong(int wanted, int size, int area_start, int area_size) {
  if (size <= area_size) return area_start + (area_size - size) / 2;
  // Reached only when size exceeds area_size, so the lower bound is below area_start as std::clamp
  // requires. With area 0..800 and size 1000, wanted 50 gives 0 and wanted -300 gives -200.
  return std::clamp(wanted, area_start + area_size - size, area_start);
}

// 10 % of a side, 10 pixels when that is below one.
int ZoomStep(int side) { return side * 0.1 < 1.0 ? 10 : Truncate(side * 0.1); }

}  // namespace

SIZE PictureGeometry::FitSize(SIZE picture, SIZE area) {
  if (picture.cx <= area.cx && picture.cy <= area.cy) return picture;
  auto ratio = [](int size, int room) {
    const double r = size > room ? static_cast<double>(size - room) / size : 0.1;
    return r == 0.0 ? 0.1 : r;
  };
  // 2000 x 1000 in 1200 x 800 gives ratios 0.4 and 0.2, so 1200 x 600. 1300 x 500 in the same area
  // gives about 0.077 and 0.1, so 1170 x 450.
  const double r = std::max(ratio(picture.cx, area.cx), ratio(picture.cy, area.cy));
  return SIZE{Truncate(picture.cx - picture.cx * r), Truncate(picture.cy - picture.cy * r)};
}

SIZE PictureGeometry::AdaptedWindowSize(SIZE picture, const RECT& work_area) {
  // A 1000 x 500 picture asks for 1200 x 600, while a 600 x 400 one gets 615 x 415.
  int width = picture.cx > kMinWindowWidth ? Truncate(picture.cx * 1.2) : kMinWindowWidth;
  int height = picture.cy > kMinWindowHeight ? Truncate(picture.cy * 1.2) : kMinWindowHeight;
  width = std::min(width, work_area.width() - 40);
  height = std::min(height, work_area.height() - 40);
  return SIZE{width, height};
}

RECT PictureGeometry::Centred(SIZE size, const RECT& area) {
  const int left = area.left + (area.width() - size.cx) / 2;
  const int top = area.top + (area.height() - size.cy) / 2;
  return RECT{left, top, left + size.cx, top + size.cy};
}

void PictureGeometry::SetPicture(SIZE natural, const RECT& area) {
  natural_ = natural;
  area_ = area;
  rotation_ = 0;
  rotated_once_ = false;
  rect_ = Centred(FitSize(natural, SIZE{area.width(), area.height()}), area);
}

void PictureGeometry::SetArea(const RECT& area) {
  area_ = area;
  rect_ = Centred(SIZE{rect_.width(), rect_.height()}, area);
}

bool PictureGeometry::LargerThanArea() const {
  return rect_.width() > area_.width() || rect_.height() > area_.height();
}

void PictureGeometry::Place(int width, int height, POINT anchor, double fx, double fy) {
  const int left = PlaceAlong(anchor.x - Truncate(fx * width), width, area_.left, area_.width());
  const int top = PlaceAlong(anchor.y - Truncate(fy * height), height, area_.top, area_.height());
  rect_ = RECT{left, top, left + width, top + height};
}

bool PictureGeometry::Zoom(bool zoom_in, POINT pointer) {
  if (!HasPicture()) return false;
  const int width = rect_.width();
  const int height = rect_.height();
  const int sign = zoom_in ? 1 : -1;
  // Width 500 gives step 50, so 600 in or 400 out. Width 5 gives step 10, so 25 in or -15 out,
  // which the check below rejects.
  const int new_width = width + sign * 2 * ZoomStep(width);
  const int new_height = height + sign * 2 * ZoomStep(height);
  const bool turned = rotation_ == 90 || rotation_ == 270;
  const int max_width = kMaxZoomFactor * (turned ? natural_.cy : natural_.cx);
  const int max_height = kMaxZoomFactor * (turned ? natural_.cx : natural_.cy);
  if (new_width < kMinZoomSide || new_height < kMinZoomSide || new_width > max_width || new_height > max_height) {
    return false;
  }
  // The pointer as a fraction of the rectangle, clamped to its edges. Left 100, width 500 and
  // pointer 350 give 0.5, so a 600-wide step wants left 50; Place keeps that unless the side fits.
  const double fx = width > 0 ? std::clamp(static_cast<double>(pointer.x - rect_.left) / width, 0.0, 1.0) : 0.5;
  const double fy = height > 0 ? std::clamp(static_cast<double>(pointer.y - rect_.top) / height, 0.0, 1.0) : 0.5;
  const POINT anchor{rect_.left + Truncate(fx * width), rect_.top + Truncate(fy * height)};
  Place(new_width, new_height, anchor, fx, fy);
  return true;
}

bool PictureGeometry::Pan(int dx, int dy) {
  if (!HasPicture() || !LargerThanArea()) return false;
  const RECT before = rect_;
  // Weights of 0 make the anchor the wanted top-left. A move past an edge is clamped back, and a
  // move that is wholly absorbed answers false.
  Place(rect_.width(), rect_.height(), POINT{rect_.left + dx, rect_.top + dy}, 0.0, 0.0);
  return !(before == rect_);
}

bool PictureGeometry::Rotate(std::int64_t now_ms) {
  if (!HasPicture()) return false;
  // rotated_once_ lets the first turn through whatever now_ms is, since last_rotate_ms_ starts at
  // 0.
  if (rotated_once_ && now_ms - last_rotate_ms_ < kRotateDebounceMs) return false;
  rotated_once_ = true;
  last_rotate_ms_ = now_ms;
  rotation_ = (rotation_ + 90) % 360;
  rect_ = Centred(SIZE{rect_.height(), rect_.width()}, area_);
  return true;
}

void PictureGeometry::ResetRotation() {
  if (rotation_ == 90 || rotation_ == 270) rect_ = Centred(SIZE{rect_.height(), rect_.width()}, area_);
  rotation_ = 0;
  rotated_once_ = false;
}

}  // namespace native
