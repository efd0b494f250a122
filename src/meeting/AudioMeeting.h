#pragma once
// The group audio meeting logic of the signed-in user: the connection state
// toward the voice service, one record per chat group, who is in the current
// voice channel and what each member is doing. The pages' calls (through the
// meeting manager), the voice service's events and the meeting server's
// replies all end here; every answer to the pages leaves through SendMsgToJs.
//
// Thread rules: the user-interface thread, the voice service's event and
// media threads and the request thread all call in. The group map, the uid
// map and the member state map each have their own lock (member before uid
// when both are needed). The state words are atomic and the state texts
// (current meeting, pending target, identity) sit under a small lock of
// their own that is never held while calling out, so any thread may read
// them at any time.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/locks/ZRAudioLocks.h"
#include "meeting/GroupItem.h"
#include "meeting/IMeetingEventReceiver.h"
#include "meeting/IMeetingServer.h"
#include "meeting/IVoiceSignaling.h"
#include "meeting/MeetingServerReply.h"
#include "meeting/MeetingStates.h"
#include "meeting/ServerConfig.h"
#include "platform/desktop/Clock.h"

namespace meeting {

// Meetings that started longer ago than this are not announced to the pages.
inline constexpr std::int64_t kMeetingNoticeMaxAgeS = 86400;
// How long a log-in waits for the voice token before its join fails.
inline constexpr std::int64_t kVoiceTokenWaitMs = 15000;
// A token is renewed this long before the expiry written in it.
inline constexpr std::int64_t kVoiceTokenRenewAheadS = 300;

// The expiry (seconds since 1970) written in a voice token issued by the
// meeting server ("v1.<expiry>.<signature>"); 0 when it carries none.
std::int64_t VoiceTokenExpiryS(const std::string& token);

// What GetGrpInfo copies out of a group record.
struct GroupInfo {
  std::string groupId;
  std::string groupName;
  std::string creatorId;
  std::string creatorName;
  std::string creatorPhotoUrl;
  bool selfInMeeting = false;
};

// The own identity handed over by the pages.
struct MeetingIdentity {
  std::string eid;
  std::string PID;
  std::string wbUserId;
  std::string name;
  std::string photo;
  std::string token;
};

class AudioMeeting : public IMeetingEventReceiver {
 public:
  // Flag bits.
  static constexpr std::uint32_t kFlagSdkCreated = 1u << 0;
  static constexpr std::uint32_t kFlagParametersSet = 1u << 1;

  // `voice` is null when the voice libraries could not be loaded. `server`
  // and `wall_clock` (milliseconds since 1970) outlive this object. Runs Init.
  AudioMeeting(std::unique_ptr<IVoiceSignaling> voice, IMeetingServer& server, const platform::Clock& wall_clock);
  // Runs Release.
  ~AudioMeeting() override;
  AudioMeeting(const AudioMeeting&) = delete;
  AudioMeeting& operator=(const AudioMeeting&) = delete;

  // A finished server request; 0 for a null one.
  virtual int DoNext(int kind, std::unique_ptr<MeetingServerReply> request);
  int CallBackMsg(std::unique_ptr<MeetingEvent> event) override;
  VoiceSenderContext SenderContextOf(const std::string& channel_id) override;
  std::map<std::uint32_t, std::string> ChannelMembersByUid() override { return GetUidMap(); }
  void ReportToPages(int kind, const std::vector<std::string>& params, const std::string& group) override {
    SendMsgToJs(kind, params, group);
  }
  // One reply to the pages. The base only logs that nobody listens.
  virtual void SendMsgToJs(int kind, const std::vector<std::string>& params, const std::string& groupId);

