#pragma once
// What the meeting manager hears from the meeting logic: the sink record it
// registers with ZRAudioMeetingEx. Every member may be empty.
// Thread rules: the sinks are called on whichever thread the reply was made
// (user-interface, voice event or request thread); the manager posts each
// call to its user-interface thread and never blocks in a sink.
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace meeting {

// A meeting as the notices show it.
struct MeetingRecord {
  std::string groupId;
  std::string groupName;
  std::string callerId;
  std::string callerName;
  std::string callerPhotoUrl;

  bool operator==(const MeetingRecord&) const = default;
};

// Kinds of the start/stop sink.
enum MeetingNoticeKind : int {
  MeetingNotice_Start = 0,
  MeetingNotice_Stop = 1,
  MeetingNotice_Closed = 2,
  MeetingNotice_EnterpriseChanged = 3,
};

// Types of the user-operation sink.
enum UserOperationResult : int {
  UserOp_JoinSucceeded = 0,
  UserOp_JoinFailed = 1,
  UserOp_Left = 2,
  UserOp_LeaveFailed = 3,
  UserOp_VoiceMissing = 4,
};

// The meeting window's mute marks.
enum MuteMark : int {
  MuteMark_Muted = 0,
  MuteMark_MutedByAll = 1,
  MuteMark_Unmuted = 2,
};

struct AudioMeetingSinks {
  std::function<void(int kind, const std::vector<MeetingRecord>& records)> start_stop;
  // flag 1: the persons joined, 0: they left.
  std::function<void(int flag, const std::set<std::string>& persons, const std::string& group)> members;
  std::function<void(int type, const std::string& group)> user_operation;
  std::function<void(int kind, int code, const std::string& group, const std::string& text)> error;
  // The manager's own operations, reached through the same record.
  std::function<void(const std::string& group, bool join)> show_window;
  std::function<void(const std::string& group, const std::string& person, int mark)> mute_mark;
  std::function<void(const std::string& person, int level)> volume;
};

}  // namespace meeting
