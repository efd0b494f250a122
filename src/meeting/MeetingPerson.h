#pragma once
// One member of a chat group as the pages describe it, plus whether the
// voice channel currently has them.
#include <string>

namespace meeting {

struct MeetingPerson {
  std::string id;
  std::string name;
  std::string photoUrl;
  std::string defaultPhone;
  bool inMeeting = false;
  int status = 0;
};

}  // namespace meeting
