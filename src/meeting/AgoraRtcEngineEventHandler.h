#pragma once
// The media side's speakers report turned into one MeetingEvent (type 16):
// count, total volume, then uid and volume of each speaker in order.
// Thread rules: called on the voice service's loop thread.
#include <cstdint>

#include "meeting/IMeetingEventReceiver.h"

namespace meeting {

class AgoraRtcEngineEventHandler {
 public:
  explicit AgoraRtcEngineEventHandler(IMeetingEventReceiver* parent) : m_pParent(parent) {}
  void SetParent(IMeetingEventReceiver* parent) { m_pParent = parent; }

  void onSpeakersReport(const std::uint32_t* uids, const std::uint32_t* volumes, std::uint32_t count, int total_volume);

 private:
  IMeetingEventReceiver* m_pParent;
};

}  // namespace meeting
