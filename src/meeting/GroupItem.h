#pragma once
// One chat group's record: the group's own fields, its members and the
// fields of the meeting running in it, read from the group text the pages
// send. Names stay UTF-8 (the local code page here).
// Thread rules: records live in AudioMeeting's group map under its group lock.
#include <cstdint>
#include <string>
#include <vector>

#include "meeting/MeetingPerson.h"

namespace Json {
class Value;
}

namespace meeting {

struct GroupItem {
  std::string groupId;
  int groupType = 0;
  std::string groupName;
  int status = 0;
  int unreadCount = 0;
  std::string tag;
  std::vector<MeetingPerson> persons;
  std::string lastMsgId;
  std::string lastMsgSendTime;
  int mcallStatus = 0;  // 0: no meeting running
  std::string mcallCreator;
  std::string channelId;
  int micDisable = 0;
  std::int64_t mcallStartTimeMs = 0;
  std::string digest;
  bool selfInMeeting = false;

  // Parses a group text. Members of the wrong JSON type keep their default;
  // a person whose id is already listed is skipped. An unparsable text gives
  // a record with only the digest set. Answers whether the text parsed.
  // Never throws; nesting deeper than MeetingJsonReader allows is refused.
  static bool Parse(const std::string& text, const std::string& digest, GroupItem& item);

  // The person with this id, or null.
  MeetingPerson* FindPerson(const std::string& person_id);
  const MeetingPerson* FindPerson(const std::string& person_id) const;

 private:
  static void ReadFields(const Json::Value& root, GroupItem& item);
};

}  // namespace meeting
