#pragma once
// The windows on the screen as ready-made capture regions, read from the X
// server's window tree: for each viewable top-level window from the top of
// the stack down, the viewable windows inside it (innermost first), then the
// window itself, each cut to its parent and the screen. The first region
// that holds a point is the one offered under the pointer.
// Thread rules: one thread, with a display connection of its own.
#include <optional>
#include <vector>

#include "siblings/snaptool/SnapRect.h"

struct _XDisplay;

namespace snaptool {

class X11WindowTree {
 public:
  // Regions in the order described, leaving out `skip` (our own overlay)
  // and everything inside it.
  static std::vector<SnapRect> Regions(_XDisplay* display, unsigned long skip);
  // The first of `regions` that holds `p`.
  static std::optional<SnapRect> RegionAt(const std::vector<SnapRect>& regions, SnapPoint p);
};

}  // namespace snaptool
