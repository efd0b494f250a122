#pragma once
// The voice service as the meeting logic uses it (IVoiceSignaling), over
// libvoicesig.so loaded by full path from the program folder: requests go
// to the library, its callbacks come back as MeetingEvents through
// AgoraCallBack, and the meeting's commands travel as the message texts of
// MeetingMessageWriter, each with a fresh message id.
// Thread rules: requests from any thread (the library queues them); the
// library's callbacks arrive on the loop thread started by startEventLoop.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "meeting/AgoraCallBack.h"
#include "meeting/AgoraRtcEngineEventHandler.h"
#include "meeting/IVoiceSignaling.h"
#include "siblings/voicesig/voicesig.h"

namespace platform {
class SharedLibrary;
}

namespace meeting {

// Where our voice comes from and where the others' goes: GStreamer launch
// descriptions from the settings ("autoaudiosrc", "autoaudiosink";
// "audiotestsrc ...", "fakesink" without sound devices). Empty: no media.
struct VoiceMediaSettings {
  std::string source;
  std::string sink;
};

// The library's functions, as resolved from libvoicesig.so.
struct VoicesigFunctions {
  voicesig_create_fn create = nullptr;
  voicesig_client_fn run = nullptr;
  voicesig_client_fn stop = nullptr;
  voicesig_client_fn free = nullptr;
  voicesig_login_fn login = nullptr;
  voicesig_client_fn logout = nullptr;
  voicesig_channel_fn join = nullptr;
  voicesig_channel_fn leave = nullptr;
  voicesig_channel_fn query_count = nullptr;
  voicesig_send_instant_fn send_instant = nullptr;
  voicesig_send_channel_fn send_channel = nullptr;
  voicesig_set_media_fn set_media = nullptr;
  voicesig_mute_send_fn mute_send = nullptr;
};

// The receivers the library's callbacks reach (its callback context).
struct VoiceCallbackTargets {
  AgoraCallBack* signaling;
  AgoraRtcEngineEventHandler* media;
};

class VoiceServiceAdapter : public IVoiceSignaling {
 public:
  // Null when the library or one of its functions is missing (logged);
  // the meeting then runs without voice and answers joins with its
  // load failure.
  static std::unique_ptr<VoiceServiceAdapter> Create(const std::filesystem::path& program_folder,
                                                     const std::string& server_url,
                                                     const VoiceMediaSettings& media = {});
  // The same adapter over another implementation of the library's
  // functions (all set): the in-process voice service of the sim tests
  // runs the service's rules behind them.
  static std::unique_ptr<VoiceServiceAdapter> CreateOver(const VoicesigFunctions& functions,
                                                         const std::string& server_url,
                                                         const VoiceMediaSettings& media = {});
  ~VoiceServiceAdapter() override;

  void setReceiver(IMeetingEventReceiver* receiver) override;
  void startEventLoop() override;
  void destroy() override;
  void login(const VoiceLogin& login) override;
  void logout() override;
  void AgoraAPI_channelJoin(const std::string& channel_id) override;
  void AgoraAPI_channelLeave(const std::string& channel_id) override;
  void AgoraAPI_closeMeeting(const std::string& channel_id) override;
  void AgoraAPI_MuteAll(const std::string& channel_id) override;
  void AgoraAPI_MuteSelf(const std::string& channel_id, bool mute) override;
  void AgoraAPI_MuteOther(const std::string& person_id, std::uint32_t uid, const std::string& group_id,
                          bool mute) override;
  void AgoraAPI_MemberStateNotify(const std::string& person_id, std::uint32_t uid, const std::string& group_id,
                                  const std::map<std::string, int>& member_states) override;
  void AgoraAPI_ReqMemberState(const std::string& person_id, std::uint32_t uid, const std::string& group_id) override;
  void AgoraAPI_RespMemberState(const std::string& person_id, std::uint32_t uid, const std::string& group_id,
                                const std::map<std::string, int>& member_states) override;
  void AgoraAPI_getMeetingMemberCount(const std::string& channel_id) override;
  void muteLocalMicrophone(bool mute) override;

  bool LocalMicrophoneMuted() const { return send_muted_.load(); }

 private:
  using Functions = VoicesigFunctions;

  // `library` may be null when the functions live elsewhere.
  VoiceServiceAdapter(std::unique_ptr<platform::SharedLibrary> library, const Functions& functions);
  static std::unique_ptr<VoiceServiceAdapter> Start(std::unique_ptr<VoiceServiceAdapter> adapter,
                                                    const std::string& server_url, const VoiceMediaSettings& media);
  // A channel message in the user's name in the channel's group.
  void SendChannelCommand(const std::string& channel_id, const std::string& content);
  // Sent with `id` when given, else with a fresh one; false when nothing
  // was sent.
  bool SendInstantCommand(const std::string& person_id, std::uint32_t uid, const std::string& group_id,
                          const std::string& content, const std::string& param_object, std::string id = {});
  // A mute of another member the service refused goes back to the page.
  void OnSendResult(const std::string& id, int code);

  struct PendingMute {
    std::string person_id;
    std::string group_id;
    bool mute = false;
  };
  std::string OwnPid() const;

  std::unique_ptr<platform::SharedLibrary> library_;
  Functions fn_;
  AgoraCallBack callback_;
  AgoraRtcEngineEventHandler media_events_{nullptr};
  VoiceCallbackTargets targets_{&callback_, &media_events_};
  IMeetingEventReceiver* receiver_ = nullptr;  // set before the loop starts
  voicesig* client_ = nullptr;                 // null once destroyed
  std::thread loop_thread_;
  std::atomic<bool> send_muted_{false};
  std::mutex pending_mutes_mutex_;
  std::map<std::string, PendingMute> pending_mutes_;  // by message id
};

}  // namespace meeting
