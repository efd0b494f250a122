#pragma once
// The meeting's state words, member states and the reply kinds it sends to
// the pages. The numbers are part of the pages' protocol and of the logs.

namespace meeting {

enum AgoraStateValue : int {
  State_Agora_None = 0,
  State_Agora_Created = 1,
  State_Agora_Ready = 2,
  State_Agora_Login = 3,
  State_Agora_Join = 4,
  State_Agora_Leave = 5,
  State_Agora_Logout = 6,
};

enum JoinStateValue : int {
  JoinState_None = 0,
  JoinAfterLogin = 1,
  JoinState_Kicked = 2,
  Join_AfterLeave = 3,
  QueryAfterLogin = 4,
};

enum MemberStateValue : int {
  MemberState_Absent = 0,
  MemberState_MutedByAll = 1,
  MemberState_Muted = 2,
  MemberState_Silent = 3,
  MemberState_Speaking = 4,
  MemberState_SpeakingLoud = 5,
};

enum AMReplyKind : int {
  AMRep_ShowWin = 0,
  AMRep_onJoin = 4,
  AMRep_onLeave = 6,
  AMRep_onChUserJoined = 7,
  AMRep_onChUserLeaved = 8,
  AMRep_onChUserList = 9,
  AMRep_onCloseMeeting = 10,
  AMRep_onError = 11,
  AMRep_onMute = 13,
  AMRep_onVolume = 14,
  AMRep_onMuteList = 15,
  AMRep_Notify_AMStateChange = 20,
  AMRep_AMState_Resps = 23,
  AMRep_AMSupport_Resp = 24,
  AMRep_LoadDllFail = 25,
};

enum SetMuteCommand : int {
  MuteCmd_All = 0,
  MuteCmd_Self = 1,
  MuteCmd_Other = 2,
};

}  // namespace meeting
