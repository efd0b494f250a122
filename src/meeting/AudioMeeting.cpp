/*
 * Runs the client side of group voice meetings: it logs in to the voice service, joins and leaves
 * channels, and keeps per-group records parsed from group texts, plus the channel members' uids
 * and mute states. AgoraState and JoinState are atomics set before the calls whose answers come
 * back on other threads. A join that must wait for a log-in or a leave keeps its group or channel
 * in pending_target_. Four locks guard separate data: group_lock_ the group map, uid_lock_ the uid
 * map, member_lock_ the member states, and words_mutex_ the strings, identity and token timing.
 */
#include "meeting/AudioMeeting.h"

#include "core/Log.h"
#include "meeting/GroupText.h"
#include "meeting/MeetingResultTexts.h"

namespace meeting {
namespace {

constexpr const char* kLogCategory = "MainLogic";
// Put three times into a creator notice when the creator has no person entry.
constexpr const char* kUnknownCreatorText = "有人";

// Flags go to the page as the texts "1" and "0"; TrueFalse is only for log lines.
const char* OneZero(bool value) { return value ? "1" : "0"; }
const char* TrueFalse(bool value) { return value ? "true" : "false"; }

#define MEETING_LOG(...) LogToFile_Ex(kLogCategory, __VA_ARGS__)

}  // namespace

AudioMeeting::AudioMeeting(std::unique_ptr<IVoiceSignaling> voice, IMeetingServer& server,
                           const platform::Clock& wall_clock)
    : server_(server), clock_(wall_clock), m_pAgoraAPI(std::move(voice)) {
  Init();
}

AudioMeeting::~AudioMeeting() { Release(); }

void AudioMeeting::Init() {
  MEETING_LOG("In AudioMeeting::Init");
  {
    // The map starts empty; group records arrive later through UpdGrpInfo.
    std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
    m_mapGrp.clear();
  }
  if (m_pAgoraAPI) {
    // The receiver is set before the event loop starts, so the first service event already finds
    // this object.
    m_pAgoraAPI->setReceiver(this);
    flags_.fetch_or(kFlagSdkCreated);
    SetAgoraState(State_Agora_Created);
    m_pAgoraAPI->startEventLoop();
    SetAgoraState(State_Agora_Ready);
  } else {
    MEETING_LOG("Why m_pAgoraAPI is NULL!?\?");
  }
  // The request thread starts even when there is no voice service.
  server_.startRequestThread();
  MEETING_LOG("Out AudioMeeting::Init");
}

void AudioMeeting::Release() {
  MEETING_LOG("In AudioMeeting::Release");
  if (m_pAgoraAPI) {
    // Each step leaves the state the next one looks for, so a joined meeting
    // is left, logged out and destroyed in one pass.
    if (AgoraState.load() == State_Agora_Join) LeaveMeeting(GetCurrentMeeting());
    // Trace: after LeaveMeeting the state is Leave, so Logout runs; after Logout it is Logout, so
    // the service is destroyed. From Ready, with no log-in, the service is destroyed directly.
    const int after_leave = AgoraState.load();
    if (after_leave == State_Agora_Leave || after_leave == State_Agora_Login) Logout();
    const int after_logout = AgoraState.load();
    if (after_logout == State_Agora_Logout || after_logout == State_Agora_Ready) {
      m_pAgoraAPI->destroy();
      m_pAgoraAPI.reset();
    }
  }
  {
    std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
    m_mapGrp.clear();
  }
  {
    std::lock_guard<ZR_Audio::ZRMutex> lock(uid_lock_);
    uid_map_.clear();
  }
  {
    std::lock_guard<ZR_Audio::ZRMutex> lock(member_lock_);
    member_states_.clear();
  }
  server_.stopRequestThread();
  MEETING_LOG("Out AudioMeeting::Release");
}

void AudioMeeting::SendMsgToJs(int, const std::vector<std::string>&, const std::string&) {
  MEETING_LOG("SendMsgToJs interface unused");
}

void AudioMeeting::SetParameter(const std::string& svr, const std::string& eid, const std::string& PID,
                                const std::string& wbUserId, const std::string& name, const std::string& photo,
                                const std::string& token) {
  // The server config and all the account's words are replaced together under one lock, so a
  // reader never sees an identity mixed from two calls.
  std::lock_guard<std::mutex> lock(words_mutex_);
  ServerConfig::Parse(svr, server_config_);
  identity_ = MeetingIdentity{eid, PID, wbUserId, name, photo, token};
  flags_.fetch_or(kFlagParametersSet);
}

// Reads the expiry in seconds from a token shaped "v1.<digits>.<rest>"; any other shape gives 0,
// which PollVoiceToken treats as no known expiry. Example: "v1.120.x" gives 120, while "v1..x",
// "v1.12a.x" and a token without a second dot give 0.
std::int64_t VoiceTokenExpiryS(const std::string& token) {
  static constexpr char kPrefix[] = "v1.";
  if (token.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return 0;
  const std::size_t first = sizeof kPrefix - 1;
  const std::size_t dot = token.find('.', first);
  // At most 18 digits, so expiry_s * 10 + digit stays inside int64_t.
  if (dot == std::string::npos || dot == first || dot - first > 18) return 0;
  std::int64_t expiry_s = 0;
  for (std::size_t i = first; i < dot; ++i) {
    if (token[i] < '0' || token[i] > '9') return 0;
    expiry_s = expiry_s * 10 + (token[i] - '0');
  }
  return expiry_s;
}

// Asks the server for voice parameters at most once per kVoiceTokenWaitMs:
// parameters_requested_ms_ holds the time of the open request, or -1 when there is none.
void AudioMeeting::RequestVoiceParameters() {
  std::string eid;
  const std::int64_t now_ms = clock_.nowMs();
  {
    std::lock_guard<std::mutex> lock(words_mutex_);
    if (identity_.eid.empty()) return;
    // A parameter reply or a refused log-in sets it back to -1, which lets the next call ask at
    // once.
    if (parameters_requested_ms_ >= 0 && now_ms - parameters_requested_ms_ < kVoiceTokenWaitMs) return;
    parameters_requested_ms_ = now_ms;
    eid = identity_.eid;
  }
  MEETING_LOG("RequestVoiceParameters <eid: %s>", eid.c_str());
  server_.SendAudioSupportRequest(eid);
}

bool AudioMeeting::IsLoginHeld() const {
  std::lock_guard<std::mutex> lock(words_mutex_);
  // login_held_since_ms_ is the time a log-in began waiting for a token, or -1 when none waits.
  return login_held_since_ms_ >= 0;
}

void AudioMeeting::ResumeHeldLogin() {
  {
    std::lock_guard<std::mutex> lock(words_mutex_);
    if (login_held_since_ms_ < 0 || voice_token_.empty()) return;
    // The hold is cleared under the lock, but Login is called after it: Login takes words_mutex_
    // itself, a std::mutex that cannot be taken twice. With the token now present, Login goes on
    // instead of holding again.
    login_held_since_ms_ = -1;
  }
  MEETING_LOG("voice token arrived, the held login goes on");
  Login(GetIdentity().PID);
}

void AudioMeeting::FailHeldLogin(int code) {
  const std::string target = GetPendingTarget();
  const int join_state = JoinState.load();
  MEETING_LOG("held login failed<JoinState: %d,target: %s,code: %d>", join_state, target.c_str(), code);
  // Only a join or a window opening that waits on the log-in is failed; any other JoinState leaves
  // the page untouched.
  if (join_state != JoinAfterLogin && join_state != QueryAfterLogin) return;
  // The join (or the window opening, whose target is a channel) is over:
  // the page shows the join failure and may try again.
  const std::string group = join_state == JoinAfterLogin ? target : GetGrpIDByChId(target);
  SetJoinState(JoinState_None);
  SetPendingTarget("");
  SendMsgToJs(AMRep_onJoin, {"0", GetErrMsg(code)}, group);
}

// Alternates per refused log-in. The first refusal answers true, drops the token, holds the log-in
// and reopens the parameter request; the next answers false and rearms the retry.
bool AudioMeeting::TakeLoginRetry() {
  std::lock_guard<std::mutex> lock(words_mutex_);
  if (login_retried_) {
    login_retried_ = false;  // the next log-in gets its own retry
    return false;
  }
  login_retried_ = true;
  // The refused token is not offered again: the log-in waits for a new one.
  voice_token_.clear();
  login_held_since_ms_ = clock_.nowMs();
  parameters_requested_ms_ = -1;
  return true;
}

void AudioMeeting::OnVoiceParametersReplied() {
  {
    std::lock_guard<std::mutex> lock(words_mutex_);
    // The open request is closed before resuming, so a later token renewal can ask again without
    // waiting.
    parameters_requested_ms_ = -1;
  }
  ResumeHeldLogin();
}

// Each call checks two deadlines under one lock, then acts outside it: a log-in held for
// kVoiceTokenWaitMs or longer fails, and a token near its expiry is renewed.
void AudioMeeting::PollVoiceToken() {
  const std::int64_t now_ms = clock_.nowMs();
  bool expired_wait = false;
  bool renew = false;
  {
    std::lock_guard<std::mutex> lock(words_mutex_);
    if (login_held_since_ms_ >= 0 && now_ms - login_held_since_ms_ >= kVoiceTokenWaitMs) {
      login_held_since_ms_ = -1;
      expired_wait = true;
    }
    const std::int64_t expiry_s = VoiceTokenExpiryS(voice_token_);
    // With expiry 1000, the token is renewed once now_ms / 1000 reaches 1000 -
    // kVoiceTokenRenewAheadS; a token with no readable expiry (0) is never renewed here.
    renew = expiry_s > 0 && now_ms / 1000 >= expiry_s - kVoiceTokenRenewAheadS;
  }
  if (expired_wait) {
    MEETING_LOG("Why voice token not arrived in %lld ms?\?\?", static_cast<long long>(kVoiceTokenWaitMs));
    // The hold was already cleared above, so one expired wait is reported once.
    FailHeldLogin(kResultLoginFailed);
  }
  if (renew) RequestVoiceParameters();
}

VoiceSenderContext AudioMeeting::SenderContextOf(const std::string& channel_id) {
  VoiceSenderContext context;
  // Both group lookups run before words_mutex_ is taken, because GetCurrentMeeting takes that same
  // std::mutex.
  context.group_id = GetGrpIDByChId(channel_id);
  context.current_group = GetCurrentMeeting();
  std::lock_guard<std::mutex> lock(words_mutex_);
  context.pid = identity_.PID;
  context.wb_user_id = identity_.wbUserId;
  return context;
}

void AudioMeeting::SetVendorId(const std::string& vendor_id) {
  std::lock_guard<std::mutex> lock(words_mutex_);
  vendor_id_ = vendor_id;
}

void AudioMeeting::SetVoiceToken(const std::string& voice_token) {
  std::lock_guard<std::mutex> lock(words_mutex_);
  voice_token_ = voice_token;
}

std::int64_t AudioMeeting::NowSeconds() const { return clock_.nowMs() / 1000; }

int AudioMeeting::Login(const std::string& account) {
  MEETING_LOG("In AudioMeeting::Login 1<account: %s>", account.c_str());
  // An empty account answers 0 without touching the state or the hold.
  if (account.empty()) return 0;
  VoiceLogin login;
  login.account = account;
  const int state = AgoraState.load();
  // A log-in is only sent from Ready or Logout, and only when there is a service object.
  const bool can_login = (state == State_Agora_Logout || state == State_Agora_Ready) && m_pAgoraAPI;
  bool held = false;
  {
    std::lock_guard<std::mutex> lock(words_mutex_);
    login.vendor_id = vendor_id_;
    login.token = voice_token_;
    // Without a token (no parameter reply yet) the log-in waits for one:
    // the service would only refuse it.
    if (can_login && login.token.empty()) {
      // An earlier hold keeps its start time, so repeated calls do not stretch the wait that
      // PollVoiceToken measures.
      if (login_held_since_ms_ < 0) login_held_since_ms_ = clock_.nowMs();
      held = true;
    }
  }
  if (held) {
    MEETING_LOG("Login held until the voice token arrives");
    // Holding answers 1 like a sent log-in; the waiting log-in goes on in ResumeHeldLogin or fails
    // in FailHeldLogin.
    RequestVoiceParameters();
    return 1;
  }
  MEETING_LOG("In AudioMeeting::Login 2");
  if (can_login) {
    // The state goes first: the service's answer comes on another thread
    // and may be handled before login() returns, and a refusal's Logout
    // must not be overwritten by a late Login.
    SetAgoraState(State_Agora_Login);
    m_pAgoraAPI->login(login);
    MEETING_LOG("Out AudioMeeting::Login 2");
    return 1;
  }
  // In any other state, or with no service object, nothing is sent and 0 is returned.
  MEETING_LOG("Why Login at this State: %d", state);
  return 0;
}

int AudioMeeting::Logout() {
  MEETING_LOG("In AudioMeeting::Logout");
  const int state = AgoraState.load();
  // Only Leave or Login may log out, so a joined meeting must be left first; Release follows that
  // order.
  if ((state != State_Agora_Leave && state != State_Agora_Login) || !m_pAgoraAPI) {
    MEETING_LOG("Why Logout at this State: %d", state);
    return 0;
  }
  m_pAgoraAPI->logout();
  // The own uid is forgotten with the log-out, and the state becomes Logout without waiting for
  // the service.
  self_uid_.store(0);
  SetAgoraState(State_Agora_Logout);
  MEETING_LOG("Out AudioMeeting::Logout");
  return 1;
}

// Keeps the token and PID used for this join; LeaveMeeting compares the meeting's creator with
// this PID, not with the current identity.
void AudioMeeting::RememberLogin() {
  std::lock_guard<std::mutex> lock(words_mutex_);
  token_copy_ = identity_.token;
  pid_copy_ = identity_.PID;
}

// The previous channel's uids, member states and mute-all mark are cleared before joining, so the
// new channel's reports start from empty.
void AudioMeeting::JoinChannel(const std::string& channel) {
  {
    std::lock_guard<ZR_Audio::ZRMutex> lock(uid_lock_);
    uid_map_.clear();
  }
  {
    std::lock_guard<ZR_Audio::ZRMutex> lock(member_lock_);
    member_states_.clear();
  }
  iMuteAll.store(0);
  m_pAgoraAPI->AgoraAPI_channelJoin(channel);
}

// Answers 1 when a join is under way in some form and 0 when it is refused; the page hears of a
// refusal through SendMsgToJs, except in an unexpected state, which is only logged.
int AudioMeeting::JoinMeeting(const std::string& group) {
  MEETING_LOG("In AudioMeeting::JoinMeeting<ChName: %s>", group.c_str());
  if (!m_pAgoraAPI) {
    MEETING_LOG("Load Dll Fail!!");
    SendMsgToJs(AMRep_LoadDllFail, {group}, group);
    return 0;
  }
  if (!HasMeetingGroup(group)) {
    // Without the group's record there is no channel to leave later: a
    // meeting started for it would keep the user in the voice channel.
    MEETING_LOG("Why JoinMeeting an unknown group?\?\?<ChName: %s>", group.c_str());
    SendMsgToJs(AMRep_onJoin, {"0", GetErrMsg(kResultJoinError)}, group);
    return 0;
  }
  const std::string current = GetCurrentMeeting();
  // Example: joined in group A and asked for B, A is left and B waits in pending_target_ under
  // Join_AfterLeave; asked for A again while marked in it, only the window is shown.
  if (AgoraState.load() == State_Agora_Join && !current.empty()) {
    if (current != group) {
      MEETING_LOG("It's Meeting,leave first.");
      LeaveMeeting(current);
      SetPendingTarget(group);
      SetJoinState(Join_AfterLeave);
      return 1;
    }
    if (GetSelfMeetingState(group)) {
      MEETING_LOG("already Join,show ui window only");
      SendMsgToJs(AMRep_ShowWin, {"0"}, group);
      return 1;
    }
  }
  // The same group without the self mark, or no current meeting, falls through to a join chosen by
  // state.
  const int state = AgoraState.load();
  const std::string pid = GetIdentity().PID;
  switch (state) {
    case State_Agora_Ready:
    case State_Agora_Logout:
      MEETING_LOG("user not login or be kicked; State: %d", state);
      SetPendingTarget(group);
      SetJoinState(JoinAfterLogin);
      // The group waits in pending_target_ under JoinAfterLogin until the log-in settles.
      RememberLogin();
      Login(pid);
      return 1;
    case State_Agora_Login:
    case State_Agora_Leave: {
      SetCurrentMeeting(group);
      // Joining before anything is sent: the server's reply and the voice
      // service's result arrive on other threads and may come back before
      // this call returns; they must find the join they belong to.
      SetAgoraState(State_Agora_Join);
      RememberLogin();
      if (IsTheFirstOne(group, pid)) {
        // After a kick the channel may still be known from the map, so it is tried before asking
        // the server.
        if (JoinState.load() != JoinState_Kicked) {
          MEETING_LOG("first one of the meeting,request chid from kv svr.");
          server_.SendMsgToKVSvr(group, 1, 0);
        } else {
          MEETING_LOG("Be Kicket,found chid in map<ChName: %s>.", group.c_str());
          const std::string chid = GetChIdByGrpID(group);
          MEETING_LOG("meeting already start,join it;gid: %s,chid: %s;", group.c_str(), chid.c_str());
          if (!chid.empty()) {
            MEETING_LOG("found it,join it.");
            JoinChannel(chid);
          } else {
            MEETING_LOG("Not found,request chid from kv svr.");
            server_.SendMsgToKVSvr(group, 1, 0);
          }
        }
      } else {
        const std::string chid = GetChIdByGrpID(group);
        MEETING_LOG("meeting already start,join it;gid: %s,chid: %s;", group.c_str(), chid.c_str());
        if (!chid.empty()) {
          JoinChannel(chid);
        } else {
          // No channel to join (the group is unknown or its record carries
          // none): without one the join could never finish, so ask the
          // server, whose reply either joins or reports the failure.
          MEETING_LOG("Not found,request chid from kv svr.");
          server_.SendMsgToKVSvr(group, 1, 0);
        }
      }
      return 1;
    }
    default: MEETING_LOG("Why JoinMeeting at this State: %d", state); return 0;
  }
}

// Answers 1 from Join, Leave or Logout and 0 in any other state; Leave is logged as unexpected but
// still goes on.
int AudioMeeting::LeaveMeeting(const std::string& group) {
  MEETING_LOG("In AudioMeeting::LeaveMeeting<ChName: %s>", group.c_str());
  if (!m_pAgoraAPI) {
    MEETING_LOG("Load Dll Fail!!");
    SendMsgToJs(AMRep_LoadDllFail, {group}, group);
    return 0;
  }
  StopByLastOne.store(true);
  const int state = AgoraState.load();
  if (state == State_Agora_Leave) {
    MEETING_LOG("Why AgoraState is State_Agora_Leave ?\?\?<param: %s,curChName: %s>", group.c_str(),
                GetCurrentMeeting().c_str());
  } else if (state != State_Agora_Join && state != State_Agora_Logout) {
    MEETING_LOG("Why LeaveMeeting at this State: %d", state);
    return 0;
  }
  const std::string chid = GetChIdByGrpID(group);
  if (state == State_Agora_Logout) {
    // Logged out is out of every channel. A leave sent now would wait in
    // the voice service's queue and be carried out after the next log-in,
    // ending whatever meeting the user has joined by then.
    MEETING_LOG("LeaveMeeting while logged out, nothing to leave<ChName: %s>", group.c_str());
    SetSelfMeetingState(group, false);
  } else if (chid.empty()) {
    MEETING_LOG("why channel id is empty?\?\?<ChName: %s>", group.c_str());
  } else {
    const std::string creator = GetMeetingCreator(group);
    // Only the user whose PID was remembered at join time as the meeting's creator closes the
    // meeting for everyone before leaving.
    if (!creator.empty() && creator == GetPidCopy()) {
      MEETING_LOG("The Creator leave meeting,close it!!!");
      m_pAgoraAPI->AgoraAPI_closeMeeting(chid);
      server_.SendMsgToKVSvr(group, 0, 0);
    }
    m_pAgoraAPI->AgoraAPI_channelLeave(chid);
  }
  {
    std::lock_guard<std::mutex> lock(words_mutex_);
    // The current meeting is cleared only when it is the group being left, so leaving another
    // group keeps it.
    if (m_sChName == group) m_sChName.clear();
  }
  // Logged out stays Logout, so a later JoinMeeting still logs in first.
  if (state != State_Agora_Logout) SetAgoraState(State_Agora_Leave);
  return 1;
}

// Opens the window at once when no meeting runs in the group; otherwise it first asks for the
// member count, logging in first when needed. An unknown group goes on only with join false; with
// join true it gets the error that the meeting is over.
int AudioMeeting::OpenAM(const std::string& group, bool join) {
  MEETING_LOG("OpenAM <GrpID: %s,Join: %d>", group.c_str(), join ? 1 : 0);
  if (join) MEETING_LOG("AudioMeeting::OpenAM join is true");
  const std::string pid = GetIdentity().PID;
  if (IsTheFirstOne(group, pid)) return OpenAM_UI(group, join);
  if (HasMeetingGroup(group) || !join) {
    const std::string chid = GetChIdByGrpID(group);
    if (chid.empty()) {
      MEETING_LOG("Why chid is NULL?\?\?<grpid: %s>", group.c_str());
      return OpenAM_UI(group, join);
    }
    const int state = AgoraState.load();
    if (m_pAgoraAPI && (state == State_Agora_Login || state == State_Agora_Join || state == State_Agora_Leave)) {
      // The window opens when the member count arrives.
      m_pAgoraAPI->AgoraAPI_getMeetingMemberCount(chid);
      return 1;
    }
    // Not logged in: the channel, not the group, waits as the target under QueryAfterLogin.
    SetPendingTarget(chid);
    SetJoinState(QueryAfterLogin);
    Login(pid);
    return 1;
  }
  MEETING_LOG("会议已经结束或已经退组");
  SendMsgToJs(AMRep_onError, {"10001", "发起人已关闭语音会议"}, group);
  return 0;
}

// The flag tells the page whether to join; the answer is always 1.
int AudioMeeting::OpenAM_UI(const std::string& group, bool join) {
  MEETING_LOG("OpenAM_UI ");
  SendMsgToJs(AMRep_ShowWin, {OneZero(join)}, group);
  return 1;
}

bool AudioMeeting::AMStateChange(const std::set<std::string>& groups, bool is_new) {
  MEETING_LOG("AMStateChange 2<GrpID: %s,IsNew: %d>", groups.empty() ? "" : groups.begin()->c_str(), is_new ? 1 : 0);
  bool result = true;
  for (const std::string& group : groups) {
    // The call comes first so every group is notified even after one fails; the result is false if
    // any notice failed.
    result = NotifyAMStateChange_UI(group, is_new) && result;
  }
  if (is_new) {
    MEETING_LOG("bIsNew is true");
  } else {
    MEETING_LOG("bIsNew is false");
    // Records are removed only after all notices, which read them.
    for (const std::string& group : groups) RemoveGrpInfoFromMap(group);
  }
  return result;
}

bool AudioMeeting::NotifyAMStateChange_UI(const std::string& group, bool is_new) {
  std::vector<std::string> params{OneZero(is_new), group};
  {
    std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
    MEETING_LOG("NotifyAMStateChange_UI sGrpID: %s,bIsNew: %d", group.c_str(), is_new ? 1 : 0);
    auto it = m_mapGrp.find(group);
    if (it == m_mapGrp.end()) {
      MEETING_LOG("Why not found GrpInfo<%s>?\?\?", group.c_str());
      return false;
    }
    const GroupItem& item = it->second;
    // Whole seconds on both sides; a start in the future counts as recent.
    if (NowSeconds() - item.mcallStartTimeMs / 1000 > kMeetingNoticeMaxAgeS) {
      MEETING_LOG("Meeting<%s> too old,do not notify to ui.", group.c_str());
      return false;
    }
    params.push_back(item.groupName);
    const std::string creator = GetMeetingCreator(group);
    const MeetingPerson* person = item.FindPerson(creator);
    if (person != nullptr) {
      params.push_back(person->id);
      params.push_back(person->name);
      params.push_back(person->photoUrl);
      MEETING_LOG("I Create the Audio Meeting !");
    } else if (creator == GetIdentity().PID) {
      MEETING_LOG("I Create the Audio Meeting ?!");
      return false;
    } else {
      MEETING_LOG("Why not found PersonInfo<%s>?\?\?", creator.c_str());
      // Three placeholder texts stand in for id, name and photo, so a sent notice has six fields
      // either way.
      params.insert(params.end(), 3, kUnknownCreatorText);
    }
  }
  // Sent after the lock is let go: the receiver may call back in.
  SendMsgToJs(AMRep_Notify_AMStateChange, params, group);
  return true;
}

bool AudioMeeting::UpdGrpInfo(const std::vector<std::string>& group_texts) {
  // Group texts are the user's chat data: only their sizes are logged.
  MEETING_LOG("UpdGrpInfo 2  GrpInfo: <%zu bytes>", group_texts.empty() ? 0 : group_texts[0].size());
  // Only the last text's outcome is returned; an empty list gives false.
  bool result = false;
  for (const std::string& text : group_texts) {
    result = InsertGrpInfoToMap(text);
    MEETING_LOG("UpdGrpInfo Item: <%zu bytes>", text.size());
  }
  return result;
}

bool AudioMeeting::InsertGrpInfoToMap(const std::string& text) {
  MEETING_LOG("InsertGrpInfoToMap");
  const std::string key = GetGrpIDFromGrpInfo(text);
  const std::string digest = Md5Hex(text);
  MEETING_LOG("InsertGrpInfoToMap sGrpID: %s<md5: %s>", key.c_str(), digest.c_str());
  // A text without a group id names no record: keeping it under the empty
  // key would let every such text overwrite the last one.
  if (key.empty()) return false;
  std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
  auto it = m_mapGrp.find(key);
  if (it == m_mapGrp.end()) {
    GroupItem item;
    // Parse fills the item from the text, and the digest is stored with it for the next
    // comparison.
    GroupItem::Parse(text, digest, item);
    m_mapGrp.emplace(key, std::move(item));
    MEETING_LOG("insert to map:<md5: %s>", digest.c_str());
    return true;
  }
  // The same digest means the same text, so the record is left as it is and still counts as a
  // success.
  if (it->second.digest != digest) {
    MEETING_LOG("update map:<oldmd5: %s,newmd5: %s>", it->second.digest.c_str(), digest.c_str());
    GroupItem item;
    GroupItem::Parse(text, digest, item);
    // The self mark is not part of the text, so it is carried over into the new record.
    item.selfInMeeting = it->second.selfInMeeting;
    it->second = std::move(item);
  }
  return true;
}

void AudioMeeting::RemoveGrpInfoFromMap(const std::string& group) {
  MEETING_LOG("RemoveGrpInfoFromMap sGrpID: %s", group.c_str());
  std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
  m_mapGrp.erase(group);
}

bool AudioMeeting::HasMeetingGroup(const std::string& group) {
  std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
  const bool found = m_mapGrp.count(group) != 0;
  MEETING_LOG("HasMeetingGroup <GrpID: %s>", group.c_str());
  return found;
}

std::set<std::string> AudioMeeting::GetPersonIDsOfGroup(const std::string& group) {
  MEETING_LOG("GetPersonIDsOfGroup <GrpID: %s>", group.c_str());
  std::set<std::string> ids;
  std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
  auto it = m_mapGrp.find(group);
  if (it == m_mapGrp.end()) {
    MEETING_LOG("GetPersonIDsOfGroup not found GrpID: %s", group.c_str());
    return ids;
  }
  // The set drops duplicate ids and keeps them in order.
  for (const MeetingPerson& person : it->second.persons) ids.insert(person.id);
  return ids;
}

std::vector<std::string> AudioMeeting::GetPersonInfo(const std::string& group, const std::string& person) {
  MEETING_LOG("GetPersonInfo <GrpID: %s,sPersonID: %s>", group.c_str(), person.c_str());
  std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
  auto it = m_mapGrp.find(group);
  if (it == m_mapGrp.end()) return {};
  const MeetingPerson* found = it->second.FindPerson(person);
  if (found == nullptr) return {};
  // Five fields: id, name, photo URL, default phone and "1" or "0" for being in the meeting; an
  // unknown group or person gives none.
  return {found->id, found->name, found->photoUrl, found->defaultPhone, OneZero(found->inMeeting)};
}

std::vector<MeetingPerson> AudioMeeting::GetAllPersonInfo(const std::string& group) {
  MEETING_LOG("GetAllPersonInfo <GrpID: %s>", group.c_str());
  std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
  auto it = m_mapGrp.find(group);
  if (it == m_mapGrp.end()) {
    MEETING_LOG("GetAllPersonInfo not found GrpID: %s", group.c_str());
    return {};
  }
  // A copy of the persons, taken under the lock.
  return it->second.persons;
}

bool AudioMeeting::RequestAMState(const std::set<std::string>& groups, const std::string& person) {
  MEETING_LOG("RequestAMState 2<GrpID: %s,sPersonID: %s>", groups.empty() ? "" : groups.begin()->c_str(),
              person.c_str());
  // An empty person sends nothing and answers false.
  if (person.empty()) return false;
  std::vector<std::string> triples;
  // For another person every group gets a triple, with "0" when the group or person is unknown;
  // for self, unknown groups are skipped and the record's self mark is used.
  if (person != GetIdentity().PID) {
    std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
    for (const std::string& group : groups) {
      MEETING_LOG("RequestAMState <GrpID: %s>", group.c_str());
      bool in_meeting = false;
      auto it = m_mapGrp.find(group);
      if (it != m_mapGrp.end()) {
        const MeetingPerson* found = it->second.FindPerson(person);
        in_meeting = found != nullptr && found->inMeeting;
      }
      MEETING_LOG(in_meeting ? "In Meeting" : "not in meeting");
      triples.insert(triples.end(), {group, person, OneZero(in_meeting)});
    }
  } else {
    MEETING_LOG("AudioMeeting::RequestAMState  Request self meeting State;PID is %s", person.c_str());
    std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
    for (const std::string& group : groups) {
      auto it = m_mapGrp.find(group);
      if (it == m_mapGrp.end()) continue;
      const bool in_meeting = it->second.selfInMeeting;
      MEETING_LOG(in_meeting ? "In Meeting" : "not in meeting");
      triples.insert(triples.end(), {group, person, OneZero(in_meeting)});
    }
  }
  // One flat list of group, person and flag triples; the set's first group names the message.
  SendMsgToJs(AMRep_AMState_Resps, triples, groups.empty() ? std::string() : *groups.begin());
  return true;
}

GroupInfo AudioMeeting::GetGrpInfo(const std::string& group) {
  // The start time only feeds the TimeConsuming log line.
  const std::int64_t start_ms = clock_.nowMs();
  MEETING_LOG("AudioMeeting::GetGrpInfo start TimeConsuming");
  GroupInfo info;
  if (group.empty()) {
    MEETING_LOG("AudioMeeting::GetGrpInfo Parameter Invalid");
    return info;
  }
  MEETING_LOG("AudioMeeting::GetGrpInfo <GrpID: %s>", group.c_str());
  {
    std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
    MEETING_LOG("AudioMeeting::GetGrpInfo TimeConsuming mid");
    auto it = m_mapGrp.find(group);
    if (it == m_mapGrp.end()) {
      MEETING_LOG("Why not found the group info<%s>?\?\?", group.c_str());
    } else {
      const GroupItem& item = it->second;
      info.groupId = item.groupId;
      info.groupName = item.groupName;
      info.creatorId = item.mcallCreator;
      info.selfInMeeting = item.selfInMeeting;
      // Creator name and photo stay empty when the creator has no person entry.
      if (const MeetingPerson* creator = item.FindPerson(item.mcallCreator)) {
        info.creatorName = creator->name;
        info.creatorPhotoUrl = creator->photoUrl;
      }
    }
  }
  MEETING_LOG("AudioMeeting::GetGrpInfo TimeConsuming: %.2f ms", static_cast<double>(clock_.nowMs() - start_ms));
  return info;
}

bool AudioMeeting::IsTheMeetingCreator(const std::string& group) {
  const std::string creator = GetMeetingCreator(group);
  // An empty creator never matches, even when the own PID is empty.
  const bool result = !creator.empty() && creator == GetIdentity().PID;
  MEETING_LOG("IsTheMeetingCreator %s", TrueFalse(result));
  return result;
}

std::string AudioMeeting::GetMeetingCreator(const std::string& group) {
  if (group.empty()) return {};
  std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
  std::string creator;
  auto it = m_mapGrp.find(group);
  if (it != m_mapGrp.end()) creator = it->second.mcallCreator;
  MEETING_LOG("AudioMeeting::GetMeetingCreator grpid: %s,Creato is %s", group.c_str(), creator.c_str());
  // An unknown creator dumps every record's creator and channel to the log.
  if (creator.empty()) {
    MEETING_LOG("Why Creator not found?\? m_mapGrp.size: %d", static_cast<int>(m_mapGrp.size()));
    for (const auto& [id, item] : m_mapGrp) {
      MEETING_LOG("grp Item: %s,Creator:%s,ChID: %s", id.c_str(), item.mcallCreator.c_str(), item.channelId.c_str());
    }
  }
  return creator;
}

void AudioMeeting::SetMute(int command, const std::string& group, const std::string& person, bool mute) {
  MEETING_LOG("AudioMeeting::SetMute cmd: %d,GrpID: %s,PID: %s,MuteFlag: %d", command, group.c_str(), person.c_str(),
              mute ? 1 : 0);
  const std::string current = GetCurrentMeeting();
  // Mute commands apply only to the meeting currently joined.
  if (current.empty() || current != group) {
    MEETING_LOG("Why the GrpID is not the current meeting?\?\?<GrpID: %s,CurrMeeting: %s>", group.c_str(),
                current.c_str());
    return;
  }
  if (!m_pAgoraAPI) return;
  switch (command) {
    case MuteCmd_All: {
      if (!IsTheMeetingCreator(group)) {
        MEETING_LOG("Why is not the Meeting Creator?\?\?<self: %s,Creator: %s>", GetIdentity().PID.c_str(),
                    GetMeetingCreator(group).c_str());
        return;
      }
      const std::string chid = GetChIdByGrpID(group);
      if (chid.empty()) {
        MEETING_LOG("Why ChID is empty?\?\?<chid: %s,grpid: %s>", chid.c_str(), group.c_str());
        return;
      }
      // Mute-all marks iMuteAll and tells the server as well as the voice service.
      m_pAgoraAPI->AgoraAPI_MuteAll(chid);
      iMuteAll.store(1);
      server_.SendMsgToKVSvr(group, 1, 1);
      return;
    }
    case MuteCmd_Self: {
      const std::string chid = GetChIdByGrpID(group);
      if (chid.empty()) {
        MEETING_LOG("Why ChID is empty?\?\?<chid: %s,grpid: %s>", chid.c_str(), group.c_str());
        ReportMuteUnchanged(MuteCmd_Self, group, GetIdentity().PID);
        return;
      }
      m_pAgoraAPI->AgoraAPI_MuteSelf(chid, mute);
      return;
    }
    case MuteCmd_Other: {
      // The person's uid comes from the channel's uid map; 0 means the person is not found there.
      const std::uint32_t uid = GetUidOfPerson(person);
      if (uid == 0) {
        MEETING_LOG("Why uid invalid?\?\?<uid: %d,pid: %s>", 0, person.c_str());
        ReportMuteUnchanged(MuteCmd_Other, group, person);
        return;
      }
      m_pAgoraAPI->AgoraAPI_MuteOther(person, uid, group, mute);
      return;
    }
    default: return;
  }
}

void AudioMeeting::ReportMuteUnchanged(int command, const std::string& group, const std::string& person) {
  // The page already shows the mute it asked for: the member's real mark
  // goes back so that the refusal is seen, not silently kept.
  int state = MemberState_Absent;
  {
    std::lock_guard<ZR_Audio::ZRMutex> lock(member_lock_);
    auto it = member_states_.find(person);
    if (it != member_states_.end()) state = it->second;
  }
  // Only MutedByAll and Muted count as muted; Absent or any other state sends "0".
  const bool muted = state == MemberState_MutedByAll || state == MemberState_Muted;
  MEETING_LOG("SetMute refused, mute mark stays %d<GrpID: %s,PID: %s>", muted ? 1 : 0, group.c_str(), person.c_str());
  // Fields: command, group, own PID, mute mark, then the person concerned.
  SendMsgToJs(AMRep_onMute, {std::to_string(command), group, GetIdentity().PID, OneZero(muted), person}, group);
}

bool AudioMeeting::IsTheFirstOne(const std::string& group, const std::string& person) {
  if (group.empty() || person.empty()) {
    MEETING_LOG("AudioMeeting::IsTheFirstOne Parameter Invalid");
    return false;
  }
  std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
  auto it = m_mapGrp.find(group);
  if (it == m_mapGrp.end()) {
    MEETING_LOG("GrpID not found");
    return false;
  }
  // A status of 0 counts as no meeting running, so JoinMeeting asks the server for a channel.
  const bool first = it->second.mcallStatus == 0;
  MEETING_LOG("AudioMeeting::IsTheFirstOne grpID: %s ,PID: %s,is the first one: %s", group.c_str(), person.c_str(),
              TrueFalse(first));
  return first;
}

bool AudioMeeting::IsTheLastOne(const std::string& group, const std::string& person) {
  if (group.empty() || person.empty()) {
    MEETING_LOG("AudioMeeting::IsTheLastOne Parameter Invalid");
    return false;
  }
  std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
  bool last = false;
  auto it = m_mapGrp.find(group);
  if (it == m_mapGrp.end()) {
    MEETING_LOG("GrpID not found");
  } else if (it->second.selfInMeeting) {
    MEETING_LOG("Self in Meeting");
  } else {
    last = true;
    // The voice service lists the joiner among the channel's members, so
    // the person asking is marked too; only the others count.
    for (const MeetingPerson& member : it->second.persons) {
      if (member.inMeeting && member.id != person) last = false;
    }
    if (last) MEETING_LOG("all other member is leaved");
  }
  MEETING_LOG("AudioMeeting::IsTheLastOne grpID: %s ,PID: %s,is the last one: %s", group.c_str(), person.c_str(),
              TrueFalse(last));
  return last;
}

bool AudioMeeting::GetSelfMeetingState(const std::string& group) {
  std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
  auto it = m_mapGrp.find(group);
  const bool in_meeting = it != m_mapGrp.end() && it->second.selfInMeeting;
  MEETING_LOG("AudioMeeting::GetSelfMeetingState grpid: %s,meeting state is %s", group.c_str(), TrueFalse(in_meeting));
  return in_meeting;
}

void AudioMeeting::SetSelfMeetingState(const std::string& group, bool in_meeting) {
  if (group.empty()) {
    MEETING_LOG("AudioMAudioMeeting::SetSelfMeetingState invalid Parameter ");
    return;
  }
  std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
  auto it = m_mapGrp.find(group);
  // An unknown group is ignored, and nothing is added for it.
  if (it != m_mapGrp.end()) it->second.selfInMeeting = in_meeting;
  MEETING_LOG("AudioMeeting::SetSelfMeetingState grpid: %s,meeting state is %s", group.c_str(), TrueFalse(in_meeting));
}

std::string AudioMeeting::GetGrpIDByChId(const std::string& channel) {
  std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
  std::string group;
  if (!channel.empty()) {
    // A linear search; if two records shared a channel, the first in key order would win.
    for (const auto& [id, item] : m_mapGrp) {
      if (item.channelId == channel) {
        group = id;
        break;
      }
    }
  }
  MEETING_LOG("AudioMeeting::GetGrpIDByChId, chid: %s,grpid: %s", channel.c_str(), group.c_str());
  return group;
}

std::string AudioMeeting::GetChIdByGrpID(const std::string& group) {
  std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
  auto it = m_mapGrp.find(group);
  const std::string channel = it == m_mapGrp.end() ? std::string() : it->second.channelId;
  MEETING_LOG("AudioMeeting::GetChIdByGrpID, grpid: %s,chid: %s,", group.c_str(), channel.c_str());
  return channel;
}

bool AudioMeeting::SetChIdByGrpID(const std::string& group, const std::string& channel, const std::string& creator) {
  std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
  auto it = m_mapGrp.find(group);
  if (it != m_mapGrp.end()) {
    // Channel and creator are set together; an unknown group is not added and false is returned.
    it->second.channelId = channel;
    it->second.mcallCreator = creator;
  }
  MEETING_LOG("AudioMeeting::SetChIdByGrpID, grpid: %s,chid: %s,", group.c_str(), channel.c_str());
  return it != m_mapGrp.end();
}

int AudioMeeting::GetMuteAllFlag(const std::string& group) {
  std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
  auto it = m_mapGrp.find(group);
  // An unknown group reads as 0.
  const int mute_all = it == m_mapGrp.end() ? 0 : it->second.micDisable;
  MEETING_LOG("AudioMeeting::GetMuteAllFlag, grpid: %s,MuteAll: %d,", group.c_str(), mute_all);
  return mute_all;
}

void AudioMeeting::SetChannelMember(std::uint32_t uid, const std::string& person) {
  std::lock_guard<ZR_Audio::ZRMutex> lock(uid_lock_);
  // One person per uid; a later report for the same uid replaces the person.
  uid_map_[uid] = person;
}

void AudioMeeting::RemoveChannelMember(std::uint32_t uid) {
  std::lock_guard<ZR_Audio::ZRMutex> lock(uid_lock_);
  uid_map_.erase(uid);
}

std::uint32_t AudioMeeting::GetUidOfPerson(const std::string& person) {
  std::lock_guard<ZR_Audio::ZRMutex> lock(uid_lock_);
  // A linear search by value; 0 stands for no uid, which SetMute treats as not in the channel.
  for (const auto& [uid, id] : uid_map_) {
    if (id == person) return uid;
  }
  return 0;
}

std::map<std::uint32_t, std::string> AudioMeeting::GetUidMap() {
  std::lock_guard<ZR_Audio::ZRMutex> lock(uid_lock_);
  // A copy is returned so that callers read it after the lock is let go.
  return uid_map_;
}

void AudioMeeting::SetMemberState(const std::string& person, int state) {
  std::lock_guard<ZR_Audio::ZRMutex> lock(member_lock_);
  member_states_[person] = state;
}

std::map<std::string, int> AudioMeeting::GetMemberStates() {
  std::lock_guard<ZR_Audio::ZRMutex> lock(member_lock_);
  return member_states_;
}

std::string AudioMeeting::GetCurrentMeeting() const {
  std::lock_guard<std::mutex> lock(words_mutex_);
  return m_sChName;
}

bool AudioMeeting::IsInOrJoiningMeeting(const std::string& group) const {
  if (group.empty()) return false;
  // JoinState is read before the lock and AgoraState under it. Either a joined meeting in this
  // group, or a join for this group waiting on a log-in or a leave, counts.
  const int join_state = JoinState.load();
  std::lock_guard<std::mutex> lock(words_mutex_);
  if (AgoraState.load() == State_Agora_Join && m_sChName == group) return true;
  return (join_state == JoinAfterLogin || join_state == Join_AfterLeave) && pending_target_ == group;
}

std::string AudioMeeting::GetPendingTarget() const {
  std::lock_guard<std::mutex> lock(words_mutex_);
  return pending_target_;
}

std::string AudioMeeting::GetPidCopy() const {
  std::lock_guard<std::mutex> lock(words_mutex_);
  return pid_copy_;
}

std::string AudioMeeting::GetTokenCopy() const {
  std::lock_guard<std::mutex> lock(words_mutex_);
  return token_copy_;
}

MeetingIdentity AudioMeeting::GetIdentity() const {
  std::lock_guard<std::mutex> lock(words_mutex_);
  return identity_;
}

ServerConfig AudioMeeting::GetServerConfig() const {
  std::lock_guard<std::mutex> lock(words_mutex_);
  return server_config_;
}

void AudioMeeting::SetAgoraState(int state) {
  AgoraState.store(state);
  MEETING_LOG("AgoraState change to %d", state);
}

void AudioMeeting::SetJoinState(int state) {
  JoinState.store(state);
  MEETING_LOG("JoinState: %d", state);
}

void AudioMeeting::SetPendingTarget(const std::string& target) {
  std::lock_guard<std::mutex> lock(words_mutex_);
  pending_target_ = target;
}

void AudioMeeting::SetCurrentMeeting(const std::string& group) {
  std::lock_guard<std::mutex> lock(words_mutex_);
  m_sChName = group;
}

}  // namespace meeting
