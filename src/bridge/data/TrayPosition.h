#pragma once
// Where pages place things next to the notification area: the bottom-right
// corner of the work area as a degenerate rectangle, and the screen edge the
// panel sits at (0 left, 1 top, 2 right, 3 bottom). Without a panel the
// work area is the whole screen and the edge is the bottom.
// Thread rules: pure functions, any thread.
#include <string>

#include "platform/WindowTypes.h"

namespace bridge {

class TrayPosition {
 public:
  static int TaskbarEdge(const RECT& screen, const RECT& work_area);
  // "{left:%d,top:%d,right:%d,bottom:%d,taskbaredge:%d}", keys unquoted.
  static std::string Describe(const RECT& screen, const RECT& work_area);
};

}  // namespace bridge
