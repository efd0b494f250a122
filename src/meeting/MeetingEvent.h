#pragma once
// One event of the voice service for the meeting logic: a type and an
// ordered list of text parameters. Producers append, the consumer takes from
// the front; taking from an empty list yields 0 or an empty text, so a short
// event reads as defaults instead of failing.
// Thread rules: an event belongs to one thread at a time (made on the voice
// thread, handed over whole to the meeting logic).
#include <cstdint>
#include <deque>
#include <string>

namespace meeting {

// Event types as the voice service's adapter numbers them.
enum MeetingEventType : int {
  CMD_AM_Agora_OnReconnecting = 0,
  CMD_AM_Agora_OnReconnected = 1,
  CMD_AM_Agora_OnLogin = 3,
  CMD_AM_Agora_OnLogout = 5,
  CMD_AM_Agora_OnChJoinResult = 7,
  CMD_AM_Agora_OnChLeave = 9,
  CMD_AM_Agora_OnChUserJoin = 10,
  CMD_AM_Agora_OnChUserLeave = 11,
  CMD_AM_Agora_OnChUserList = 12,
  CMD_AM_Agora_OnChQueryUserNum = 13,
  CMD_AM_Agora_OnMessageChannelReceive = 14,
  CMD_AM_Agora_OnMessageInstantReceive = 15,
  CMD_AM_Agora_OnSpeakersReport = 16,
};

class MeetingEvent {
 public:
  explicit MeetingEvent(int type) : type_(type) {}

  int type() const { return type_; }
  std::size_t size() const { return params_.size(); }

  void AddInt(int value);
  void AddUInt(std::uint32_t value);
  void AddText(std::string value);

  int TakeInt();
  std::uint32_t TakeUInt();
  std::string TakeText();

 private:
  int type_;
  std::deque<std::string> params_;
};

}  // namespace meeting