  // Identity and server addresses. The sign-in follows it with
  // RequestVoiceParameters, so that a join right after it finds the token.
  void SetParameter(const std::string& svr, const std::string& eid, const std::string& PID, const std::string& wbUserId,
                    const std::string& name, const std::string& photo, const std::string& token);
  // Asks the meeting server for the voice parameters (vendor id and the
  // user's voice token), unless a request is already on its way.
  void RequestVoiceParameters();
  // The vendor id of the server's parameter reply. No signing key is kept:
  // the same reply carries the voice token the meeting server issued for
  // the signed-in user.
  void SetVendorId(const std::string& vendor_id);
  // Never logged.
  void SetVoiceToken(const std::string& voice_token);

  // Never logs in without a voice token: the log-in is held (and the
  // parameters asked for) until the token arrives, and fails after
  // kVoiceTokenWaitMs (PollVoiceToken).
  int Login(const std::string& account);
  // Run by the owner about once a second: fails a log-in that waited too
  // long for its token and renews the token before the expiry written in
  // it. Any thread.
  void PollVoiceToken();
  bool IsLoginHeld() const;
  int Logout();
  int JoinMeeting(const std::string& group);
  int LeaveMeeting(const std::string& group);
  int OpenAM(const std::string& group, bool join);
  int OpenAM_UI(const std::string& group, bool join);
  bool AMStateChange(const std::set<std::string>& groups, bool is_new);
  bool UpdGrpInfo(const std::vector<std::string>& group_texts);
  bool InsertGrpInfoToMap(const std::string& text);
  void RemoveGrpInfoFromMap(const std::string& group);
  bool HasMeetingGroup(const std::string& group);
  std::set<std::string> GetPersonIDsOfGroup(const std::string& group);
  std::vector<std::string> GetPersonInfo(const std::string& group, const std::string& person);
  std::vector<MeetingPerson> GetAllPersonInfo(const std::string& group);
  bool RequestAMState(const std::set<std::string>& groups, const std::string& person);
  GroupInfo GetGrpInfo(const std::string& group);
  bool IsTheMeetingCreator(const std::string& group);
  std::string GetMeetingCreator(const std::string& group);
  void SetMute(int command, const std::string& group, const std::string& person, bool mute);
  bool IsTheFirstOne(const std::string& group, const std::string& person);
  bool IsTheLastOne(const std::string& group, const std::string& person);
  bool GetSelfMeetingState(const std::string& group);
  void SetSelfMeetingState(const std::string& group, bool in_meeting);
  std::string GetGrpIDByChId(const std::string& channel);
  std::string GetChIdByGrpID(const std::string& group);
  // False when the group is unknown (nothing is recorded).
  bool SetChIdByGrpID(const std::string& group, const std::string& channel, const std::string& creator);
  int GetMuteAllFlag(const std::string& group);

  // Channel members as the voice service reports them.
  void SetChannelMember(std::uint32_t uid, const std::string& person);
  void RemoveChannelMember(std::uint32_t uid);
  std::uint32_t GetUidOfPerson(const std::string& person);
  std::map<std::uint32_t, std::string> GetUidMap();
  void SetMemberState(const std::string& person, int state);
  std::map<std::string, int> GetMemberStates();

  // State words; readable from any thread.
  int GetAgoraState() const { return AgoraState.load(); }
  int GetJoinState() const { return JoinState.load(); }
  int GetMuteAll() const { return iMuteAll.load(); }
  bool GetStopByLastOne() const { return StopByLastOne.load(); }
  std::uint32_t GetFlags() const { return flags_.load(); }
  std::string GetCurrentMeeting() const;
  std::string GetPendingTarget() const;
  std::string GetPidCopy() const;
  std::string GetTokenCopy() const;
  MeetingIdentity GetIdentity() const;
  ServerConfig GetServerConfig() const;
  bool HasVoice() const { return m_pAgoraAPI != nullptr; }
  // Whether the user is in the group's meeting or on the way into it (also
  // waiting for a log-in or for the leave of another meeting). A window that
  // closes leaves only then: after a failed join, or once the meeting ended,
  // a leave would only end whatever the user joins next.
  bool IsInOrJoiningMeeting(const std::string& group) const;

