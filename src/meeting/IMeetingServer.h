#pragma once
// The meeting server's requests as the meeting logic uses them. Replies come
// back on the request thread to AudioMeeting::DoNext with the kinds below;
// every request ends in exactly one reply, failed ones without a body.
// Thread rules: callable from any thread.
#include <string>

namespace meeting {

inline constexpr int kRequestKindMeetingStatus = 8888;
inline constexpr int kRequestKindMuteAllStatus = 8889;
inline constexpr int kRequestKindAudioSupport = 8890;

class IMeetingServer {
 public:
  virtual ~IMeetingServer() = default;
  virtual void startRequestThread() = 0;
  virtual void stopRequestThread() = 0;
  // Starts (join_flag 1) or stops (0) the group's meeting at the server;
  // mic_disable 1 records a mute-all.
  virtual void SendMsgToKVSvr(const std::string& group_id, int join_flag, int mic_disable) = 0;
  // The same request sent again after a failed attempt; `retries` (1 for the
  // first retry) comes back in the reply so that each request counts its
  // own retries.
  virtual void RetryMsgToKVSvr(const std::string& group_id, int join_flag, int retries) = 0;
  virtual void SendAudioSupportRequest(const std::string& eid) = 0;
};

}  // namespace meeting
