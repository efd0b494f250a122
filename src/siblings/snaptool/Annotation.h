#pragma once
// One mark drawn on the capture: its tool, colour, line width and the
// points the person drew (two for the shapes and the arrow: where the drag
// started and where it is now; the whole stroke for the pen and the mosaic;
// the anchor for a text).
// Thread rules: a plain value.
#include <cstdint>
#include <string>
#include <vector>

#include "siblings/snaptool/SnapRect.h"

namespace snaptool {

enum class AnnotationTool { kRectangle, kEllipse, kArrow, kPen, kText, kMosaic };

struct Annotation {
  AnnotationTool tool = AnnotationTool::kRectangle;
  std::uint32_t rgb = 0xff0000;  // 0xRRGGBB
  int width_px = 3;
  std::vector<SnapPoint> points;
  std::string text;  // UTF-8; the text tool only

  // True when drawing it would show nothing: a shape or arrow whose two
  // points coincide (a click, not a drag), a stroke without points, a text
  // without characters. Such marks never become an undo step.
  bool ShowsNothing() const;
};

}  // namespace snaptool
