/*
 * Computes the notification-area placement text from the screen and work-area rectangles.
 */
#include "bridge/data/TrayPosition.h"

#include <cstdio>

namespace bridge {

// Checked in order bottom, top, left, right. A work area equal to the screen falls through to 3
// (bottom).
int TrayPosition::TaskbarEdge(const RECT& screen, const RECT& work_area) {
  if (work_area.bottom < screen.bottom) return 3;
  if (work_area.top > screen.top) return 1;
  if (work_area.left > screen.left) return 0;
  if (work_area.right < screen.right) return 2;
  return 3;
}

std::string TrayPosition::Describe(const RECT& screen, const RECT& work_area) {
  // Left and right both get the width and top and bottom the height: a work area of 0,0,1920,1040
  // gives left:1920,top:1040,right:1920,bottom:1040.
  const long width = static_cast<long>(work_area.right) - work_area.left;
  const long height = static_cast<long>(work_area.bottom) - work_area.top;
  char text[128];
  std::snprintf(text, sizeof text, "{left:%ld,top:%ld,right:%ld,bottom:%ld,taskbaredge:%d}", width, height, width,
                height, TaskbarEdge(screen, work_area));
  return text;
}

}  // namespace bridge
