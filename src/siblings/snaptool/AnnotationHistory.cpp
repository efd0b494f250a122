/*
 * Holds at most one mark in progress, in an optional beside the finished list. Begin and Undo both
 * settle that mark first, and Finish keeps it only when it shows something.
 */
#include "siblings/snaptool/AnnotationHistory.h"

namespace snaptool {

void AnnotationHistory::Begin(const Annotation& annotation) {
  Finish();
  current_ = annotation;
}

bool AnnotationHistory::Finish() {
  if (!current_) return false;
  const bool shows = !current_->ShowsNothing();
  if (shows) finished_.push_back(std::move(*current_));
  current_.reset();
  return shows;
}

bool AnnotationHistory::Undo() {
  if (current_) {
    current_.reset();
    return true;
  }
  if (finished_.empty()) return false;
  finished_.pop_back();
  return true;
}

}  // namespace snaptool
