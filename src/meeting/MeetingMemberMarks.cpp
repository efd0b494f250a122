/*
 * Tracks members and their mute marks, holding marks that arrive before the member is listed until
 * MemberJoined moves them over.
 */
#include "meeting/MeetingMemberMarks.h"

namespace meeting {

void MeetingMemberMarks::MemberJoined(const std::string& person) {
  // Inserts the member with no mark, or keeps the mark of a member already listed.
  std::optional<int>& mark = members_[person];
  auto early = early_marks_.find(person);
  if (early != early_marks_.end()) {
    // SetMark("p", 0) before MemberJoined("p") is applied here, so mute is offered at once.
    mark = early->second;
    early_marks_.erase(early);
  }
}

void MeetingMemberMarks::MemberLeft(const std::string& person) {
  members_.erase(person);
  early_marks_.erase(person);
}

void MeetingMemberMarks::SetMark(const std::string& person, int mark) {
  auto it = members_.find(person);
  if (it == members_.end()) {
    early_marks_[person] = mark;
  } else {
    it->second = mark;
  }
}

bool MeetingMemberMarks::IsMember(const std::string& person) const { return members_.count(person) != 0; }

std::optional<int> MeetingMemberMarks::MarkOf(const std::string& person) const {
  auto it = members_.find(person);
  return it == members_.end() ? std::nullopt : it->second;
}

// Offered only once a mark is known; a listed member without one gets no offer.
bool MeetingMemberMarks::CanOfferMuteOf(const std::string& person) const { return MarkOf(person).has_value(); }

}  // namespace meeting
