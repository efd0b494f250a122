#pragma once
// The voice service as the meeting logic uses it: log in and out, channels,
// member counts, the meeting's control commands and the own microphone.
// The adapter behind it reports results as events to the receiver set here;
// none of these calls blocks on the network.
// Thread rules: called from the user-interface thread and from the event
// threads of the meeting logic; implementations are thread-safe.
#include <cstdint>
#include <map>
#include <string>

#include "meeting/IMeetingEventReceiver.h"

namespace meeting {

// The own login. The token is the one the meeting server issued for the
// signed-in user (it shares the voice service's key; no client ever holds
// a key), handed over unchanged.
struct VoiceLogin {
  std::string vendor_id;
  std::string account;
  std::string token;
  std::uint32_t uid = 0;
  std::string device_id;
};

class IVoiceSignaling {
 public:
  virtual ~IVoiceSignaling() = default;

  virtual void setReceiver(IMeetingEventReceiver* receiver) = 0;
  // Starts the thread that runs the service's event loop.
  virtual void startEventLoop() = 0;
  // Stops the event loop (no event arrives afterwards) and frees the
  // service's instance.
  virtual void destroy() = 0;

  virtual void login(const VoiceLogin& login) = 0;
  virtual void logout() = 0;

  virtual void AgoraAPI_channelJoin(const std::string& channel_id) = 0;
  virtual void AgoraAPI_channelLeave(const std::string& channel_id) = 0;
  virtual void AgoraAPI_closeMeeting(const std::string& channel_id) = 0;
  virtual void AgoraAPI_MuteAll(const std::string& channel_id) = 0;
  virtual void AgoraAPI_MuteSelf(const std::string& channel_id, bool mute) = 0;
  virtual void AgoraAPI_MuteOther(const std::string& person_id, std::uint32_t uid, const std::string& group_id,
                                  bool mute) = 0;
  virtual void AgoraAPI_MemberStateNotify(const std::string& person_id, std::uint32_t uid, const std::string& group_id,
                                          const std::map<std::string, int>& member_states) = 0;
  virtual void AgoraAPI_ReqMemberState(const std::string& person_id, std::uint32_t uid,
                                       const std::string& group_id) = 0;
  virtual void AgoraAPI_RespMemberState(const std::string& person_id, std::uint32_t uid, const std::string& group_id,
                                        const std::map<std::string, int>& member_states) = 0;
  virtual void AgoraAPI_getMeetingMemberCount(const std::string& channel_id) = 0;
  // Mutes the own send stream (never the system's microphones).
  virtual void muteLocalMicrophone(bool mute) = 0;
};

}  // namespace meeting
