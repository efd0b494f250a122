#pragma once
// The geometry of the capture region: the rectangle a drag spans, the
// handles a person grabs to resize it, and what a drag of the region or of
// a handle makes of it. Every result stays inside the screen.
// Thread rules: pure functions.
#include "siblings/snaptool/SnapRect.h"

namespace snaptool {

enum class SelectionHandle {
  kNone,
  kInside,
  kTopLeft,
  kTop,
  kTopRight,
  kRight,
  kBottomRight,
  kBottom,
  kBottomLeft,
  kLeft,
};

class SelectionGeometry {
 public:
  // The region from the press point to the current point: the press pixel
  // is the first, the width is the distance between the two points.
  static SnapRect FromCorners(SnapPoint pressed, SnapPoint current, const SnapRect& screen);

  // What lies under `p`: a corner or an edge handle (within `tolerance_px`
  // of it), the inside, or nothing. Corners win over edges, edges over the
  // inside, so the small handles stay reachable on a small region.
  static SelectionHandle HitTest(const SnapRect& selection, SnapPoint p, int tolerance_px);

  // The region after dragging `handle` from `pressed` to `current`, starting
  // from `start`. kInside moves the region (its size kept, pushed back inside
  // the screen); an edge or corner moves those edges, and dragging one past
  // its opposite edge flips the region instead of giving a negative size.
  static SnapRect Drag(const SnapRect& start, SelectionHandle handle, SnapPoint pressed, SnapPoint current,
                       const SnapRect& screen);
};

}  // namespace snaptool
