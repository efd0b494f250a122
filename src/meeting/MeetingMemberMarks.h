#pragma once
// The meeting window's view of the members: who is in the meeting and the
// mute mark each has shown so far. Mute of another member is offered only
// once that member's mark has arrived: before it, the window does not know
// whether the member is muted, and the logic may not yet know the member.
// Thread rules: one thread (the window's, where the sink calls are posted).
#include <map>
#include <optional>
#include <string>

namespace meeting {

class MeetingMemberMarks {
 public:
  void MemberJoined(const std::string& person);
  // Forgets the member's mark too: a member who comes back gets a new one.
  void MemberLeft(const std::string& person);
  // A mark for a member not (yet) listed is kept for when it is listed.
  void SetMark(const std::string& person, int mark);

  bool IsMember(const std::string& person) const;
  std::optional<int> MarkOf(const std::string& person) const;
  bool CanOfferMuteOf(const std::string& person) const;

 private:
  std::map<std::string, std::optional<int>> members_;
  std::map<std::string, int> early_marks_;
};

}  // namespace meeting
