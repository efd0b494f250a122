#pragma once
// Where the voice service delivers its events: the meeting logic. The
// adapter also reads from it what it writes in the user's name.
// Thread rules: called on the voice service's event and media threads and
// from every thread that sends meeting commands.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "meeting/MeetingEvent.h"

namespace meeting {

// The sender's side of a channel's messages.
struct VoiceSenderContext {
  std::string group_id;  // the channel's group; empty when unknown
  std::string pid;       // the user's person id
  std::string wb_user_id;
  std::string current_group;  // the meeting the user is in
};

class IMeetingEventReceiver {
 public:
  virtual ~IMeetingEventReceiver() = default;
  // Takes the event over; a null event is refused with 0.
  virtual int CallBackMsg(std::unique_ptr<MeetingEvent> event) = 0;

  virtual VoiceSenderContext SenderContextOf(const std::string& /*channel_id*/) { return {}; }
  // The channel's members the voice service reported, by uid.
  virtual std::map<std::uint32_t, std::string> ChannelMembersByUid() { return {}; }
  // One reply to the pages, for the adapter's own answers.
  virtual void ReportToPages(int /*kind*/, const std::vector<std::string>& /*params*/, const std::string& /*group*/) {}
};

}  // namespace meeting
