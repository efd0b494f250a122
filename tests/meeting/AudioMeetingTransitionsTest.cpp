// The operations of the meeting logic against the transition table: from a
// given state, each call must make exactly the listed calls to the voice
// service, the server and the pages, and end in the listed state.
#include <gtest/gtest.h>

#include <functional>

#include "meeting/MeetingFakes.h"

namespace meeting::test {
namespace {

using Lines = std::vector<std::string>;

// One row of the transition table. setup builds the starting state on a fresh rig, and action
// makes the single call under test, whose return value must equal result. calls lists the journal
// lines that call must produce, in order. agora_state, join_state and current are the three values
// read back afterwards.
struct TransitionRow {
  const char* name;
  std::function<void(MeetingRig&)> setup;
  std::function<int(AudioMeeting&)> action;
  int result;
  int agora_state;
  int join_state;
  std::string current;
  Lines calls;
};

// g1: a group with no meeting; g2: a running meeting created by p2 on
// channel c2; g3: a running meeting "me" created on channel c3.
void StandardGroups(MeetingRig& rig) {
  rig.addGroup(Group("g1"));
  rig.addGroup(Group("g2").runningBy("p2").channel("c2"));
  rig.addGroup(Group("g3").runningBy("me").channel("c3"));
}

// Returns a setup that adds the standard groups and then forces the three state words directly
// through their setters, so no transition or journal line is needed to reach the start. Left out,
// join_state is JoinState_None and current is empty, meaning no meeting.
std::function<void(MeetingRig&)> At(int agora_state, int join_state = JoinState_None, std::string current = "") {
  return [=](MeetingRig& rig) {
    StandardGroups(rig);
    rig.meeting->SetAgoraState(agora_state);
    rig.meeting->SetJoinState(join_state);
    rig.meeting->SetCurrentMeeting(current);
  };
}

// The log-in line the rig's defaults produce. Its first and third parts follow the vendor id and
// voice token: the held-login test gets "voice.login v9,me,vt9,0," after a reply carrying v9 and
// vt9. Rows that must log in first expect only this line, because the join or query then waits for
// the log-in answer.
const std::string kLogin = "voice.login v1,me,vt1,0,";

// Each row runs on a fresh rig. Whatever the row's own setup writes to the journal is discarded
// before the action, so a row's calls list holds only what the action did.
const TransitionRow kRows[] = {
    // Joining.
    {"JoinWhileReadyLogsInFirst",
     At(State_Agora_Ready),
     [](AudioMeeting& m) { return m.JoinMeeting("g2"); },
     1,
     State_Agora_Login,
     JoinAfterLogin,
     "",
     {kLogin}},
    {"JoinAfterKickLogsInFirst",
     At(State_Agora_Logout, JoinState_Kicked),
     [](AudioMeeting& m) { return m.JoinMeeting("g1"); },
     1,
     State_Agora_Login,
     JoinAfterLogin,
     "",
     {kLogin}},
    {"FirstMemberAsksServerToStart",
     At(State_Agora_Login),
     [](AudioMeeting& m) { return m.JoinMeeting("g1"); },
     1,
     State_Agora_Join,
     JoinState_None,
     "g1",
     {"server.kv g1,1,0"}},
    {"LaterMemberJoinsKnownChannel",
     At(State_Agora_Leave),
     [](AudioMeeting& m) { return m.JoinMeeting("g2"); },
     1,
     State_Agora_Join,
     JoinState_None,
     "g2",
     {"voice.join c2"}},
    {"KickedFirstMemberReusesKnownChannel",
     [](MeetingRig& rig) {
       // Unlike StandardGroups, g1 here has channel c1 but no runner. A kicked first member joins
       // that channel directly and stays JoinState_Kicked. The next row, with no channel, asks the
       // server instead.
       rig.addGroup(Group("g1").channel("c1"));
       rig.meeting->SetAgoraState(State_Agora_Login);
       rig.meeting->SetJoinState(JoinState_Kicked);
     },
     [](AudioMeeting& m) { return m.JoinMeeting("g1"); },
     1,
     State_Agora_Join,
     JoinState_Kicked,
     "g1",
     {"voice.join c1"}},
    {"KickedFirstMemberWithoutChannelAsksServer",
     At(State_Agora_Login, JoinState_Kicked),
     [](AudioMeeting& m) { return m.JoinMeeting("g1"); },
     1,
     State_Agora_Join,
     JoinState_Kicked,
     "g1",
     {"server.kv g1,1,0"}},
    {"RunningMeetingWithoutChannelAsksServer",
     [](MeetingRig& rig) {
       // g4 is running but has no channel, so a joiner asks the server just as a first member
       // would, instead of sending voice.join.
       rig.addGroup(Group("g4").runningBy("p2"));
       rig.meeting->SetAgoraState(State_Agora_Login);
     },
     [](AudioMeeting& m) { return m.JoinMeeting("g4"); },
     1,
     State_Agora_Join,
     JoinState_None,
     "g4",
     {"server.kv g4,1,0"}},
    // No record, no channel to leave later: the join fails at once.
    {"JoinOfUnknownGroupFails",
     At(State_Agora_Login),
     [](AudioMeeting& m) { return m.JoinMeeting("g9"); },
     0,
     State_Agora_Login,
     JoinState_None,
     "",
     {"js 4 [0,加入会议错误] g9"}},
    {"JoinOtherGroupLeavesCurrentFirst",
     At(State_Agora_Join, JoinState_None, "g2"),
     [](AudioMeeting& m) { return m.JoinMeeting("g1"); },
     1,
     State_Agora_Leave,
     Join_AfterLeave,
     "",
     {"voice.leave c2"}},
    {"JoinCurrentGroupAgainOnlyShowsWindow",
     [](MeetingRig& rig) {
       // Reuses At's setup and adds the own presence in g2. That mark alone separates this row,
       // where a repeat join only shows the window, from the next row, where the same join is
       // refused.
       At(State_Agora_Join, JoinState_None, "g2")(rig);
       rig.meeting->SetSelfMeetingState("g2", true);
     },
     [](AudioMeeting& m) { return m.JoinMeeting("g2"); },
     1,
     State_Agora_Join,
     JoinState_None,
     "g2",
     {"js 0 [0] g2"}},
    {"JoinCurrentGroupWhileJoiningIsRefused",
     At(State_Agora_Join, JoinState_None, "g2"),
     [](AudioMeeting& m) { return m.JoinMeeting("g2"); },
     0,
     State_Agora_Join,
     JoinState_None,
     "g2",
     {}},
    {"JoinWithoutCurrentMeetingInJoinIsRefused",
     At(State_Agora_Join),
     [](AudioMeeting& m) { return m.JoinMeeting("g2"); },
     0,
     State_Agora_Join,
     JoinState_None,
     "",
     {}},
    // Leaving.
    {"CreatorLeaveClosesMeeting",
     [](MeetingRig& rig) {
       // Joining g3 from Login goes straight to channel c3 because "me" runs it. Clearing the
       // journal keeps the setup's voice.join out of the expected list. The creator's leave then
       // closes, tells the server, and leaves, in that order.
       At(State_Agora_Login)(rig);
       rig.meeting->JoinMeeting("g3");
       rig.journal.take();
     },
     [](AudioMeeting& m) { return m.LeaveMeeting("g3"); },
     1,
     State_Agora_Leave,
     JoinState_None,
     "",
     {"voice.close c3", "server.kv g3,0,0", "voice.leave c3"}},
    {"MemberLeaveOnlyLeavesChannel",
     [](MeetingRig& rig) {
       // Same path as the creator row, but p2 runs g2, so leaving sends only voice.leave.
       At(State_Agora_Login)(rig);
       rig.meeting->JoinMeeting("g2");
       rig.journal.take();
     },
     [](AudioMeeting& m) { return m.LeaveMeeting("g2"); },
     1,
     State_Agora_Leave,
     JoinState_None,
     "",
     {"voice.leave c2"}},
    // Logged out is out of every channel: a leave sent now would be carried
    // out after the next log-in and end the meeting joined by then.
    {"LeaveWhileLoggedOutSendsNothing",
     [](MeetingRig& rig) {
       // The meeting is joined first so there is a channel a leave could name. Forcing Logout
       // afterwards tests that the leave is suppressed, not merely that nothing was ever joined.
       At(State_Agora_Login)(rig);
       rig.meeting->JoinMeeting("g3");
       rig.meeting->SetAgoraState(State_Agora_Logout);
       rig.journal.take();
     },
     [](AudioMeeting& m) { return m.LeaveMeeting("g3"); },
     1,
     State_Agora_Logout,
     JoinState_None,
     "",
     {}},
    {"LeaveAgainAfterLeaveProceeds",
     At(State_Agora_Leave),
     [](AudioMeeting& m) { return m.LeaveMeeting("g2"); },
     1,
     State_Agora_Leave,
     JoinState_None,
     "",
     {"voice.leave c2"}},
    {"LeaveWithoutChannelOnlyMovesState",
     At(State_Agora_Join, JoinState_None, "g1"),
     [](AudioMeeting& m) { return m.LeaveMeeting("g1"); },
     1,
     State_Agora_Leave,
     JoinState_None,
     "",
     {}},
    {"LeaveWhileLoggedInIsRefused",
     At(State_Agora_Login),
     [](AudioMeeting& m) { return m.LeaveMeeting("g2"); },
     0,
     State_Agora_Login,
     JoinState_None,
     "",
     {}},
    // Log in and out.
    {"LoginWhileLoggedInIsRefused",
     At(State_Agora_Login),
     [](AudioMeeting& m) { return m.Login("me"); },
     0,
     State_Agora_Login,
     JoinState_None,
     "",
     {}},
    {"LoginWithoutAccountIsRefused",
     At(State_Agora_Ready),
     [](AudioMeeting& m) { return m.Login(""); },
     0,
     State_Agora_Ready,
     JoinState_None,
     "",
     {}},
    {"LogoutAfterLeave",
     At(State_Agora_Leave),
     [](AudioMeeting& m) { return m.Logout(); },
     1,
     State_Agora_Logout,
     JoinState_None,
     "",
     {"voice.logout"}},
    {"LogoutInMeetingIsRefused",
     At(State_Agora_Join, JoinState_None, "g2"),
     [](AudioMeeting& m) { return m.Logout(); },
     0,
     State_Agora_Join,
     JoinState_None,
     "g2",
     {}},
    {"LogoutBeforeLoginIsRefused",
     At(State_Agora_Ready),
     [](AudioMeeting& m) { return m.Logout(); },
     0,
     State_Agora_Ready,
     JoinState_None,
     "",
     {}},
    // Opening the meeting window.
    {"OpenWithoutMeetingShowsWindow",
     At(State_Agora_Ready),
     [](AudioMeeting& m) { return m.OpenAM("g1", true); },
     1,
     State_Agora_Ready,
     JoinState_None,
     "",
     {"js 0 [1] g1"}},
    {"OpenRunningMeetingAsksMemberCount",
     At(State_Agora_Leave),
     [](AudioMeeting& m) { return m.OpenAM("g2", true); },
     1,
     State_Agora_Leave,
     JoinState_None,
     "",
     {"voice.count c2"}},
    {"OpenRunningMeetingLoggedOutLogsInFirst",
     At(State_Agora_Logout),
     [](AudioMeeting& m) { return m.OpenAM("g2", false); },
     1,
     State_Agora_Login,
     QueryAfterLogin,
     "",
     {kLogin}},
    {"OpenRunningMeetingWithoutChannelShowsWindow",
     [](MeetingRig& rig) { rig.addGroup(Group("g4").runningBy("p2")); },
     [](AudioMeeting& m) { return m.OpenAM("g4", true); },
     1,
     State_Agora_Ready,
     JoinState_None,
     "",
     {"js 0 [1] g4"}},
    {"OpenUnknownGroupToJoinReportsClosed",
     At(State_Agora_Login),
     [](AudioMeeting& m) { return m.OpenAM("gx", true); },
     0,
     State_Agora_Login,
     JoinState_None,
     "",
     {"js 11 [10001,发起人已关闭语音会议] gx"}},
    // Muting.
    {"CreatorMutesAll",
     At(State_Agora_Join, JoinState_None, "g3"),
     [](AudioMeeting& m) {
       // SetMute returns nothing here, so the action returns the mute-all flag. The row's result
       // then checks that flag: 1 when the creator mutes its own meeting, 0 in the two rows that
       // follow.
       m.SetMute(MuteCmd_All, "g3", "me", true);
       return m.GetMuteAll();
     },
     1,
     State_Agora_Join,
     JoinState_None,
     "g3",
     {"voice.muteAll c3", "server.kv g3,1,1"}},
    {"MemberCannotMuteAll",
     At(State_Agora_Join, JoinState_None, "g2"),
     [](AudioMeeting& m) {
       m.SetMute(MuteCmd_All, "g2", "me", true);
       return m.GetMuteAll();
     },
     0,
     State_Agora_Join,
     JoinState_None,
     "g2",
     {}},
    {"MuteAllOfOtherGroupIsIgnored",
     At(State_Agora_Join, JoinState_None, "g2"),
     [](AudioMeeting& m) {
       m.SetMute(MuteCmd_All, "g3", "me", true);
       return m.GetMuteAll();
     },
     0,
     State_Agora_Join,
     JoinState_None,
     "g2",
     {}},
    {"MuteSelf",
     At(State_Agora_Join, JoinState_None, "g2"),
     [](AudioMeeting& m) {
       // The result is fixed. This row's check lies wholly in the expected voice.muteSelf call.
       m.SetMute(MuteCmd_Self, "g2", "me", true);
       return 1;
     },
     1,
     State_Agora_Join,
     JoinState_None,
     "g2",
     {"voice.muteSelf c2,1"}},
    {"MuteOtherByUid",
     [](MeetingRig& rig) {
       // Mapping uid 42 to p2 is what lets a mute of another member find that member's uid. The
       // next row leaves the mapping out and gets a report instead.
       At(State_Agora_Join, JoinState_None, "g3")(rig);
       rig.meeting->SetChannelMember(42, "p2");
     },
     [](AudioMeeting& m) {
       // false asks for an unmute, which the expected call carries as its final 0.
       m.SetMute(MuteCmd_Other, "g3", "p2", false);
       return 1;
     },
     1,
     State_Agora_Join,
     JoinState_None,
     "g3",
     {"voice.muteOther p2,42,g3,0"}},
    // A mute the logic cannot carry out gives the member's real mark back,
    // so the page's mute box does not keep showing a mute that never was.
    {"MuteOtherWithoutUidIsReported",
     At(State_Agora_Join, JoinState_None, "g3"),
     [](AudioMeeting& m) {
       // With no uid recorded for p2, no voice call is made. The page gets p2's present mark, 0,
       // although a mute was asked for.
       m.SetMute(MuteCmd_Other, "g3", "p2", true);
       return 1;
     },
     1,
     State_Agora_Join,
     JoinState_None,
     "g3",
     {"js 13 [2,g3,me,0,p2] g3"}},
    {"MuteSelfWithoutChannelIsReported",
     [](MeetingRig& rig) {
       // g4 has no channel. Marking "me" as Muted lets the report carry the real mark 1, although
       // the action asks to unmute.
       rig.addGroup(Group("g4").runningBy("p2"));
       rig.meeting->SetAgoraState(State_Agora_Join);
       rig.meeting->SetCurrentMeeting("g4");
       rig.meeting->SetMemberState("me", MemberState_Muted);
     },
     [](AudioMeeting& m) {
       m.SetMute(MuteCmd_Self, "g4", "me", false);
       return 1;
     },
     1,
     State_Agora_Join,
     JoinState_None,
     "g4",
     {"js 13 [1,g4,me,1,me] g4"}},
};

// gtest uses this overload to print a failing row by its name instead of dumping the struct's
// bytes.
void PrintTo(const TransitionRow& row, std::ostream* os) { *os << row.name; }

class TransitionTest : public ::testing::TestWithParam<TransitionRow> {};

TEST_P(TransitionTest, MakesTheListedCallsAndEndsInTheListedState) {
  const TransitionRow& row = GetParam();
  MeetingRig rig;
  // The row's setup may itself call the meeting. The take that follows throws those lines away
  // before the action runs.
  row.setup(rig);
  rig.journal.take();
  EXPECT_EQ(row.action(*rig.meeting), row.result);
  EXPECT_EQ(rig.journal.take(), row.calls);
  EXPECT_EQ(rig.meeting->GetAgoraState(), row.agora_state);
  EXPECT_EQ(rig.meeting->GetJoinState(), row.join_state);
  EXPECT_EQ(rig.meeting->GetCurrentMeeting(), row.current);
}

// Row names become test names. gtest requires them to be unique and made only of letters, digits
// and underscores, so a new row must keep to that.
INSTANTIATE_TEST_SUITE_P(Rows, TransitionTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioMeetingTransitions, JoinWhileInAnotherMeetingRemembersTheTarget) {
  MeetingRig rig;
  StandardGroups(rig);
  rig.meeting->SetAgoraState(State_Agora_Login);
  // From Login, g2's known channel makes this a direct join, so the state word becomes Join with
  // g2 current. The second join must therefore leave g2 first and keep g1 as the target.
  rig.meeting->JoinMeeting("g2");
  rig.meeting->JoinMeeting("g1");
  EXPECT_EQ(rig.meeting->GetPendingTarget(), "g1");
  EXPECT_EQ(rig.meeting->GetJoinState(), Join_AfterLeave);
}

TEST(AudioMeetingTransitions, JoinWhileLoggedOutRemembersGroupAndLogin) {
  MeetingRig rig;
  StandardGroups(rig);
  // No state is set. Starting from the rig's own state, the join has to log in first, so it keeps
  // both the group and the account id it will need after the log-in.
  rig.meeting->JoinMeeting("g2");
  EXPECT_EQ(rig.meeting->GetPendingTarget(), "g2");
  EXPECT_EQ(rig.meeting->GetPidCopy(), "me");
}

TEST(AudioMeetingTransitions, ChannelJoinStartsWithEmptyMembersAndNoMuteAll) {
  MeetingRig rig;
  StandardGroups(rig);
  // The state is forced to Join with g3 current so the creator's mute-all takes effect and the
  // member map gets an entry. Moving to Leave afterwards makes the join of g2 a fresh channel
  // join, which must clear both.
  rig.meeting->SetAgoraState(State_Agora_Join);
  rig.meeting->SetCurrentMeeting("g3");
  rig.meeting->SetMute(MuteCmd_All, "g3", "me", true);
  rig.meeting->SetChannelMember(7, "p2");
  rig.meeting->SetMemberState("p2", MemberState_MutedByAll);
  rig.meeting->SetAgoraState(State_Agora_Leave);
  ASSERT_EQ(rig.meeting->GetMuteAll(), 1);

  rig.meeting->JoinMeeting("g2");
  EXPECT_EQ(rig.meeting->GetMuteAll(), 0);
  EXPECT_TRUE(rig.meeting->GetUidMap().empty());
  EXPECT_TRUE(rig.meeting->GetMemberStates().empty());
}

// A window that closes leaves only a meeting the user is in or joining.
TEST(AudioMeetingTransitions, InOrJoiningMeetingOnlyForTheGroupUnderWay) {
  // A plain loop over rows instead of a parameterised test. g2 is the expected answer for group
  // g2. No row ever touches g1, so g1 must read false in every case.
  const struct {
    const char* name;
    std::function<void(MeetingRig&)> setup;
    bool g2;
  } rows[] = {
      {"Joined", At(State_Agora_Join, JoinState_None, "g2"), true},
      {"InAnotherMeeting", At(State_Agora_Join, JoinState_None, "g3"), false},
      {"LeftAfterwards", At(State_Agora_Leave, JoinState_None, ""), false},
      {"JoinFailed",
       [](MeetingRig& r) {
         At(State_Agora_Login)(r);
         r.meeting->JoinMeeting("g2");
         // A join-result event for c2 built from these three texts in this order, which this row
         // expects to end the join of g2 as failed.
         auto failed = std::make_unique<MeetingEvent>(CMD_AM_Agora_OnChJoinResult);
         for (const char* p : {"0", "c2", "300"}) failed->AddText(p);
         r.meeting->CallBackMsg(std::move(failed));
       },
       false},
      {"WaitingForLogin",
       [](MeetingRig& r) {
         // From Ready the join waits for a log-in, yet g2 must already count as being joined.
         At(State_Agora_Ready)(r);
         r.meeting->JoinMeeting("g2");
       },
       true},
      {"WaitingForTheOtherLeave",
       [](MeetingRig& r) {
         // Joining g2 while in g3 first leaves g3. g2, though not yet joined, is the group under
         // way.
         At(State_Agora_Join, JoinState_None, "g3")(r);
         r.meeting->JoinMeeting("g2");
       },
       true},
  };
  for (const auto& row : rows) {
    MeetingRig rig;
    row.setup(rig);
    EXPECT_EQ(rig.meeting->IsInOrJoiningMeeting("g2"), row.g2) << row.name;
    EXPECT_FALSE(rig.meeting->IsInOrJoiningMeeting("g1")) << row.name;
  }
}

// Voice token -------------------------------------------------------------

void ParameterReply(AudioMeeting& meeting, const std::string& voice_token) {
  // The reply's text e1 matches the value the rig's parameter request carries, as in
  // "server.support e1". DoNext passes the reply to the meeting as if it had come from the server.
  auto reply = std::make_unique<MeetingServerReply>();
  reply->kind = kRequestKindAudioSupport;
  reply->text = "e1";
  reply->body =
      R"({"success":true,"data":{"params":{"groupTalk":"1","vendorid":"v9","voiceToken":")" + voice_token + R"("}}})";
  meeting.DoNext(kRequestKindAudioSupport, std::move(reply));
}

// A join or a window opening that needs a log-in before the voice token is
// there: the parameters are asked for and the log-in waits.
struct HeldLoginRow {
  const char* name;
  std::function<int(AudioMeeting&)> action;
  int join_state;
  // Journal line expected once the log-in succeeds: the step that was held back.
  std::string login_success_call;  // what the log-in's success then does
};

const HeldLoginRow kHeldLoginRows[] = {
    {"Join", [](AudioMeeting& m) { return m.JoinMeeting("g2"); }, JoinAfterLogin, "voice.join c2"},
    {"OpenWindow", [](AudioMeeting& m) { return m.OpenAM("g2", true); }, QueryAfterLogin, "voice.count c2"},
};

void PrintTo(const HeldLoginRow& row, std::ostream* os) { *os << row.name; }

class HeldLoginTest : public ::testing::TestWithParam<HeldLoginRow> {
 protected:
  // An empty voice token means the action cannot log in. It asks for the parameters instead and
  // holds the log-in, leaving the state at Ready. join_state records what the log-in must do once
  // it succeeds.
  void SetUp() override {
    At(State_Agora_Ready)(rig);
    rig.meeting->SetVoiceToken("");
    rig.journal.take();
    ASSERT_EQ(GetParam().action(*rig.meeting), 1);
    EXPECT_EQ(rig.journal.take(), Lines{"server.support e1"});
    EXPECT_TRUE(rig.meeting->IsLoginHeld());
    EXPECT_EQ(rig.meeting->GetAgoraState(), State_Agora_Ready);
    EXPECT_EQ(rig.meeting->GetJoinState(), GetParam().join_state);
  }
  MeetingRig rig;
};

TEST_P(HeldLoginTest, GoesOnWhenTheTokenArrives) {
  // One millisecond short of the wait limit, a poll must neither fail the held action nor send
  // anything.
  rig.clock.advanceBy(kVoiceTokenWaitMs - 1);
  rig.meeting->PollVoiceToken();
  EXPECT_EQ(rig.journal.take(), Lines{});
  // The token's arrival first reports the parameters to the page, then releases the held log-in
  // with the vendor id and token from the reply.
  ParameterReply(*rig.meeting, "vt9");
  EXPECT_EQ(rig.journal.take(), (Lines{"js 24 [e1,1,,,] ", "voice.login v9,me,vt9,0,"}));
  EXPECT_FALSE(rig.meeting->IsLoginHeld());
  auto success = std::make_unique<MeetingEvent>(CMD_AM_Agora_OnLogin);
  // A log-in answer built from these texts, treated here as success, which must run the step
  // stored in join_state.
  for (const char* p : {"1", "0", "42"}) success->AddText(p);
  rig.meeting->CallBackMsg(std::move(success));
  EXPECT_EQ(rig.journal.take(), Lines{GetParam().login_success_call});
}

TEST_P(HeldLoginTest, FailsTheJoinAfterTheWaitAndIgnoresALateToken) {
  // The wait ends when exactly kVoiceTokenWaitMs has passed, not one millisecond later. That
  // boundary is why the test above stops at kVoiceTokenWaitMs - 1.
  rig.clock.advanceBy(kVoiceTokenWaitMs);
  rig.meeting->PollVoiceToken();
  EXPECT_EQ(rig.journal.take(), Lines{"js 4 [0,登录失败] g2"});
  EXPECT_EQ(rig.meeting->GetJoinState(), JoinState_None);
  // A token that arrives after the failure still reaches the page, but it must not restart the
  // log-in.
  ParameterReply(*rig.meeting, "vt9");
  EXPECT_EQ(rig.journal.take(), Lines{"js 24 [e1,1,,,] "});
  EXPECT_EQ(rig.meeting->GetAgoraState(), State_Agora_Ready);
}

INSTANTIATE_TEST_SUITE_P(Rows, HeldLoginTest, ::testing::ValuesIn(kHeldLoginRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VoiceToken, IsRenewedBeforeTheExpiryWrittenInIt) {
  MeetingRig rig;
  // The token embeds its expiry in seconds between "v1." and the last dot, here one hour after the
  // rig's start time.
  const std::int64_t expiry_s = MeetingRig::kNowMs / 1000 + 3600;
  rig.meeting->SetVoiceToken("v1." + std::to_string(expiry_s) + ".ab12");
  rig.meeting->PollVoiceToken();
  // Renewal is due kVoiceTokenRenewAheadS seconds before expiry, that is (3600 -
  // kVoiceTokenRenewAheadS) seconds after the start. Stopping one millisecond short must send
  // nothing, and the following single millisecond must trigger the request.
  rig.clock.advanceBy((3600 - kVoiceTokenRenewAheadS) * 1000 - 1);
  rig.meeting->PollVoiceToken();
  EXPECT_EQ(rig.journal.take(), Lines{});
  rig.clock.advanceBy(1);
  rig.meeting->PollVoiceToken();
  rig.meeting->PollVoiceToken();  // one request on its way is enough
  EXPECT_EQ(rig.journal.take(), Lines{"server.support e1"});
  const std::int64_t renewed_s = expiry_s + 3600;
  // The renewed token expires an hour later than the first, so the poll after it must find nothing
  // due.
  ParameterReply(*rig.meeting, "v1." + std::to_string(renewed_s) + ".cd34");
  rig.journal.take();
  rig.meeting->PollVoiceToken();
  EXPECT_EQ(rig.journal.take(), Lines{});
}

TEST(VoiceToken, ExpiryIsReadOnlyFromAWellFormedToken) {
  // A well-formed token returns the number between the dots.
  EXPECT_EQ(VoiceTokenExpiryS("v1.1700000600.ab"), 1700000600);
  for (const char* token :
       {"", "vt1", "v1..ab", "v1.12x.ab", "v2.1700000600.ab", "v1.1700000600", "v1.99999999999999999999.ab"}) {
    EXPECT_EQ(VoiceTokenExpiryS(token), 0) << token;
  }
}

TEST(AudioMeetingWithoutVoice, StaysInNoneAndReportsTheMissingLibraries) {
  // Without voice, the meeting stays in None. Join and leave each return 0 and report code 25 for
  // the group to the page, while the log-in returns 0 and reports nothing.
  MeetingRig rig(/*with_voice=*/false);
  StandardGroups(rig);
  EXPECT_EQ(rig.meeting->GetAgoraState(), State_Agora_None);
  EXPECT_EQ(rig.meeting->GetFlags() & AudioMeeting::kFlagSdkCreated, 0u);
  EXPECT_EQ(rig.meeting->JoinMeeting("g2"), 0);
  EXPECT_EQ(rig.meeting->LeaveMeeting("g2"), 0);
  EXPECT_EQ(rig.meeting->Login("me"), 0);
  EXPECT_EQ(rig.journal.take(), (Lines{"js 25 [g2] g2", "js 25 [g2] g2"}));
  EXPECT_EQ(rig.meeting->GetAgoraState(), State_Agora_None);
}

TEST(AudioMeetingLifecycle, InitStartsVoiceAndRequestsAndReleaseEndsAJoinedMeetingInOnePass) {
  Journal journal;
  platform::sim::VirtualClock clock(MeetingRig::kNowMs);
  RecordingServer server(journal);
  // Building the meeting alone must set the voice receiver, start its event loop and start the
  // server client, in that order, and reach Ready with kFlagSdkCreated set.
  auto meeting = std::make_unique<RecordingMeeting>(std::make_unique<RecordingVoice>(journal), server, clock, journal);
  EXPECT_EQ(journal.take(), (Lines{"voice.setReceiver", "voice.startEventLoop", "server.start"}));
  EXPECT_EQ(meeting->GetAgoraState(), State_Agora_Ready);
  EXPECT_EQ(meeting->GetFlags() & AudioMeeting::kFlagSdkCreated, AudioMeeting::kFlagSdkCreated);

  // Parameters and a group run by "me" are given directly, so the join below goes straight into c3
  // as creator.
  meeting->SetParameter("", "e1", "me", "wb1", "Me", "photo", "tok");
  meeting->InsertGrpInfoToMap(GroupText(Group("g3").runningBy("me").channel("c3")));
  meeting->SetAgoraState(State_Agora_Login);
  meeting->JoinMeeting("g3");
  journal.take();
  // Destroying the meeting in a joined meeting must run the creator's whole leave, then log out,
  // destroy the voice side and stop the server client in one pass. Resetting it here lets the
  // journal, still alive, be read afterwards.
  meeting.reset();
  EXPECT_EQ(journal.take(), (Lines{"voice.close c3", "server.kv g3,0,0", "voice.leave c3", "voice.logout",
                                   "voice.destroy", "server.stop"}));
}

}  // namespace
}  // namespace meeting::test
