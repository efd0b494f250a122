/*
 * Checks the annotation undo history through its public calls: Begin starts a mark, Finish keeps
 * it only when it would draw something, and Undo removes the mark still in progress before the
 * newest finished ones. Each table case builds a fresh history, so no state carries from one case
 * to the next.
 */
#include "siblings/snaptool/AnnotationHistory.h"

#include <gtest/gtest.h>

namespace snaptool {
namespace {

// Builds an annotation from a tool, its points and optional text; points and text are moved in,
// not copied.
Annotation Mark(AnnotationTool tool, std::vector<SnapPoint> points, std::string text = "") {
  Annotation mark;
  mark.tool = tool;
  mark.points = std::move(points);
  mark.text = std::move(text);
  return mark;
}

TEST(AnnotationHistoryTest, MarksThatShowNothingNeverBecomeUndoSteps) {
  struct Case {
    Annotation mark;
    bool kept;
  } cases[] = {
      {Mark(AnnotationTool::kRectangle, {{5, 5}, {5, 5}}), false},  // a click, no drag
      {Mark(AnnotationTool::kRectangle, {{5, 5}, {9, 5}}), true},   // flat but visible
      {Mark(AnnotationTool::kEllipse, {{5, 5}}), false},
      {Mark(AnnotationTool::kArrow, {{5, 5}, {40, 9}}), true},
      {Mark(AnnotationTool::kPen, {}), false},
      {Mark(AnnotationTool::kPen, {{1, 1}}), true},  // a dot
      {Mark(AnnotationTool::kMosaic, {{1, 1}, {30, 1}}), true},
      {Mark(AnnotationTool::kText, {{1, 1}}, ""), false},
      {Mark(AnnotationTool::kText, {{1, 1}}, "注意"), true},
  };
  for (const Case& c : cases) {
    AnnotationHistory history;
    history.Begin(c.mark);
    // Finish returns whether the mark was kept; the tool is printed as its enum number, with the
    // point count, to tell failing cases apart.
    EXPECT_EQ(history.Finish(), c.kept) << static_cast<int>(c.mark.tool) << " with " << c.mark.points.size();
    EXPECT_EQ(history.Finished().size(), c.kept ? 1u : 0u);
    EXPECT_EQ(history.Empty(), !c.kept);
  }
}

TEST(AnnotationHistoryTest, UndoDropsTheMarkBeingDrawnThenTheNewestFinishedOnes) {
  AnnotationHistory history;
  EXPECT_FALSE(history.Undo());
  history.Begin(Mark(AnnotationTool::kRectangle, {{0, 0}, {10, 10}}));
  // Beginning the next mark finishes the one before.
  history.Begin(Mark(AnnotationTool::kArrow, {{0, 0}, {20, 20}}));
  // Finish ends the arrow, so two marks are finished before the text begins; the text then stays
  // current and unfinished.
  history.Finish();
  history.Begin(Mark(AnnotationTool::kText, {{3, 3}}, "half typed"));
  ASSERT_EQ(history.Finished().size(), 2u);

  EXPECT_TRUE(history.Undo());  // the text still being typed
  EXPECT_EQ(history.Current(), nullptr);
  ASSERT_EQ(history.Finished().size(), 2u);
  // With nothing in progress, each further Undo removes the newest finished mark, the arrow first,
  // leaving the rectangle.
  EXPECT_TRUE(history.Undo());
  ASSERT_EQ(history.Finished().size(), 1u);
  EXPECT_EQ(history.Finished().front().tool, AnnotationTool::kRectangle);
  EXPECT_TRUE(history.Undo());
  EXPECT_TRUE(history.Empty());
  // Undo on an empty history reports false.
  EXPECT_FALSE(history.Undo());
  EXPECT_FALSE(history.Finish());  // nothing being drawn
}

}  // namespace
}  // namespace snaptool
