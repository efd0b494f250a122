#pragma once
// A finished meeting-server request as the request layer hands it back:
// what was asked (kind, group, join flag, the request's own text such as the
// eid) and the reply body, absent when the request failed or was dropped.
#include <optional>
#include <string>

namespace meeting {

struct MeetingServerReply {
  int kind = 0;
  std::string group_id;
  int join_flag = 0;
  std::string text;
  std::optional<std::string> body;
  int retries = 0;  // how often this request was sent again
};

}  // namespace meeting
