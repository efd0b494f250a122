/*
 * Checks where the overlay places its magnifier and toolbar on a 1920x1080 screen, and how
 * ButtonAt finds buttons. Expected positions come from OverlayLayout's public size constants, not
 * fixed numbers.
 */
#include "siblings/snaptool/OverlayLayout.h"

#include <gtest/gtest.h>

namespace snaptool {
namespace {

const SnapRect kScreen{0, 0, 1920, 1080};

TEST(OverlayLayoutTest, MagnifierSitsBesideThePointerAndTurnsAtTheScreensEdges) {
  const int w = OverlayLayout::kMagnifierWidth, h = OverlayLayout::kMagnifierHeight;
  const int gap = OverlayLayout::kMagnifierOffset;
  // At pointer 1900,400 the box would pass the right edge beside the pointer, so it goes gap to
  // the left, at x = 1900 - gap - w, while y stays 400 + gap below.
  struct Case {
    SnapPoint pointer;
    SnapPoint expected;
  } cases[] = {
      {{500, 400}, {500 + gap, 400 + gap}},
      {{1900, 400}, {1900 - gap - w, 400 + gap}},  // right edge: to the left
      {{500, 1070}, {500 + gap, 1070 - gap - h}},  // bottom edge: above
      {{1919, 1079}, {1919 - gap - w, 1079 - gap - h}},
  };
  for (const Case& c : cases) {
    const SnapRect box = OverlayLayout::Magnifier(c.pointer, kScreen);
    EXPECT_EQ((SnapPoint{box.x, box.y}), c.expected) << c.pointer.x << "," << c.pointer.y;
    // Each placement must leave the pointer uncovered and lie wholly on the screen.
    EXPECT_FALSE(box.Contains(c.pointer));
    EXPECT_EQ(box.Intersect(kScreen), box);
  }
}

TEST(OverlayLayoutTest, ToolbarGoesBelowTheRegionElseAboveElseInsideAndStaysOnScreen) {
  const int bar = OverlayLayout::kButtonSize;
  const int margin = OverlayLayout::kToolbarMargin;
  // The 400,300,600,200 region ends at y 500, so the bar sits margin below it. One ending at 1080
  // has no room below and goes above. The full screen has room on neither side, so the bar goes
  // inside, ending margin above the bottom.
  struct Case {
    const char* what;
    SnapRect selection;
    int expected_y;
  } cases[] = {
      {"room below", {400, 300, 600, 200}, 500 + margin},
      {"at the bottom: above", {400, 800, 600, 280}, 800 - margin - bar},
      {"the whole screen: inside", kScreen, 1080 - margin - bar},
  };
  for (const Case& c : cases) {
    const std::vector<ToolbarButton> buttons = OverlayLayout::Toolbar(c.selection, kScreen);
    ASSERT_FALSE(buttons.empty());
    EXPECT_EQ(buttons.front().rect.y, c.expected_y) << c.what;
    for (const ToolbarButton& button : buttons) EXPECT_EQ(button.rect.Intersect(kScreen), button.rect) << c.what;
  }
  // Ends at the region's right edge; a small region at the left pushes it
  // back onto the screen instead.
  const auto right_aligned = OverlayLayout::Toolbar({400, 300, 600, 200}, kScreen);
  // The last button's right edge meets the region's right edge at 400 + 600 = 1000.
  EXPECT_EQ(right_aligned.back().rect.Right(), 1000);
  // Right-aligning to a 20-pixel region at x 0 would push the bar past the left edge, so it starts
  // at 0 instead.
  EXPECT_EQ(OverlayLayout::Toolbar({0, 300, 20, 20}, kScreen).front().rect.x, 0);
}

TEST(OverlayLayoutTest, ButtonAtFindsEachButtonAndNothingInTheGaps) {
  const auto buttons = OverlayLayout::Toolbar({400, 300, 600, 200}, kScreen);
  int tools = 0, colours = 0, widths = 0, finishes = 0;
  for (const ToolbarButton& button : buttons) {
    // Probes 3 pixels in from each button's corner, then at its Right(), which must hit no button.
    const auto hit = OverlayLayout::ButtonAt(buttons, {button.rect.x + 3, button.rect.y + 3});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->rect, button.rect);
    EXPECT_FALSE(OverlayLayout::ButtonAt(buttons, {button.rect.Right(), button.rect.y + 3}));  // the gap
    // Each comparison adds 0 or 1, so each counter tallies the buttons of one action.
    tools += button.action == ToolbarAction::kTool;
    colours += button.action == ToolbarAction::kColour;
    widths += button.action == ToolbarAction::kWidth;
    finishes += button.action == ToolbarAction::kFinish;
  }
  EXPECT_EQ(tools, 6);
  EXPECT_EQ(colours, static_cast<int>(OverlayLayout::Colours().size()));
  EXPECT_EQ(widths, static_cast<int>(OverlayLayout::Widths().size()));
  EXPECT_EQ(finishes, 1);
}

}  // namespace
}  // namespace snaptool
