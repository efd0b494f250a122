/*
 * Decides per tool whether a mark would paint anything, so empty clicks and blank texts stay out
 * of the history.
 */
#include "siblings/snaptool/Annotation.h"

namespace snaptool {

bool Annotation::ShowsNothing() const {
  switch (tool) {
    case AnnotationTool::kRectangle:
    case AnnotationTool::kEllipse:
    case AnnotationTool::kArrow: return points.size() < 2 || points.front() == points.back();
    case AnnotationTool::kPen:
    case AnnotationTool::kMosaic: return points.empty();
    case AnnotationTool::kText: return points.empty() || text.empty();
  }
  return true;
}

}  // namespace snaptool
