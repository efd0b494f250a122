#pragma once
// The texts of the meeting manager's message boxes, by interface language.
#include <string>

namespace meeting {

struct MeetingBoxText {
  std::string title;
  std::string caption;  // the button's text; empty: the box's own
  std::string text;

  bool operator==(const MeetingBoxText&) const = default;
};

class MeetingBoxTexts {
 public:
  // An error of the meeting: the error's own text in either language, so
  // the user learns what went wrong rather than a guess at it.
  static MeetingBoxText Error(bool english, const std::string& error_text);
  // The voice library could not be loaded: it is named, since that is what
  // the user or the administrator has to put back.
  static MeetingBoxText VoiceMissing(bool english);
};

}  // namespace meeting
