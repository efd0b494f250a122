#pragma once
// Where the viewer draws its picture: the rectangle inside the picture
// control's area (the control less its margins), the quarter turns, the
// zoom bounds, and the window size a new picture asks for.
//
//   - A picture larger than the area in either direction is scaled down by
//     one ratio for both directions: per direction (picture - area) /
//     picture where the picture is larger, else 0.1 (a ratio of exactly 0
//     counts as 0.1); the larger ratio applies.
//   - The wheel grows or shrinks the rectangle by 10 % of its width on the
//     left and on the right and 10 % of its height at the top and bottom
//     (10 pixels when 10 % is below one); a step that would leave the zoom
//     bounds (10 x 10 up to ten times the natural size) does nothing. A
//     picture that fits the area stays centred; a larger one keeps the
//     point under the pointer where it is.
//   - Turning swaps width and height and centres the picture again; turns
//     within 200 ms of the previous one are ignored.
//
// Thread rules: a plain value; the user-interface thread uses it.
#include <cstdint>

#include "platform/WindowTypes.h"

namespace native {

class PictureGeometry {
 public:
  static constexpr int kMinWindowWidth = 615;
  static constexpr int kMinWindowHeight = 415;
  static constexpr int kMinZoomSide = 10;
  static constexpr int kMaxZoomFactor = 10;
  static constexpr std::int64_t kRotateDebounceMs = 200;

  // The scale-down rule.
  static SIZE FitSize(SIZE picture, SIZE area);
  // The window a new picture asks for: 1.2 times the picture (truncated)
  // where that is above the minimum window size, else the minimum; each
  // capped by the work area less 20 pixels on every side.
  static SIZE AdaptedWindowSize(SIZE picture, const RECT& work_area);
  static RECT Centred(SIZE size, const RECT& area);

  // A new picture of `natural` size in `area`: no turn, scaled down when
  // larger, centred.
  void SetPicture(SIZE natural, const RECT& area);
  // The area changed (the window was resized): the picture is centred in
  // it, at the size it has.
  void SetArea(const RECT& area);
  // One wheel step around `pointer` (control coordinates); false when the
  // step would leave the zoom bounds.
  bool Zoom(bool zoom_in, POINT pointer);
  // Moves a picture larger than the area by (dx, dy), never leaving a gap
  // at an edge it covers; false when nothing moved.
  bool Pan(int dx, int dy);
  // The next quarter turn, unless one was made within the debounce time
  // (`now_ms` on the desktop clock); false when ignored.
  bool Rotate(std::int64_t now_ms);
  void ResetRotation();

  const RECT& Rect() const { return rect_; }
  const RECT& Area() const { return area_; }
  SIZE Natural() const { return natural_; }
  int RotationDegrees() const { return rotation_; }
  // Larger than the area in either direction (the picture can be dragged).
  bool LargerThanArea() const;
  bool HasPicture() const { return natural_.cx > 0 && natural_.cy > 0; }

 private:
  void Place(int width, int height, POINT anchor, double fx, double fy);

  SIZE natural_{0, 0};
  RECT area_{};
  RECT rect_{};
  int rotation_ = 0;
  std::int64_t last_rotate_ms_ = 0;
  bool rotated_once_ = false;
};

}  // namespace native
