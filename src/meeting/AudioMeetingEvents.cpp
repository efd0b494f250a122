// AudioMeeting: the voice service's events (CallBackMsg).
#include "core/Log.h"
#include "meeting/AudioMeeting.h"
#include "meeting/MeetingResultTexts.h"

namespace meeting {
namespace {

constexpr const char* kLogCategory = "MainLogic";
#define MEETING_LOG(...) LogToFile_Ex(kLogCategory, __VA_ARGS__)

// "1"/"0" is the form the page messages use for flags such as mute and stop.
const char* OneZero(bool value) { return value ? "1" : "0"; }
const char* TrueFalse(bool value) { return value ? "true" : "false"; }
const char* MuteText(bool value) { return value ? "Mute" : "Unmute"; }

// Accepts only values from MemberState_Absent through MemberState_SpeakingLoud inclusive. This
// relies on those enumerators bounding the state table.
bool IsMemberState(int state) { return state >= MemberState_Absent && state <= MemberState_SpeakingLoud; }

}  // namespace

// Takes ownership of the event and checks its field count against the handler's layout before
// dispatching. It returns 0 only for a null event. A size mismatch, an unknown type, and the
// ignored reconnect notices all still return 1. Example: a user list of two members carries 1 +
// 2×2 = 5 fields, so it passes the odd-size test.
int AudioMeeting::CallBackMsg(std::unique_ptr<MeetingEvent> event) {
  if (!event) {
    MEETING_LOG("CallBackMsg Parameter invalid:pMsg == NULL");
    return 0;
  }
  MeetingEvent& e = *event;
  const std::size_t size = e.size();
  // Returns its argument unchanged and logs the real field count only on a mismatch, so each case
  // below stays a single test.
  auto fits = [size](bool ok) {
    if (!ok) MEETING_LOG("Parameter invalid: MsgSize is %u", static_cast<unsigned>(size));
    return ok;
  };
  switch (e.type()) {
    case CMD_AM_Agora_OnReconnecting:
    case CMD_AM_Agora_OnReconnected: break;
    case CMD_AM_Agora_OnLogin:
      if (fits(size == 3)) OnLogin(e);
      break;
    case CMD_AM_Agora_OnLogout:
      if (fits(size == 1)) OnLogout(e);
      break;
    case CMD_AM_Agora_OnChJoinResult:
      if (fits(size == 3)) OnChJoinResult(e);
      break;
    case CMD_AM_Agora_OnChLeave:
      if (fits(size == 2)) OnChLeave(e);
      break;
    case CMD_AM_Agora_OnChUserJoin:
      if (fits(size == 2)) OnChUserJoin(e);
      break;
    case CMD_AM_Agora_OnChUserLeave:
      if (fits(size == 2)) OnChUserLeave(e);
      break;
    case CMD_AM_Agora_OnChUserList:
      // One count field followed by person/uid pairs, so any valid list has an odd size. An empty
      // list is size 1.
      if (fits(size % 2 == 1)) OnChUserList(e);
      break;
    case CMD_AM_Agora_OnChQueryUserNum:
      if (fits(size == 3)) OnChQueryUserNum(e);
      break;
    case CMD_AM_Agora_OnMessageChannelReceive:
      if (fits(size == 5)) OnMessageChannelReceive(e);
      break;
    case CMD_AM_Agora_OnMessageInstantReceive:
      // At least five fields, because some commands (muteother, the member-state lists) carry more
      // values after the common five.
      if (fits(size >= 5)) OnMessageInstantReceive(e);
      break;
    case CMD_AM_Agora_OnSpeakersReport:
      // Announced count and total volume, then uid/volume pairs, so the size must be even and at
      // least 2.
      if (fits(size >= 2 && size % 2 == 0)) OnSpeakersReport(e);
      break;
    default: MEETING_LOG("Why receive this callback: %d", e.type()); break;
  }
  return 1;
}

// Fields are read in event order: result, code, uid. On success it runs the action that was
// waiting for the login, such as a join or a member-count query.
void AudioMeeting::OnLogin(MeetingEvent& e) {
  const int result = e.TakeInt();
  const int code = e.TakeInt();
  const std::uint32_t uid = e.TakeUInt();
  MEETING_LOG("onLogin %d<data: %d>uid: %u", result, code, uid);
  // On failure the state drops to Logout first, so a retry or a new join starts from a logged-out
  // state.
  if (result != 1) {
    SetAgoraState(State_Agora_Logout);
    MEETING_LOG("onLogin Fail,set State to Logout %d<data: %d>", result, code);
    // A refused or expired token: a fresh one is fetched and the log-in
    // tried once more before the page hears of the failure.
    if ((code == kResultLoginFailed || code == kResultTokenExpired) && TakeLoginRetry()) {
      MEETING_LOG("onLogin refused token, fetching the voice parameters again");
      RequestVoiceParameters();
      return;
    }
    SendMsgToJs(AMRep_onError, {std::to_string(code), GetErrMsg(code)}, GetCurrentMeeting());
    return;
  }
  // The uid is kept so later events can tell this client's own entries apart.
  self_uid_.store(uid);
  {
    std::lock_guard<std::mutex> lock(words_mutex_);
    // Clearing the flag under words_mutex_ lets a later login failure be retried once again.
    login_retried_ = false;
  }
  const std::string target = GetPendingTarget();
  const int join_state = JoinState.load();
  // The pending state and target are cleared before acting on them, so the deferred step runs only
  // once.
  if (join_state == JoinAfterLogin) {
    MEETING_LOG("JoinAfterLogin <chname: %s>", target.c_str());
    SetJoinState(JoinState_None);
    SetPendingTarget("");
    JoinMeeting(target);
  } else if (join_state == QueryAfterLogin) {
    MEETING_LOG("QueryAfterLogin <chid: %s>", target.c_str());
    SetJoinState(JoinState_None);
    SetPendingTarget("");
    if (m_pAgoraAPI) m_pAgoraAPI->AgoraAPI_getMeetingMemberCount(target);
  }
  // A join already in progress keeps its state, so the state is raised to Login only when it is
  // not already Join.
  if (AgoraState.load() != State_Agora_Join) SetAgoraState(State_Agora_Login);
}

// The state and uid are reset for every code. Code 101 then returns without telling the page. Code
// 103 marks the user as kicked, which OnChLeave reads so that it does not close the meeting at the
// server.
void AudioMeeting::OnLogout(MeetingEvent& e) {
  const int code = e.TakeInt();
  MEETING_LOG("onLogout %d", code);
  SetAgoraState(State_Agora_Logout);
  self_uid_.store(0);
  if (code == 101) return;  // asked for by this client
  if (code == 103) {
    MEETING_LOG("User be Ticked!!!");
    SetJoinState(JoinState_Kicked);
  }
  const std::string group = GetCurrentMeeting();
  if (group.empty()) {
    MEETING_LOG("Why ChName is empty?\?!!!");
    return;
  }
  // A lost network (102) or another device (103) may still come back to the
  // meeting; any other loss ends the meeting this user created.
  if (code != 102 && code != 103 && IsTheMeetingCreator(group)) {
    server_.SendMsgToKVSvr(group, 0, 0);
    MEETING_LOG("LOGOUT ERROR,send msg to kvsvr to close audiomeeting<ErrCode: %d>;", code);
  }
  SetSelfMeetingState(group, false);
  MEETING_LOG("LOGOUT_Err: code: %d,msg: %s", code, GetErrMsg(code).c_str());
  SendMsgToJs(AMRep_onError, {std::to_string(code), GetErrMsg(code)}, group);
}

// Field order is result, channel, then an error code that is read only on failure. A success
// leaves the third field unread, and code is 0 so the final log shows ECode 0.
void AudioMeeting::OnChJoinResult(MeetingEvent& e) {
  const int result = e.TakeInt();
  const std::string channel = e.TakeText();
  const int code = result == 1 ? 0 : e.TakeInt();
  const std::string group = GetGrpIDByChId(channel);
  std::vector<std::string> params;
  if (result != 1) {
    SetSelfMeetingState(group, false);
    // A failed join reaches the page as {"0", message}. A success sends only {"1"}.
    params = {"0", GetErrMsg(code)};
    // The join is over: without this the meeting would stay "joining" and
    // refuse every later join of the group.
    if (AgoraState.load() == State_Agora_Join && GetCurrentMeeting() == group) {
      SetAgoraState(State_Agora_Leave);
    }
  } else if (group.empty()) {
    // A channel no known group owns (the group's record went away while
    // joining): stay out of it rather than be stuck in it with nothing
    // that could leave it later.
    MEETING_LOG("Why joined a channel of no known group?\?\?<Channel ID: %s>", channel.c_str());
    if (m_pAgoraAPI) m_pAgoraAPI->AgoraAPI_channelLeave(channel);
    if (AgoraState.load() == State_Agora_Join) SetAgoraState(State_Agora_Leave);
    const std::string current = GetCurrentMeeting();
    SetCurrentMeeting("");
    SendMsgToJs(AMRep_onJoin, {"0", GetErrMsg(kResultJoinError)}, current);
    return;
  } else {
    // On success every person of the group starts as Absent and this user as SpeakingLoud. The
    // member lock covers only this block and is released before the page is told.
    SetSelfMeetingState(group, true);
    const std::set<std::string> persons = GetPersonIDsOfGroup(group);
    const std::string pid = GetIdentity().PID;
    std::lock_guard<ZR_Audio::ZRMutex> lock(member_lock_);
    for (const std::string& person : persons) member_states_[person] = MemberState_Absent;
    member_states_[pid] = MemberState_SpeakingLoud;
    params = {"1"};
  }
  SendMsgToJs(AMRep_onJoin, params, group);
  MEETING_LOG("Channel Join %d<Channel ID: %s,ECode: %d>", result, channel.c_str(), code);
}

// Only codes 600 and 602 count as a completed leave. Any other code is logged, yet the page still
// gets onLeave with "1".
void AudioMeeting::OnChLeave(MeetingEvent& e) {
  const std::string channel = e.TakeText();
  const int code = e.TakeInt();
  const std::string group = GetGrpIDByChId(channel);
  const bool left = code == 600 || code == 602;
  if (left) {
    MEETING_LOG("ChLeave Success");
    SetSelfMeetingState(group, false);
  } else {
    MEETING_LOG("ChLeave Fail <Channel ID: %s,ECode: %d>", channel.c_str(), code);
    MEETING_LOG("Why ChLeave Fail?\?\? <Channel ID: %s,ECode: %d>", channel.c_str(), code);
  }
  bool stop = false;
  if (left) {
    const std::string pid_copy = GetPidCopy();
    const std::string creator = GetMeetingCreator(group);
    const bool is_creator = !creator.empty() && creator == pid_copy;
    const bool is_last = IsTheLastOne(group, pid_copy);
    const bool stop_by_last = StopByLastOne.load();
    const int join_state = JoinState.load();
    // A non-creator who is the last one in, with StopByLastOne set and not kicked, closes the
    // meeting at the server.
    if (!is_creator && is_last && stop_by_last && join_state != JoinState_Kicked) {
      server_.SendMsgToKVSvr(group, 0, 0);
      MEETING_LOG("the creator already stop meeting;");
    } else {
      MEETING_LOG("IsCreator: %s,IsTheLastOne: %s,StopByLastOne: %s,JoinState: %d", TrueFalse(is_creator),
                  TrueFalse(is_last), TrueFalse(stop_by_last), join_state);
    }
    // The stop flag tells the page the meeting ended. Example: the creator leaves with code 600 →
    // {"1", text for 600, "1"}. A plain member who is not last → {"1", text, "0"}.
    stop = is_creator || (is_last && stop_by_last);
  }
  // The flag is reset after every leave, so clearing it affects only the leave that follows.
  StopByLastOne.store(true);
  std::vector<std::string> params{"1"};
  if (code > 0) params.push_back(GetErrMsg(code));
  params.push_back(OneZero(stop));
  SendMsgToJs(AMRep_onLeave, params, group);
  // A join queued behind this leave runs only after the page has heard of the leave.
  if (JoinState.load() == Join_AfterLeave) {
    const std::string target = GetPendingTarget();
    MEETING_LOG("Join_AfterLeave <Channel Name: %s>", target.c_str());
    SetJoinState(JoinState_None);
    SetPendingTarget("");
    JoinMeeting(target);
  }
  MEETING_LOG("Channel Leave <Channel ID: %s,ECode: %d>", channel.c_str(), code);
}

// A newcomer starts as MutedByAll only while iMuteAll is exactly 1. Any other value makes it
// Silent.
int AudioMeeting::NewMemberState() const { return iMuteAll.load() == 1 ? MemberState_MutedByAll : MemberState_Silent; }

// Mute holds when either the group's own flag or this client's iMuteAll is non-zero.
bool AudioMeeting::MuteAllHolds(const std::string& group) {
  const bool group_mute = GetMuteAllFlag(group) != 0;
  const bool own_mute = iMuteAll.load() != 0;
  const bool mute = group_mute || own_mute;
  MEETING_LOG("MuteAll: %s,grpMA: %s,iMuteAll:%s", MuteText(mute), MuteText(group_mute), MuteText(own_mute));
  return mute;
}

void AudioMeeting::LogUidMap() {
  std::lock_guard<ZR_Audio::ZRMutex> lock(uid_lock_);
  MEETING_LOG("<<<<<<<<<<<<<<<");
  for (const auto& [uid, person] : uid_map_) MEETING_LOG("uid: %u,PID: %s", uid, person.c_str());
  MEETING_LOG(">>>>>>>>>>>>>>>");
}

// Fields are person, then uid. The current meeting is taken as the channel's group, and an event
// with no current meeting is dropped.
void AudioMeeting::OnChUserJoin(MeetingEvent& e) {
  const std::string person = e.TakeText();
  const std::uint32_t uid = e.TakeUInt();
  const std::string group = GetCurrentMeeting();
  if (group.empty()) {
    MEETING_LOG("Why ChName is empty in OnChUserJoin?? <account: %s,uid: %u>", person.c_str(), uid);
    return;
  }
  SetPersonInMeeting(group, person, true);
  // Stored before anybody hears of the member: a page that mutes the
  // newcomer at once must find its uid and state.
  SetChannelMember(uid, person);
  LogUidMap();
  SetMemberState(person, NewMemberState());
  // This client's own join is not announced as a newcomer. Only the meeting creator sends the full
  // state table, addressed to the newcomer's uid.
  if (person != GetIdentity().PID) {
    SendMsgToJs(AMRep_onChUserJoined, {person}, group);
    // The creator tells the newcomer everybody's state.
    if (IsTheMeetingCreator(group) && m_pAgoraAPI) {
      m_pAgoraAPI->AgoraAPI_MemberStateNotify(person, uid, group, GetMemberStates());
    }
  }
  const bool mute = MuteAllHolds(group);
  // Every join, this client's included, reaches the page as a mute notice for that person.
  SendMsgToJs(AMRep_onMute, {"1", group, person, OneZero(mute), person}, group);
  MEETING_LOG("CMD_AM_Agora_OnChUserJoin -> MuteState change to %s", MuteText(mute));
  MEETING_LOG("Channel User Join <account: %s,uid: %u>", person.c_str(), uid);
}

void AudioMeeting::OnChUserLeave(MeetingEvent& e) {
  const std::string person = e.TakeText();
  const std::uint32_t uid = e.TakeUInt();
  const std::string group = GetCurrentMeeting();
  // A person already marked out of the meeting or unknown is ignored, so a repeated leave produces
  // only one notice.
  if (group.empty() || !IsPersonInMeeting(group, person)) {
    MEETING_LOG("Why ChName is empty in OnChUserLeave?? <account: %s,uid: %u>", person.c_str(), uid);
    return;
  }
  SetPersonInMeeting(group, person, false);
  SendMsgToJs(AMRep_onChUserLeaved, {person}, group);
  // The page is told first, then the uid mapping and state are dropped.
  RemoveChannelMember(uid);
  SetMemberState(person, MemberState_Absent);
  MEETING_LOG("Channel User Leave <account: %s,uid: %u>", person.c_str(), uid);
}

void AudioMeeting::OnChUserList(MeetingEvent& e) {
  const int announced = e.TakeInt();
  // The count is clamped to the pairs present. Example: 5 fields with an announced count of 3
  // gives a count of 2. A negative count reads nothing.
  const int present = static_cast<int>(e.size() / 2);
  const int count = announced < present ? announced : present;
  MEETING_LOG("onChUserList: Num: %d", announced);
  const std::string group = GetCurrentMeeting();
  const std::string creator = group.empty() ? std::string() : GetMeetingCreator(group);
  std::vector<std::string> persons;
  bool creator_listed = false;
  std::string last_person;
  std::uint32_t last_uid = 0;
  for (int i = 0; i < count; ++i) {
    const std::string person = e.TakeText();
    const std::uint32_t uid = e.TakeUInt();
    persons.push_back(person);
    if (!creator.empty() && person == creator) creator_listed = true;
    MEETING_LOG("account: %s, uid: %u", person.c_str(), uid);
    // Uid mapping and state are recorded even when no meeting is current, before the early return
    // below.
    if (!group.empty() && !person.empty()) SetPersonInMeeting(group, person, true);
    SetChannelMember(uid, person);
    SetMemberState(person, NewMemberState());
    last_person = person;
    last_uid = uid;
  }
  if (group.empty()) {
    MEETING_LOG("Why ChName is empty in OnChUserList?? <account: %s,uid: %u>", last_person.c_str(), last_uid);
    return;
  }
  const std::string pid = GetIdentity().PID;
  // Whoever is already in the channel knows the states the creator set.
  if (!persons.empty() && !creator_listed && !IsTheMeetingCreator(group) && m_pAgoraAPI) {
    m_pAgoraAPI->AgoraAPI_ReqMemberState(last_person, last_uid, group);
  }
  if (!persons.empty()) {
    SendMsgToJs(AMRep_onChUserList, persons, group);
    const bool mute = MuteAllHolds(group);
    // After the list, this client's own microphone is muted or unmuted by the combined mute-all
    // rule, and the page is told.
    if (m_pAgoraAPI) m_pAgoraAPI->AgoraAPI_MuteSelf(GetChIdByGrpID(group), mute);
    SendMsgToJs(AMRep_onMute, {"1", group, pid, OneZero(mute), pid}, group);
    MEETING_LOG("CMD_AM_Agora_OnChJoin -> MuteState change to %s", MuteText(mute));
  }
  MEETING_LOG("Channel User List Num: %d<account: %s,uid: %u>", count, last_person.c_str(), last_uid);
}

void AudioMeeting::OnChQueryUserNum(MeetingEvent& e) {
  const std::string channel = e.TakeText();
  const int code = e.TakeInt();
  int number = e.TakeInt();
  MEETING_LOG("OnChQueryUserNumResult >> sChId: %s,ECode: %d,Num: %d", channel.c_str(), code, number);
  const std::string group = GetGrpIDByChId(channel);
  // A reported count below 1 is raised to 1. The count is only logged afterwards. The UI opens
  // whenever the channel maps to a known group.
  if (number < 1) {
    // The service's count can lag behind; a running meeting is never taken
    // for an ended one on it.
    MEETING_LOG("去掉这个判断，AGORA返回可能不准，会把正在开的会议关掉；");
    number = 1;
  }
  if (!group.empty()) OpenAM_UI(group, true);
  MEETING_LOG("Num<%d> is valid,AgoraAPI_channelJoin ...", number);
}

// Fields are type, content, createby, channel, sender. Only type 0 is handled.
void AudioMeeting::OnMessageChannelReceive(MeetingEvent& e) {
  const int type = e.TakeInt();
  const std::string content = e.TakeText();
  const std::string createby = e.TakeText();
  const std::string channel = e.TakeText();
  const std::string sender = e.TakeText();
  const std::string group = GetGrpIDByChId(channel);
  const std::string current = GetCurrentMeeting();
  MEETING_LOG("type: %d,content: %s,Creator: %s,sChId: %s,sAccount: %s,grpId: %s,%s", type, content.c_str(),
              createby.c_str(), channel.c_str(), sender.c_str(), group.c_str(), current.c_str());
  if (type != 0) {
    MEETING_LOG(
        "CMD_AM_Agora_OnMessageChannelReceive Why come hear?\?\?type: %d,content: %s,Creator: "
        "%s,account: %s",
        type, content.c_str(), createby.c_str(), sender.c_str());
    return;
  }
  if (group.empty()) {
    MEETING_LOG("Why GrpID is empty in OnMessageChannelReceive?? Content: %s", content.c_str());
    return;
  }
  // A mismatch between the channel's group and the current meeting is only logged, and the command
  // is still applied.
  if (group != current) {
    MEETING_LOG("Why sGrpID != m_sChName?? sGrpID: %s,ChName: %s", group.c_str(), current.c_str());
  }
  // Meeting-wide commands count only when the meeting's creator sent them.
  const bool from_creator = sender == createby && !createby.empty() && createby == GetMeetingCreator(group);
  // Only a creator's quit closes the meeting for the page. The Leave state changes only when the
  // quit is for the current meeting.
  if (content == "quit" && from_creator) {
    SendMsgToJs(AMRep_onCloseMeeting, {createby}, group);
    if (group == current) SetAgoraState(State_Agora_Leave);
  } else if ((content == "disablemic" && from_creator) || content == "muteself" || content == "unmuteself") {
    const bool mute = content != "unmuteself";
    SendMsgToJs(AMRep_onMute, {content == "disablemic" ? "0" : "1", group, createby, OneZero(mute), sender}, group);
    MEETING_LOG("MuteState change to %s", MuteText(mute));
    if (content == "disablemic") {
      {
        std::lock_guard<ZR_Audio::ZRMutex> lock(member_lock_);
        for (auto& [person, state] : member_states_) {
          // Everyone except the sender becomes MutedByAll. A creator does not mute its own
          // microphone.
          if (person != createby) state = MemberState_MutedByAll;
        }
      }
      if (!IsTheMeetingCreator(group) && m_pAgoraAPI) m_pAgoraAPI->muteLocalMicrophone(true);
    } else {
      SetMemberState(sender, mute ? MemberState_Muted : MemberState_Silent);
      // Only the sender's state changes. The local microphone follows only when this client is the
      // sender and the message names the meeting creator as a different createby.
      if (createby != sender && createby == GetMeetingCreator(group) && sender == GetIdentity().PID && m_pAgoraAPI) {
        m_pAgoraAPI->muteLocalMicrophone(mute);
      }
    }
  } else {
    MEETING_LOG("unknow Content: %s", content.c_str());
  }
  MEETING_LOG("CMD_AM_Agora_OnMessageChannelReceive type: %d,content: %s,Creator: %s,account: %s", type,
              content.c_str(), createby.c_str(), sender.c_str());
}

// Fields are type, content, createby, group, sender. Further fields depend on the content.
void AudioMeeting::OnMessageInstantReceive(MeetingEvent& e) {
  const int type = e.TakeInt();
  const std::string content = e.TakeText();
  const std::string createby = e.TakeText();
  const std::string group = e.TakeText();
  const std::string sender = e.TakeText();
  const std::string current = GetCurrentMeeting();
  const std::string pid = GetIdentity().PID;
  if (content == "muteother") {
    if (group != current) {
      MEETING_LOG("Why sGrpID != m_sChName?? sGrpID: %s,ChName: %s", group.c_str(), current.c_str());
    }
    // The command mutes its receiver, and only the meeting's creator may
    // give it; the receiver's own send stream is what goes quiet.
    if (!group.empty() && group == current && sender == GetMeetingCreator(group)) {
      // The flag field is read only after the checks pass. "1" mutes and any other text unmutes.
      const std::string flag = e.TakeText();
      const bool mute = flag == "1";
      SendMsgToJs(AMRep_onMute, {"2", group, createby, flag, pid}, group);
      MEETING_LOG("MuteState change to %s", MuteText(mute));
      SetMemberState(pid, mute ? MemberState_Muted : MemberState_Silent);
      if (m_pAgoraAPI) m_pAgoraAPI->muteLocalMicrophone(mute);
    } else {
      MEETING_LOG("Why muteother not from the creator?\?\?<sender: %s,GrpID: %s>", sender.c_str(), group.c_str());
    }
  } else if (content == "memberstate" || content == "respmemberstate") {
    MEETING_LOG("AGORACMD_MEMBERSTATENOTIFY");
    const int announced = e.TakeInt();
    const int present = static_cast<int>(e.size() / 2);
    // Only the person/state pairs actually present are read, up to the announced count.
    const int count = announced < present ? announced : present;
    std::vector<std::string> pairs;
    {
      std::lock_guard<ZR_Audio::ZRMutex> lock(member_lock_);
      for (int i = 0; i < count; ++i) {
        const std::string person = e.TakeText();
        const int state = e.TakeInt();
        // A state outside the table would reach the pages as it came.
        if (person.empty() || !IsMemberState(state)) continue;
        member_states_[person] = state;
        // This client's own state is stored but not echoed back to the page.
        if (person != pid) pairs.insert(pairs.end(), {person, std::to_string(state)});
      }
    }
    if (pairs.empty()) {
      MEETING_LOG("Why sAcct is empty?\?\?<size: %d>", count);
    } else if (group != current) {
      MEETING_LOG("Why GroupID is different?\?\?<ChName: %s,GrpID: %s>", current.c_str(), group.c_str());
    } else {
      // The page gets {"2", group, createby, pair count, person, state, …}. Example: two other
      // members → "2", group, creator, "2", p1, s1, p2, s2.
      std::vector<std::string> params{"2", group, createby, std::to_string(pairs.size() / 2)};
      params.insert(params.end(), pairs.begin(), pairs.end());
      SendMsgToJs(AMRep_onMuteList, params, current);
    }
  } else if (content == "reqmemberstate") {
    MEETING_LOG("AGORACMD_REQMEMBERSTATE");
    // The member lock is held before the uid lock, in the same order as OnSpeakersReport. Taking
    // them the other way round in another path could deadlock.
    std::lock_guard<ZR_Audio::ZRMutex> lock(member_lock_);
    const std::uint32_t uid = GetUidOfPerson(sender);  // uid lock inside the member lock
    if (m_pAgoraAPI) m_pAgoraAPI->AgoraAPI_RespMemberState(sender, uid, group, member_states_);
  } else {
    MEETING_LOG(
        "CMD_AM_Agora_OnMessageInstantReceive Why come hear?\?\?type: %d,content: %s,Creator: "
        "%s,account: %s",
        type, content.c_str(), createby.c_str(), sender.c_str());
  }
  MEETING_LOG("CMD_AM_Agora_OnMessageInstantReceive type: %d,content: %s,Creator: %s,grpId: %s,account: %s", type,
              content.c_str(), createby.c_str(), group.c_str(), sender.c_str());
}

void AudioMeeting::OnSpeakersReport(MeetingEvent& e) {
  const int announced = e.TakeInt();
  // The total volume is read only to move past it.
  e.TakeInt();  // total volume
  const int present = static_cast<int>(e.size() / 2);
  const int count = announced < present ? announced : present;
  std::map<std::string, int> changed;  // person id order
  {
    std::lock_guard<ZR_Audio::ZRMutex> lock(member_lock_);
    for (int i = 0; i < count; ++i) {
      const std::uint32_t uid = e.TakeUInt();
      const int volume = e.TakeInt();
      std::string person;
      std::size_t members = 0;
      {
        std::lock_guard<ZR_Audio::ZRMutex> uid_lock(uid_lock_);
        auto it = uid_map_.find(uid);
        if (it != uid_map_.end()) person = it->second;
        members = uid_map_.size();
      }
      if (person.empty()) {
        MEETING_LOG("Why PID is empty?\?\?<uid: %u,membersize: %d>", uid, static_cast<int>(members));
        continue;
      }
      // Volume maps to a level: 0 or below is 0, 1–126 is 1, 127 and above is 2. Example: volume
      // 80 gives level 1, so state becomes MemberState_Silent + 1.
      const int level = volume <= 0 ? 0 : volume < 127 ? 1 : 2;
      int& state = member_states_[person];
      // A MutedByAll member keeps that state whatever its volume. Only real changes are collected,
      // and a repeated uid keeps its last level.
      if (level + MemberState_Silent != state && state != MemberState_MutedByAll) {
        changed[person] = level;
        state = level + MemberState_Silent;
      }
    }
  }
  // Nothing is sent when no level changed. Otherwise the page gets {count, person, level, …} in
  // person-id order.
  if (changed.empty()) return;
  std::vector<std::string> params{std::to_string(changed.size())};
  for (const auto& [person, level] : changed) {
    params.push_back(person);
    params.push_back(std::to_string(level));
  }
  SendMsgToJs(AMRep_onVolume, params, GetCurrentMeeting());
}

// Returns false, changing nothing, when the group or the person is not in the group records.
bool AudioMeeting::SetPersonInMeeting(const std::string& group, const std::string& person, bool in_meeting) {
  std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
  auto it = m_mapGrp.find(group);
  if (it == m_mapGrp.end()) return false;
  MeetingPerson* found = it->second.FindPerson(person);
  if (found == nullptr) return false;
  found->inMeeting = in_meeting;
  return true;
}

// An unknown group or person counts as not in the meeting.
bool AudioMeeting::IsPersonInMeeting(const std::string& group, const std::string& person) {
  std::lock_guard<ZR_Audio::ZRMutex> lock(group_lock_);
  auto it = m_mapGrp.find(group);
  if (it == m_mapGrp.end()) return false;
  const MeetingPerson* found = it->second.FindPerson(person);
  return found != nullptr && found->inMeeting;
}

}  // namespace meeting
