#pragma once
// The two texts the meeting's commands travel in: channel messages (to all
// of a channel) and instant messages (to one person), one line each, every
// member as "name": "value" with members joined by "," and no blank. Values
// go through the JSON writer, so ordinary ids come out byte for byte as
// before and a quote or backslash inside one is escaped instead of ending
// the text or adding members.
// Thread rules: pure functions, any thread.
#include <cstdint>
#include <map>
#include <string>

namespace meeting {

class MeetingMessageWriter {
 public:
  // {"type": "0","content": C,"createtime": "12345678","createby": B}
  static std::string ChannelMessage(const std::string& content, const std::string& createby);
  // ... ,"groupid": G,"param": P with P (an object text) written as it is.
  static std::string InstantMessage(const std::string& content, const std::string& createby,
                                    const std::string& group_id, const std::string& param_object);
  // {"muteflag": "1"} or {"muteflag": "0"}
  static std::string MuteFlagParam(bool mute);
  // One member per entry of `member_states` whose person has a uid in
  // `members_by_uid`, value the state number; "{}" when none.
  static std::string MemberStateObject(const std::map<std::string, int>& member_states,
                                       const std::map<std::uint32_t, std::string>& members_by_uid);
  // The user's name in a group's channel messages: wbUserId + "_ext" for a
  // group id whose first "_ext" ends it, else the person id.
  static std::string CreateByIdentity(const std::string& group_id, const std::string& pid,
                                      const std::string& wb_user_id);
  // A JSON string literal of `text` (quotes included; UTF-8 kept as is).
  static std::string Quoted(const std::string& text);
};

}  // namespace meeting
