#pragma once
// Points and rectangles in screen pixels (the root window's coordinates).
// A rectangle holds the pixels x .. x+width-1 and y .. y+height-1.
// Thread rules: plain values.
#include <algorithm>

namespace snaptool {

struct SnapPoint {
  int x = 0;
  int y = 0;
  bool operator==(const SnapPoint&) const = default;
};

struct SnapRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool operator==(const SnapRect&) const = default;
  bool Empty() const { return width <= 0 || height <= 0; }
  int Right() const { return x + width; }    // one past the last column
  int Bottom() const { return y + height; }  // one past the last row
  bool Contains(SnapPoint p) const { return p.x >= x && p.y >= y && p.x < Right() && p.y < Bottom(); }
  SnapRect Intersect(const SnapRect& other) const {
    const int left = std::max(x, other.x);
    const int top = std::max(y, other.y);
    const int right = std::min(Right(), other.Right());
    const int bottom = std::min(Bottom(), other.Bottom());
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
  }
};

}  // namespace snaptool
