#include "siblings/snaptool/SelectionGeometry.h"

#include <gtest/gtest.h>

namespace snaptool {
namespace {

const SnapRect kScreen{0, 0, 1000, 800};

TEST(SelectionGeometryTest, CornersInAnyOrderSpanTheSameRegionCutToTheScreen) {
  struct Case {
    SnapPoint pressed, current;
    SnapRect expected;
  } cases[] = {
      {{100, 50}, {300, 200}, {100, 50, 200, 150}},
      {{300, 200}, {100, 50}, {100, 50, 200, 150}},     // dragged up and left
      {{300, 50}, {100, 200}, {100, 50, 200, 150}},     // up-right to down-left
      {{900, 700}, {1200, 900}, {900, 700, 100, 100}},  // past the screen's corner
      {{50, 50}, {-30, -40}, {0, 0, 50, 50}},
      {{10, 10}, {10, 90}, {10, 10, 0, 80}},  // a line: no width
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectionGeometry::FromCorners(c.pressed, c.current, kScreen), c.expected)
        << c.pressed.x << "," << c.pressed.y << " -> " << c.current.x << "," << c.current.y;
  }
}

TEST(SelectionGeometryTest, HandlesAreFoundWithinTheToleranceCornersFirst) {
  const SnapRect selection{100, 100, 200, 100};  // last pixel 299, 199
  struct Case {
    SnapPoint p;
    SelectionHandle expected;
  } cases[] = {
      {{100, 100}, SelectionHandle::kTopLeft},    {{96, 104}, SelectionHandle::kTopLeft},
      {{299, 100}, SelectionHandle::kTopRight},   {{303, 199}, SelectionHandle::kBottomRight},
      {{100, 199}, SelectionHandle::kBottomLeft}, {{200, 97}, SelectionHandle::kTop},
      {{200, 203}, SelectionHandle::kBottom},     {{95, 150}, SelectionHandle::kLeft},
      {{304, 150}, SelectionHandle::kRight},      {{200, 150}, SelectionHandle::kInside},
      {{94, 150}, SelectionHandle::kNone},        {{200, 206}, SelectionHandle::kNone},
      {{320, 96}, SelectionHandle::kNone},  // beside the top edge's line, past its end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectionGeometry::HitTest(selection, c.p, 5), c.expected) << c.p.x << "," << c.p.y;
  }
  // On a region smaller than the handles, the corners still win.
  EXPECT_EQ(SelectionGeometry::HitTest({10, 10, 3, 3}, {12, 12}, 5), SelectionHandle::kTopLeft);
  EXPECT_EQ(SelectionGeometry::HitTest({}, {0, 0}, 5), SelectionHandle::kNone);
}

TEST(SelectionGeometryTest, DraggingMovesResizesFlipsAndStaysOnTheScreen) {
  const SnapRect start{100, 100, 200, 100};
  struct Case {
    SelectionHandle handle;
    SnapPoint to;  // the drag starts at (150, 150)
    SnapRect expected;
  } cases[] = {
      {SelectionHandle::kInside, {170, 130}, {120, 80, 200, 100}},
      {SelectionHandle::kInside, {-500, 150}, {0, 100, 200, 100}},  // pushed back at the left
      {SelectionHandle::kInside, {2000, 2000}, {800, 700, 200, 100}},
      {SelectionHandle::kRight, {180, 999}, {100, 100, 230, 100}},  // only the right edge follows
      {SelectionHandle::kTop, {0, 120}, {100, 70, 200, 130}},
      {SelectionHandle::kBottomLeft, {130, 170}, {80, 100, 220, 120}},
      {SelectionHandle::kLeft, {400, 150}, {300, 100, 50, 100}},    // past the right edge: flipped
      {SelectionHandle::kTopLeft, {-200, -200}, {0, 0, 300, 200}},  // cut at the screen's corner
      {SelectionHandle::kBottom, {150, 100}, {100, 100, 200, 50}},
      {SelectionHandle::kNone, {400, 400}, start},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectionGeometry::Drag(start, c.handle, {150, 150}, c.to, kScreen), c.expected)
        << static_cast<int>(c.handle) << " to " << c.to.x << "," << c.to.y;
  }
}

}  // namespace
}  // namespace snaptool