 protected:
  // Moves the connection state and logs the change.
  void SetAgoraState(int state);
  void SetJoinState(int state);
  void SetPendingTarget(const std::string& target);
  void SetCurrentMeeting(const std::string& group);
  // Joins a voice channel: the channel's members and states start empty and
  // no mute-all of an earlier meeting carries over.
  void JoinChannel(const std::string& channel);

 private:
  void Init();
  void Release();

  // Voice service events, one per type; the parameter count is checked.
  void OnLogin(MeetingEvent& event);
  void OnLogout(MeetingEvent& event);
  void OnChJoinResult(MeetingEvent& event);
  void OnChLeave(MeetingEvent& event);
  void OnChUserJoin(MeetingEvent& event);
  void OnChUserLeave(MeetingEvent& event);
  void OnChUserList(MeetingEvent& event);
  void OnChQueryUserNum(MeetingEvent& event);
  void OnMessageChannelReceive(MeetingEvent& event);
  void OnMessageInstantReceive(MeetingEvent& event);
  void OnSpeakersReport(MeetingEvent& event);
  // A new channel member's state: muted while a mute-all of ours holds.
  int NewMemberState() const;
  // Whether the group's mute-all or ours holds, logged.
  bool MuteAllHolds(const std::string& group);
  void LogUidMap();
  // A mute that cannot be carried out: the member's mark as it really is.
  void ReportMuteUnchanged(int command, const std::string& group, const std::string& person);

  // Meeting server replies.
  void OnMeetingStatusReply(const MeetingServerReply& request);
  void OnAudioSupportReply(const MeetingServerReply& request);
  // A start that cannot go on: the page learns that the join failed and a
  // pending join falls back to the left state.
  void ReportStartFailure(const MeetingServerReply& request);

  // The person's in-meeting mark in the group's record; false when the
  // group or person is unknown.
  bool SetPersonInMeeting(const std::string& group, const std::string& person, bool in_meeting);
  bool IsPersonInMeeting(const std::string& group, const std::string& person);
  bool NotifyAMStateChange_UI(const std::string& group, bool is_new);
  void RememberLogin();
  std::int64_t NowSeconds() const;
  // The held log-in goes ahead once a token is there.
  void ResumeHeldLogin();
  // The held log-in's waiting join or window opening is reported as failed.
  void FailHeldLogin(int code);
  // True once per log-in: a refused token is fetched again and retried.
  bool TakeLoginRetry();
  // A parameter reply arrived: the token in it (if any) is used.
  void OnVoiceParametersReplied();

  IMeetingServer& server_;
  const platform::Clock& clock_;

  std::atomic<int> AgoraState{State_Agora_None};
  std::atomic<int> JoinState{JoinState_None};
  std::atomic<int> iMuteAll{0};
  std::atomic<bool> StopByLastOne{true};
  std::atomic<std::uint32_t> flags_{0};
  std::atomic<std::uint32_t> self_uid_{0};

  // Set in Init and reset in Release only, while no other thread calls in.
  std::unique_ptr<IVoiceSignaling> m_pAgoraAPI;

  // Guards the texts below; held only to copy them in or out.
  mutable std::mutex words_mutex_;
  MeetingIdentity identity_;
  ServerConfig server_config_;
  std::string vendor_id_;
  std::string voice_token_;
  std::string m_sChName;
  std::string pending_target_;
  std::string token_copy_;
  std::string pid_copy_;
  std::int64_t login_held_since_ms_ = -1;  // -1: no log-in waits for a token
  // When the last parameter request went out; -1 after its reply. A
  // request that never came back stops blocking after kVoiceTokenWaitMs.
  std::int64_t parameters_requested_ms_ = -1;
  bool login_retried_ = false;  // a 202/204 already fetched a new token

  ZR_Audio::ZRMutex group_lock_;
  std::map<std::string, GroupItem> m_mapGrp;
  ZR_Audio::ZRMutex uid_lock_;
  std::map<std::uint32_t, std::string> uid_map_;
  ZR_Audio::ZRMutex member_lock_;
  std::map<std::string, int> member_states_;
};

}  // namespace meeting
