/*
 * Positions the overlay's magnifier, size readout and tool bar, and finds the button under a
 * point. Each placement first tries a preferred spot next to the pointer or selection. If that
 * spot would run off the screen, it flips to the other side, and it finally clamps to the screen
 * rectangle. Toolbar builds every button in a fixed order: six tools, the widths, the colours,
 * then undo, save, copy, cancel and finish. It lays them out as one row of equal squares.
 */
#include "siblings/snaptool/OverlayLayout.h"

#include <algorithm>

namespace snaptool {

const std::vector<std::uint32_t>& OverlayLayout::Colours() {
  // Function-local statics are built on first use; Toolbar walks these lists, so their order is
  // the order of the width and colour buttons.
  static const std::vector<std::uint32_t> colours{0xff0000, 0xffd800, 0x00c000, 0x1e78ff, 0x000000, 0xffffff};
  return colours;
}

const std::vector<int>& OverlayLayout::Widths() {
  static const std::vector<int> widths{2, 4, 8};
  return widths;
}

SnapRect OverlayLayout::Magnifier(SnapPoint pointer, const SnapRect& screen) {
  int x = pointer.x + kMagnifierOffset;
  int y = pointer.y + kMagnifierOffset;
  // Flips to the pointer's left or top side when the preferred side would overflow the right or
  // bottom edge; the max calls then keep it on screen.
  if (x + kMagnifierWidth > screen.Right()) x = pointer.x - kMagnifierOffset - kMagnifierWidth;
  if (y + kMagnifierHeight > screen.Bottom()) y = pointer.y - kMagnifierOffset - kMagnifierHeight;
  x = std::max(x, screen.x);
  y = std::max(y, screen.y);
  return {x, y, kMagnifierWidth, kMagnifierHeight};
}

SnapRect OverlayLayout::Readout(const SnapRect& selection, int width, int height, const SnapRect& screen) {
  int x = selection.x;
  int y = selection.y - height - 4;
  // With no room above, the readout goes 4 pixels inside the selection's top edge.
  if (y < screen.y) y = selection.y + 4;
  // std::max keeps clamp's lower bound no larger than its upper bound when the box is wider than
  // the screen.
  x = std::clamp(x, screen.x, std::max(screen.x, screen.Right() - width));
  return {x, y, width, height};
}

std::vector<ToolbarButton> OverlayLayout::Toolbar(const SnapRect& selection, const SnapRect& screen) {
  std::vector<ToolbarButton> buttons;
  auto add = [&buttons](ToolbarButton button) { buttons.push_back(button); };
  for (AnnotationTool tool : {AnnotationTool::kRectangle, AnnotationTool::kEllipse, AnnotationTool::kArrow,
                              AnnotationTool::kPen, AnnotationTool::kText, AnnotationTool::kMosaic}) {
    add({ToolbarAction::kTool, tool, 0, 0, {}});
  }
  for (int width : Widths()) add({ToolbarAction::kWidth, AnnotationTool::kRectangle, 0, width, {}});
  for (std::uint32_t rgb : Colours()) add({ToolbarAction::kColour, AnnotationTool::kRectangle, rgb, 0, {}});
  for (ToolbarAction action : {ToolbarAction::kUndo, ToolbarAction::kSave, ToolbarAction::kCopy, ToolbarAction::kCancel,
                               ToolbarAction::kFinish}) {
    add({action, AnnotationTool::kRectangle, 0, 0, {}});
  }
  const int count = static_cast<int>(buttons.size());
  // With all 20 buttons, the row is 20 squares plus 19 gaps.
  const int bar_width = count * kButtonSize + (count - 1) * kButtonGap;
  const int bar_height = kButtonSize;
  int x = selection.Right() - bar_width;
  int y = selection.Bottom() + kToolbarMargin;
  // Tries below the selection first, then above it, and finally inside its bottom edge.
  if (y + bar_height > screen.Bottom()) {
    y = selection.y - kToolbarMargin - bar_height;
    if (y < screen.y) y = selection.Bottom() - kToolbarMargin - bar_height;
  }
  x = std::clamp(x, screen.x, std::max(screen.x, screen.Right() - bar_width));
  y = std::clamp(y, screen.y, std::max(screen.y, screen.Bottom() - bar_height));
  for (int i = 0; i < count; ++i) {
    buttons[i].rect = {x + i * (kButtonSize + kButtonGap), y, kButtonSize, kButtonSize};
  }
  return buttons;
}

std::optional<ToolbarButton> OverlayLayout::ButtonAt(const std::vector<ToolbarButton>& buttons, SnapPoint p) {
  for (const ToolbarButton& button : buttons) {
    // Returns the first button whose rectangle holds the point.
    if (button.rect.Contains(p)) return button;
  }
  return std::nullopt;
}

}  // namespace snaptool
