#pragma once
// Where the overlay puts its parts around the pointer and the region: the
// magnifier beside the pointer, the size readout at the region's corner and
// the tool bar under the region, each moved so that it stays on the screen
// and never hides the pointer. The tool bar's buttons and what lies under a
// point of it.
// Thread rules: pure functions.
#include <cstdint>
#include <optional>
#include <vector>

#include "siblings/snaptool/Annotation.h"
#include "siblings/snaptool/SnapRect.h"

namespace snaptool {

enum class ToolbarAction {
  kTool,    // picks `tool`
  kColour,  // picks `rgb`
  kWidth,   // picks `width_px`
  kUndo,
  kSave,
  kCopy,
  kCancel,
  kFinish,
};

struct ToolbarButton {
  ToolbarAction action = ToolbarAction::kTool;
  AnnotationTool tool = AnnotationTool::kRectangle;
  std::uint32_t rgb = 0;
  int width_px = 0;
  SnapRect rect;  // on the screen
};

class OverlayLayout {
 public:
  static constexpr int kMagnifierWidth = 128;
  static constexpr int kMagnifierHeight = 128 + 36;  // the zoomed square and two lines of text
  static constexpr int kMagnifierOffset = 20;
  static constexpr int kButtonSize = 28;
  static constexpr int kButtonGap = 2;
  static constexpr int kToolbarMargin = 6;

  // Below and right of the pointer; left of it or above it where the screen
  // ends.
  static SnapRect Magnifier(SnapPoint pointer, const SnapRect& screen);
  // A `width` x `height` label just above the region's top-left corner, or
  // just inside it when the region touches the top of the screen.
  static SnapRect Readout(const SnapRect& selection, int width, int height, const SnapRect& screen);
  // The tool bar's buttons placed under the region, ending at its right
  // edge; above it, or inside its bottom edge, where there is no room below.
  static std::vector<ToolbarButton> Toolbar(const SnapRect& selection, const SnapRect& screen);
  // The button under `p`, if any.
  static std::optional<ToolbarButton> ButtonAt(const std::vector<ToolbarButton>& buttons, SnapPoint p);

  // The colours and widths the tool bar offers, in its order.
  static const std::vector<std::uint32_t>& Colours();
  static const std::vector<int>& Widths();
};

}  // namespace snaptool
