/*
 * Turns pointer positions into capture regions. FromCorners and Drag both reduce to four edge
 * coordinates and hand them to FromEdges, which orders them and cuts them to the screen. HitTest
 * finds which handle a press grabbed, so the caller can pass that handle and the press point to
 * Drag on each move. Near is the inclusive distance test HitTest uses.
 */
#include "siblings/snaptool/SelectionGeometry.h"

#include <cstdlib>
#include <utility>

namespace snaptool {

namespace {

// Edges as coordinates (left/top inclusive, right/bottom one past), put in
// order and cut to the screen.
SnapRect FromEdges(int left, int top, int right, int bottom, const SnapRect& screen) {
  // The swaps let a drag go up or left: from (100,50) to (40,20) the edges become 40..100 and
  // 20..50, giving {40,20,60,30}.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const SnapRect raw{left, top, right - left, bottom - top};
  if (raw.Empty()) {
    // A line or a point: keep its place (cut to the screen) with no size.
    const int x = std::clamp(left, screen.x, screen.Right());
    const int y = std::clamp(top, screen.y, screen.Bottom());
    return {x, y, std::clamp(right, screen.x, screen.Right()) - x, std::clamp(bottom, screen.y, screen.Bottom()) - y};
  }
  // A region wholly off the screen comes back as {}.
  return raw.Intersect(screen);
}

bool Near(int a, int b, int tolerance) { return std::abs(a - b) <= tolerance; }

}  // namespace

SnapRect SelectionGeometry::FromCorners(SnapPoint pressed, SnapPoint current, const SnapRect& screen) {
  return FromEdges(pressed.x, pressed.y, current.x, current.y, screen);
}

SelectionHandle SelectionGeometry::HitTest(const SnapRect& selection, SnapPoint p, int tolerance_px) {
  if (selection.Empty()) return SelectionHandle::kNone;
  const int left = selection.x;
  const int top = selection.y;
  // Right and bottom here are the last pixel column and row, so the handles sit on the drawn
  // edges.
  const int right = selection.Right() - 1;
  const int bottom = selection.Bottom() - 1;
  const bool near_left = Near(p.x, left, tolerance_px);
  const bool near_right = Near(p.x, right, tolerance_px);
  const bool near_top = Near(p.y, top, tolerance_px);
  const bool near_bottom = Near(p.y, bottom, tolerance_px);
  // A point near the top line but beyond its ends by more than the tolerance is not the top
  // handle.
  const bool within_x = p.x >= left - tolerance_px && p.x <= right + tolerance_px;
  const bool within_y = p.y >= top - tolerance_px && p.y <= bottom + tolerance_px;
  // With a 4x4 region at (0,0) and tolerance 3, the point (1,1) is near both top and left and
  // gives kTopLeft, not kInside.
  if (near_top && near_left) return SelectionHandle::kTopLeft;
  if (near_top && near_right) return SelectionHandle::kTopRight;
  if (near_bottom && near_right) return SelectionHandle::kBottomRight;
  if (near_bottom && near_left) return SelectionHandle::kBottomLeft;
  if (near_top && within_x) return SelectionHandle::kTop;
  if (near_bottom && within_x) return SelectionHandle::kBottom;
  if (near_left && within_y) return SelectionHandle::kLeft;
  if (near_right && within_y) return SelectionHandle::kRight;
  if (selection.Contains(p)) return SelectionHandle::kInside;
  return SelectionHandle::kNone;
}

SnapRect SelectionGeometry::Drag(const SnapRect& start, SelectionHandle handle, SnapPoint pressed, SnapPoint current,
                                 const SnapRect& screen) {
  // The offset is measured from the press and applied to `start`, so each move must pass the
  // region as it was at the press, not the last result.
  const int dx = current.x - pressed.x;
  const int dy = current.y - pressed.y;
  if (handle == SelectionHandle::kNone) return start;
  if (handle == SelectionHandle::kInside) {
    // The size is capped at the screen's so the clamp's upper bound never falls below its lower
    // bound. A 200-wide region at x=1800 on a 1920-wide screen is pushed to x=1720.
    const int width = std::min(start.width, screen.width);
    const int height = std::min(start.height, screen.height);
    return {std::clamp(start.x + dx, screen.x, screen.Right() - width),
            std::clamp(start.y + dy, screen.y, screen.Bottom() - height), width, height};
  }
  // Edges are one past the last pixel, and FromEdges reorders them, so a handle dragged past the
  // opposite edge flips the region.
  int left = start.x;
  int top = start.y;
  int right = start.Right();
  int bottom = start.Bottom();
  switch (handle) {
    case SelectionHandle::kTopLeft:
      left += dx;
      top += dy;
      break;
    case SelectionHandle::kTop: top += dy; break;
    case SelectionHandle::kTopRight:
      right += dx;
      top += dy;
      break;
    case SelectionHandle::kRight: right += dx; break;
    case SelectionHandle::kBottomRight:
      right += dx;
      bottom += dy;
      break;
    case SelectionHandle::kBottom: bottom += dy; break;
    case SelectionHandle::kBottomLeft:
      left += dx;
      bottom += dy;
      break;
    case SelectionHandle::kLeft: left += dx; break;
    default: break;
  }
  return FromEdges(left, top, right, bottom, screen);
}

}  // namespace snaptool
