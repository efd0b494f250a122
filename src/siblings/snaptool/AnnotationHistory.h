#pragma once
// The marks drawn so far, oldest first, and the one being drawn. Undo takes
// back the newest finished mark; a mark being drawn is dropped first.
// Thread rules: one thread (the overlay's).
#include <optional>
#include <vector>

#include "siblings/snaptool/Annotation.h"

namespace snaptool {

class AnnotationHistory {
 public:
  // Starts a new mark; one still being drawn is finished first.
  void Begin(const Annotation& annotation);
  // The mark being drawn, or null.
  Annotation* Current() { return current_ ? &*current_ : nullptr; }
  // Adds the mark being drawn to the finished ones, unless it shows
  // nothing. True when it was added.
  bool Finish();
  // Drops the mark being drawn, else takes back the newest finished one.
  // False when there was nothing to take back.
  bool Undo();

  const std::vector<Annotation>& Finished() const { return finished_; }
  bool Empty() const { return finished_.empty() && !current_; }

 private:
  std::vector<Annotation> finished_;
  std::optional<Annotation> current_;
};

}  // namespace snaptool
