#pragma once
// The meeting server's requests: meeting start, stop and mute-all to the
// kvServer, the enterprise's voice parameters from the openServer. Each is
// built from the meeting's current state, sent through the HTTP client and
// ends in exactly one AudioMeeting::DoNext on the client's worker thread,
// with the reply body or, when no reply came, without one.
//
// Thread rules: requests may be made from any thread once attach() has
// named the meeting; replies are handed out one at a time on the worker
// thread. The meeting stops the worker (stopRequestThread) before it goes
// away; after that no reply is handed out.
#include <atomic>
#include <string>

#include "meeting/IMeetingServer.h"
#include "meeting/MeetingServerReply.h"
#include "meeting/mcurl.h"

namespace meeting {

class AudioMeeting;

inline constexpr const char* kMeetingStatusPath = "/korvane/diZovu/convers/mCall.action";
inline constexpr const char* kAudioSupportPath = "/3rov/appParamsKV.action";
// Requests still in flight when the meeting shuts down get this long to
// reach the server (a creator's close at exit).
inline constexpr std::int64_t kRequestStopGraceMs = 1000;

class MeetingServerRequests : public IMeetingServer {
 public:
  MeetingServerRequests(const platform::Clock& clock, mcurl::Options options);
  ~MeetingServerRequests() override;

  // The meeting whose state the requests carry and whose DoNext receives
  // the replies.
  void attach(AudioMeeting* meeting);

  void startRequestThread() override;
  void stopRequestThread() override;
  void SendMsgToKVSvr(const std::string& group_id, int join_flag, int mic_disable) override;
  void RetryMsgToKVSvr(const std::string& group_id, int join_flag, int retries) override;
  void SendAudioSupportRequest(const std::string& eid) override;

 private:
  void SendMeetingStatus(const std::string& group_id, int join_flag, int mic_disable, int retries);
  void SendRequest(const std::string& path, const std::string& header, const std::string& body,
                   const std::string& text);
  void Queue(HttpTransfer transfer, MeetingServerReply request);

  std::atomic<AudioMeeting*> meeting_{nullptr};
  mcurl client_;
};

}  // namespace meeting
