// The voice service's events and the meeting server's replies against the
// meeting's states: from a given state, each input must make exactly the
// listed calls to the voice service, the server and the pages, and leave the
// listed states behind.
#include <gtest/gtest.h>

#include <functional>

#include "meeting/MeetingFakes.h"

namespace meeting::test {
namespace {

using Lines = std::vector<std::string>;

// Parameters are added as text, one per string, in the given order.
std::unique_ptr<MeetingEvent> Event(int type, const Lines& params) {
  auto event = std::make_unique<MeetingEvent>(type);
  for (const std::string& param : params) event->AddText(param);
  return event;
}

// g1: no meeting; g2: p2's meeting on c2; g3: the own meeting on c3.
// `current` is the meeting the user is in (state 4) or none (state 3).
std::function<void(MeetingRig&)> In(std::string current, int join_state = JoinState_None, int agora_state = -1) {
  // The defaults follow current: In("g2") gives State_Agora_Join and In("") gives
  // State_Agora_Login. An agora_state of 0 or more overrides that, as in the leave rows that pass
  // State_Agora_Leave. Groups are added before any state is set.
  return [=](MeetingRig& rig) {
    rig.addGroup(Group("g1"));
    rig.addGroup(Group("g2").runningBy("p2").channel("c2"));
    rig.addGroup(Group("g3").runningBy("me").channel("c3"));
    rig.meeting->SetAgoraState(agora_state >= 0 ? agora_state : current.empty() ? State_Agora_Login : State_Agora_Join);
    rig.meeting->SetJoinState(join_state);
    rig.meeting->SetCurrentMeeting(current);
  };
}

// Runs first and then second on the same rig, so later steps can overwrite what earlier ones set.
std::function<void(MeetingRig&)> Then(std::function<void(MeetingRig&)> first, std::function<void(MeetingRig&)> second) {
  return [=](MeetingRig& rig) {
    first(rig);
    second(rig);
  };
}

// The target is a group for JoinAfterLogin and a channel for QueryAfterLogin, as the login rows
// show with g2 and c2.
std::function<void(MeetingRig&)> Pending(std::string target) {
  return [=](MeetingRig& rig) { rig.meeting->SetPendingTarget(target); };
}

// Every listed member gets the same state; rows that need mixed states chain two Members calls, as
// SpeakerLevels does.
std::function<void(MeetingRig&)> Members(std::vector<std::pair<std::uint32_t, std::string>> members,
                                         int state = MemberState_Silent) {
  return [=](MeetingRig& rig) {
    for (const auto& [uid, person] : members) {
      rig.meeting->SetChannelMember(uid, person);
      rig.meeting->SetMemberState(person, state);
    }
  };
}

// The user joined `group` and has just left it (state 5): the leave result
// is on its way.
std::function<void(MeetingRig&)> Left(std::string group, int join_state = JoinState_None) {
  // Join and leave run through the meeting itself, starting from no meeting. join_state is set
  // after the leave, so a Kicked state survives it.
  return [=](MeetingRig& rig) {
    In("")(rig);
    rig.meeting->JoinMeeting(group);
    rig.meeting->LeaveMeeting(group);
    rig.meeting->SetJoinState(join_state);
  };
}

// calls are the journal lines the event must produce, compared exactly and in order; agora_state
// and join_state are read after the event.
struct EventRow {
  const char* name;
  std::function<void(MeetingRig&)> setup;
  int type;
  Lines params;
  Lines calls;
  int agora_state;
  int join_state;
};

// Setup's own journal lines are discarded before each event, so calls list only what the event
// causes. Rows with empty calls are events the meeting takes but ignores or drops, such as those
// with wrong parameter counts; CallBackMsg still returns 1 for them, and for the unknown type 2.
// The bare agora states 3 and 4 are the no-meeting and in-meeting states that In() describes.
const EventRow kEventRows[] = {
    {"ReconnectingDoesNothing", In("g2"), CMD_AM_Agora_OnReconnecting, {"1"}, {}, 4, 0},
    // Login.
    {"LoginSuccessJoinsThePendingGroup",
     Then(In("", JoinAfterLogin), Pending("g2")),
     CMD_AM_Agora_OnLogin,
     {"1", "0", "42"},
     {"voice.join c2"},
     State_Agora_Join,
     0},
    {"LoginSuccessCountsThePendingChannel",
     Then(In("", QueryAfterLogin), Pending("c2")),
     CMD_AM_Agora_OnLogin,
     {"1", "0", "42"},
     {"voice.count c2"},
     State_Agora_Login,
     0},
    {"LoginFailureLogsOutAndTellsThePage",
     In("g2"),
     CMD_AM_Agora_OnLogin,
     {"0", "201", "0"},
     {"js 11 [201,当前网络不可用] g2"},
     State_Agora_Logout,
     0},
    // A refused token is fetched again and the log-in retried before the
    // page hears of it (the whole round is in InProcessMeetingTest).
    {"RefusedTokenIsFetchedAgain",
     In("g2"),
     CMD_AM_Agora_OnLogin,
     {"0", "202", "0"},
     {"server.support e1"},
     State_Agora_Logout,
     0},
    {"LoginWithWrongCountIsDropped", In(""), CMD_AM_Agora_OnLogin, {"1", "0"}, {}, State_Agora_Login, 0},
    // Logout.
    {"RequestedLogoutSendsNothing", In("g3"), CMD_AM_Agora_OnLogout, {"101"}, {}, State_Agora_Logout, 0},
    {"KickedElsewhereKeepsTheMeetingOpen",
     In("g3"),
     CMD_AM_Agora_OnLogout,
     {"103"},
     {"js 11 [103,你的账号已在另一台设备登录] g3"},
     State_Agora_Logout,
     JoinState_Kicked},
    {"LostNetworkKeepsTheMeetingOpen",
     In("g3"),
     CMD_AM_Agora_OnLogout,
     {"102"},
     {"js 11 [102,当前网络不可用，你已离开会议] g3"},
     State_Agora_Logout,
     0},
    {"OtherLogoutClosesTheOwnMeeting",
     In("g3"),
     CMD_AM_Agora_OnLogout,
     {"100"},
     {"server.kv g3,0,0", "js 11 [100,登出错误] g3"},
     State_Agora_Logout,
     0},
    {"OtherLogoutLeavesAnotherCreatorsMeeting",
     In("g2"),
     CMD_AM_Agora_OnLogout,
     {"100"},
     {"js 11 [100,登出错误] g2"},
     State_Agora_Logout,
     0},
    {"LogoutWithoutMeetingTellsNobody", In(""), CMD_AM_Agora_OnLogout, {"100"}, {}, State_Agora_Logout, 0},
    // Channel join and leave.
    {"ChannelJoined", In("g2"), CMD_AM_Agora_OnChJoinResult, {"1", "c2", "0"}, {"js 4 [1] g2"}, State_Agora_Join, 0},
    {"JoinedChannelOfNoKnownGroupIsLeft",
     In("g2"),
     CMD_AM_Agora_OnChJoinResult,
     {"1", "c9", "0"},
     {"voice.leave c9", "js 4 [0,加入会议错误] g2"},
     State_Agora_Leave,
     0},
    {"ChannelJoinFailedEndsTheJoin",
     In("g2"),
     CMD_AM_Agora_OnChJoinResult,
     {"0", "c2", "300"},
     {"js 4 [0,加入会议错误] g2"},
     State_Agora_Leave,
     0},
    {"NonCreatorLastToLeaveClosesAtServer",
     Left("g2"),
     CMD_AM_Agora_OnChLeave,
     {"c2", "602"},
     {"server.kv g2,0,0", "js 6 [1,用户离开会议,1] g2"},
     State_Agora_Leave,
     0},
    // The service lists the joiner itself among the members; the own mark
    // must not count as somebody still in the meeting.
    {"LastToLeaveAfterTheServiceListedMe",
     [](MeetingRig& r) {
       // Built through real events instead of setters. The join result for c2 marks the user as in
       // g2, and then a member list of one pair (me, uid 5) puts the joiner itself among the
       // members before the leave.
       In("")(r);
       r.meeting->JoinMeeting("g2");
       r.meeting->CallBackMsg(Event(CMD_AM_Agora_OnChJoinResult, {"1", "c2", "0"}));
       r.meeting->CallBackMsg(Event(CMD_AM_Agora_OnChUserList, {"1", "me", "5"}));
       r.meeting->LeaveMeeting("g2");
     },
     CMD_AM_Agora_OnChLeave,
     {"c2", "602"},
     {"server.kv g2,0,0", "js 6 [1,用户离开会议,1] g2"},
     State_Agora_Leave,
     0},
    {"KickedLastToLeaveDoesNotClose",
     Left("g2", JoinState_Kicked),
     CMD_AM_Agora_OnChLeave,
     {"c2", "602"},
     {"js 6 [1,用户离开会议,1] g2"},
     State_Agora_Leave,
     JoinState_Kicked},
    {"NonCreatorLeavesOthersStillIn",
     [](MeetingRig& r) {
       // p3 joins as uid 7 before the user leaves, so someone stays in g2; with code 600 the row
       // expects no close to be sent to the server.
       In("")(r);
       r.meeting->JoinMeeting("g2");
       r.meeting->CallBackMsg(Event(CMD_AM_Agora_OnChUserJoin, {"p3", "7"}));
       r.meeting->LeaveMeeting("g2");
     },
     CMD_AM_Agora_OnChLeave,
     {"c2", "600"},
     {"js 6 [1,离开会议错误,0] g2"},
     State_Agora_Leave,
     0},
    {"CreatorsLeaveReportsTheStop",
     Left("g3"),
     CMD_AM_Agora_OnChLeave,
     {"c3", "602"},
     {"js 6 [1,用户离开会议,1] g3"},
     State_Agora_Leave,
     0},
    {"LeaveFailureStillAnswersThePage",
     In("", 0, State_Agora_Leave),
     CMD_AM_Agora_OnChLeave,
     {"c2", "300"},
     {"js 6 [1,加入会议错误,0] g2"},
     State_Agora_Leave,
     0},
    {"LeaveThenJoinThePendingGroup",
     Then(In("", Join_AfterLeave, State_Agora_Leave), Pending("g2")),
     CMD_AM_Agora_OnChLeave,
     {"c3", "602"},
     {"js 6 [1,用户离开会议,0] g3", "voice.join c2"},
     State_Agora_Join,
     0},
    // Members.
    {"MemberJoinsAndLearnsStatesFromTheCreator",
     In("g3"),
     CMD_AM_Agora_OnChUserJoin,
     {"p2", "7"},
     {"js 7 [p2] g3", "voice.memberStateNotify p2", "js 13 [1,g3,p2,0,p2] g3"},
     4,
     0},
    {"MemberJoinsUnderTheGroupsMuteAll",
     Then(In(""),
          [](MeetingRig& r) {
            // g5 runs with the microphone disabled for all. Only the current meeting changes, so
            // the agora state stays the login state from In("").
            r.addGroup(Group("g5").runningBy("p2").channel("c5").micDisable(1));
            r.meeting->SetCurrentMeeting("g5");
          }),
     CMD_AM_Agora_OnChUserJoin,
     {"p3", "7"},
     {"js 7 [p3] g5", "js 13 [1,g5,p3,1,p3] g5"},
     3,
     0},
    {"MemberJoinWithoutMeetingIsIgnored", In(""), CMD_AM_Agora_OnChUserJoin, {"p2", "7"}, {}, 3, 0},
    {"UnmarkedMemberLeaveIsIgnored", In("g2"), CMD_AM_Agora_OnChUserLeave, {"p3", "7"}, {}, 4, 0},
    {"MemberListWithoutCreatorAsksForStates",
     In("g2"),
     CMD_AM_Agora_OnChUserList,
     {"2", "p3", "7", "p4", "8"},
     {"voice.reqMemberState p4", "js 9 [p3,p4] g2", "voice.muteSelf c2,0", "js 13 [1,g2,me,0,me] g2"},
     4,
     0},
    {"MemberListWithCreator",
     In("g2"),
     CMD_AM_Agora_OnChUserList,
     {"1", "p2", "7"},
     {"js 9 [p2] g2", "voice.muteSelf c2,0", "js 13 [1,g2,me,0,me] g2"},
     4,
     0},
    {"EmptyMemberList", In("g2"), CMD_AM_Agora_OnChUserList, {"0"}, {}, 4, 0},
    {"EvenMemberListIsDropped", In("g2"), CMD_AM_Agora_OnChUserList, {"1", "p2"}, {}, 4, 0},
    {"CountOfZeroStillOpensTheWindow", In(""), CMD_AM_Agora_OnChQueryUserNum, {"c2", "0", "0"}, {"js 0 [1] g2"}, 3, 0},
    {"CountOfUnknownChannelOpensNothing", In(""), CMD_AM_Agora_OnChQueryUserNum, {"c9", "0", "3"}, {}, 3, 0},
    // Channel commands.
    {"CreatorsQuitClosesTheMeeting",
     In("g2"),
     CMD_AM_Agora_OnMessageChannelReceive,
     {"0", "quit", "p2", "c2", "p2"},
     {"js 10 [p2] g2"},
     State_Agora_Leave,
     0},
    {"QuitFromAMemberIsIgnored",
     In("g2"),
     CMD_AM_Agora_OnMessageChannelReceive,
     {"0", "quit", "p3", "c2", "p3"},
     {},
     State_Agora_Join,
     0},
    {"DisableMicFromCreatorMutesTheOwnMicrophone",
     Then(In("g2"), Members({{7, "p3"}})),
     CMD_AM_Agora_OnMessageChannelReceive,
     {"0", "disablemic", "p2", "c2", "p2"},
     {"js 13 [0,g2,p2,1,p2] g2", "voice.mic 1"},
     4,
     0},
    {"DisableMicFromAMemberIsIgnored",
     In("g2"),
     CMD_AM_Agora_OnMessageChannelReceive,
     {"0", "disablemic", "p3", "c2", "p3"},
     {},
     4,
     0},
    {"MemberMutesItself",
     In("g2"),
     CMD_AM_Agora_OnMessageChannelReceive,
     {"0", "muteself", "p3", "c2", "p3"},
     {"js 13 [1,g2,p3,1,p3] g2"},
     4,
     0},
    {"CreatorUnmutesMe",
     In("g2"),
     CMD_AM_Agora_OnMessageChannelReceive,
     {"0", "unmuteself", "p2", "c2", "me"},
     {"js 13 [1,g2,p2,0,me] g2", "voice.mic 0"},
     4,
     0},
    {"ChannelMessageOfUnknownChannel",
     In("g2"),
     CMD_AM_Agora_OnMessageChannelReceive,
     {"0", "quit", "p2", "c9", "p2"},
     {},
     4,
     0},
    {"ChannelMessageOfOtherType",
     In("g2"),
     CMD_AM_Agora_OnMessageChannelReceive,
     {"1", "quit", "p2", "c2", "p2"},
     {},
     4,
     0},
    // Instant commands.
    // "muteother" mutes its receiver (this user), and only from the creator.
    {"MutedByTheCreator",
     In("g2"),
     CMD_AM_Agora_OnMessageInstantReceive,
     {"0", "muteother", "p2", "g2", "p2", "1"},
     {"js 13 [2,g2,p2,1,me] g2", "voice.mic 1"},
     4,
     0},
    {"UnmutedByTheCreator",
     In("g2"),
     CMD_AM_Agora_OnMessageInstantReceive,
     {"0", "muteother", "p2", "g2", "p2", "0"},
     {"js 13 [2,g2,p2,0,me] g2", "voice.mic 0"},
     4,
     0},
    {"MuteOtherFromAMemberIsIgnored",
     In("g2"),
     CMD_AM_Agora_OnMessageInstantReceive,
     {"0", "muteother", "p3", "g2", "p3", "1"},
     {},
     4,
     0},
    {"MuteOtherForAnotherMeetingIsIgnored",
     In("g2"),
     CMD_AM_Agora_OnMessageInstantReceive,
     {"0", "muteother", "me", "g3", "me", "1"},
     {},
     4,
     0},
    {"MemberStatesOfTheMeeting",
     In("g2"),
     CMD_AM_Agora_OnMessageInstantReceive,
     {"0", "memberstate", "p2", "g2", "p2", "3", "me", "5", "p3", "2", "p4", "9"},
     {"js 15 [2,g2,p2,1,p3,2] g2"},
     4,
     0},
    {"MemberStatesOfAnotherGroupAreNotShown",
     In("g2"),
     CMD_AM_Agora_OnMessageInstantReceive,
     {"0", "respmemberstate", "p3", "g3", "p3", "1", "p3", "2"},
     {},
     4,
     0},
    {"StatesAskedForAreAnswered",
     Then(In("g3"), Members({{7, "p2"}})),
     CMD_AM_Agora_OnMessageInstantReceive,
     {"0", "reqmemberstate", "p2", "g3", "p2"},
     {"voice.respMemberState p2"},
     4,
     0},
    // Speakers: volumes 0, 126 and 127 give levels 0, 1 and 2; a member
    // muted by the mute-all keeps its state; an unchanged level is not sent.
    {"SpeakerLevels",
     Then(Then(In("g2"), Members({{7, "p2"}, {8, "p3"}, {9, "p4"}})), Members({{10, "p5"}}, MemberState_MutedByAll)),
     CMD_AM_Agora_OnSpeakersReport,
     {"5", "400", "7", "126", "8", "127", "9", "0", "10", "127", "11", "50"},
     {"js 14 [2,p2,1,p3,2] g2"},
     4,
     0},
    {"OddSpeakerReportIsDropped", In("g2"), CMD_AM_Agora_OnSpeakersReport, {"1", "5", "7"}, {}, 4, 0},
    {"UnknownEventType", In("g2"), 2, {}, {}, 4, 0},
};

void PrintTo(const EventRow& row, std::ostream* os) { *os << row.name; }

class EventTest : public ::testing::TestWithParam<EventRow> {};

TEST_P(EventTest, MakesTheListedCallsAndLeavesTheListedStates) {
  const EventRow& row = GetParam();
  MeetingRig rig;
  row.setup(rig);
  // Discards the calls made by setup.
  rig.journal.take();
  // Every row expects 1, including the rows that change nothing.
  EXPECT_EQ(rig.meeting->CallBackMsg(Event(row.type, row.params)), 1);
  EXPECT_EQ(rig.journal.take(), row.calls);
  EXPECT_EQ(rig.meeting->GetAgoraState(), row.agora_state);
  EXPECT_EQ(rig.meeting->GetJoinState(), row.join_state);
}

INSTANTIATE_TEST_SUITE_P(Rows, EventTest, ::testing::ValuesIn(kEventRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MeetingEvents, NullEventIsRefused) {
  MeetingRig rig;
  EXPECT_EQ(rig.meeting->CallBackMsg(nullptr), 0);
}

// Goes one event at a time and checks the records after each. The join result marks the user's own
// presence and fills the member states. A user join records p3's uid 7 and marks p3 present. The
// matching leave tells the page, forgets the uid (which then reads back as 0) and marks p3 absent.
TEST(MeetingEvents, MembersComeAndGoThroughTheRecordsAndMaps) {
  MeetingRig rig;
  In("g2")(rig);
  rig.meeting->CallBackMsg(Event(CMD_AM_Agora_OnChJoinResult, {"1", "c2", "0"}));
  EXPECT_TRUE(rig.meeting->GetSelfMeetingState("g2"));
  EXPECT_EQ(rig.meeting->GetMemberStates(), (std::map<std::string, int>{{"me", 5}, {"p2", 0}, {"p3", 0}}));

  rig.meeting->CallBackMsg(Event(CMD_AM_Agora_OnChUserJoin, {"p3", "7"}));
  // The last field of the person's record reads 1 while present and 0 after leaving.
  EXPECT_EQ(rig.meeting->GetPersonInfo("g2", "p3").back(), "1");
  EXPECT_EQ(rig.meeting->GetUidOfPerson("p3"), 7u);
  EXPECT_EQ(rig.meeting->GetMemberStates().at("p3"), MemberState_Silent);

  rig.journal.take();
  rig.meeting->CallBackMsg(Event(CMD_AM_Agora_OnChUserLeave, {"p3", "7"}));
  EXPECT_EQ(rig.journal.take(), Lines{"js 8 [p3] g2"});
  EXPECT_EQ(rig.meeting->GetPersonInfo("g2", "p3").back(), "0");
  EXPECT_EQ(rig.meeting->GetUidOfPerson("p3"), 0u);
  EXPECT_EQ(rig.meeting->GetMemberStates().at("p3"), MemberState_Absent);

  // A failed join clears the own mark again.
  rig.meeting->CallBackMsg(Event(CMD_AM_Agora_OnChJoinResult, {"0", "c2", "300"}));
  EXPECT_FALSE(rig.meeting->GetSelfMeetingState("g2"));
}

// Traces the states through one sequence. p3's muteself and unmuteself change only p3. The
// creator's disablemic leaves me and p3 at 1 and p2 at 3. The creator's muteother with 0 then
// changes only the receiver, me, from 1 to 3.
TEST(MeetingEvents, MuteCommandsSetMemberStates) {
  MeetingRig rig;
  Then(In("g2"), Members({{7, "p2"}, {8, "p3"}, {9, "me"}}))(rig);
  rig.meeting->CallBackMsg(Event(CMD_AM_Agora_OnMessageChannelReceive, {"0", "muteself", "p3", "c2", "p3"}));
  EXPECT_EQ(rig.meeting->GetMemberStates().at("p3"), MemberState_Muted);
  rig.meeting->CallBackMsg(Event(CMD_AM_Agora_OnMessageChannelReceive, {"0", "unmuteself", "p3", "c2", "p3"}));
  EXPECT_EQ(rig.meeting->GetMemberStates().at("p3"), MemberState_Silent);
  rig.meeting->CallBackMsg(Event(CMD_AM_Agora_OnMessageChannelReceive, {"0", "disablemic", "p2", "c2", "p2"}));
  EXPECT_EQ(rig.meeting->GetMemberStates(), (std::map<std::string, int>{{"me", 1}, {"p2", 3}, {"p3", 1}}));
  rig.meeting->CallBackMsg(Event(CMD_AM_Agora_OnMessageInstantReceive, {"0", "muteother", "p2", "g2", "p2", "0"}));
  EXPECT_EQ(rig.meeting->GetMemberStates(), (std::map<std::string, int>{{"me", 3}, {"p2", 3}, {"p3", 1}}));
}

// on_reply runs inside CallBackMsg, so the page's mute goes out while the join event is still
// being handled. The expected voice.muteOther line carries uid 7, so p2's uid must already be
// recorded when the page hears of the join.
TEST(MeetingEvents, APageThatMutesANewcomerAtOnceFindsIt) {
  MeetingRig rig;
  In("g3")(rig);
  rig.meeting->on_reply = [&rig](int kind, const Lines& params, const std::string& group) {
    if (kind == AMRep_onChUserJoined) rig.meeting->SetMute(MuteCmd_Other, group, params[0], true);
  };
  rig.journal.take();
  rig.meeting->CallBackMsg(Event(CMD_AM_Agora_OnChUserJoin, {"p2", "7"}));
  const Lines calls = rig.journal.take();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "js 7 [p2] g3");
  EXPECT_EQ(calls[1], "voice.muteOther p2,7,g3,1");
}

// Server replies ---------------------------------------------------------

const char* kStarted = R"({"success":true,"data":{"groupId":"g1","status":1,"mcallCreator":"me","channelId":"c9"}})";
// errorCode 101 comes with data naming the meeting already open, here g7 on c7. The creator field
// is what separates the close-and-restart rows from the rows where the join fails.
const char* kOpenElsewhereByMe =
    R"({"success":false,"errorCode":101,"error":"busy","data":{"groupId":"g7","mcallCreator":"me","channelId":"c7"}})";
const char* kOpenElsewhereByOther =
    R"({"success":false,"errorCode":101,"error":"busy","data":{"groupId":"g7","mcallCreator":"p2","channelId":"c7"}})";
// Support parameters as strings. groupTalk, fileUploadMaxSize, canCancelMsgMin and openWaterMark
// are echoed to the page in the js 24 line, while vendorid and voiceToken show up in the next
// login.
const char* kSupport =
    R"({"success":true,"data":{"params":{"groupTalk":"1","vendorid":"v9","voiceToken":"vt9","fileUploadMaxSize":"300","canCancelMsgMin":"2","openWaterMark":"111"}}})";

// As the row names show, kind 8888 is the start or stop reply, 8889 the mute-all reply and 8890
// the support reply. join_flag 1 starts and 0 stops. retries counts the retries already made, so
// retries 2 gives the retry marked #3, and 3 leaves no retry. A missing body stands for no reply,
// and an empty one for a reply with no text.
struct ReplyRow {
  const char* name;
  int agora_state;
  int kind;
  int join_flag;
  int retries;
  std::optional<std::string> body;
  Lines calls;
  int agora_state_after;
};

// The user is joining g1 (current meeting) from the given state.
const ReplyRow kReplyRows[] = {
    {"StartedJoinsTheChannel", 4, 8888, 1, 0, kStarted, {"voice.join c9"}, 4},
    {"StartedAfterTheUserLeftStopsIt", 5, 8888, 1, 0, kStarted, {"server.kv g1,0,0"}, 5},
    {"StartedWithoutChannelFails",
     4,
     8888,
     1,
     0,
     R"({"success":true,"data":{"groupId":"g1","status":1,"mcallCreator":"me"}})",
     {"js 4 [0,未知错误] g1"},
     5},
    {"StartedForAGroupNoLongerKnownIsStoppedNotJoined",
     4,
     8888,
     1,
     0,
     R"({"success":true,"data":{"groupId":"g8","status":1,"mcallCreator":"me","channelId":"c8"}})",
     {"server.kv g8,0,0", "js 4 [0,未知错误] g1"},
     5},
    {"StoppedChangesNothing",
     5,
     8888,
     0,
     0,
     R"({"success":true,"data":{"groupId":"g1","status":0,"channelId":""}})",
     {},
     5},
    {"NoReplyIsRetried", 4, 8888, 1, 0, std::nullopt, {"server.kvRetry g1,1 #1"}, 4},
    {"NotJsonIsRetried", 4, 8888, 1, 2, "<html>busy</html>", {"server.kvRetry g1,1 #3"}, 4},
    {"ThirdRetryFailsTheJoin", 4, 8888, 1, 3, std::nullopt, {"js 4 [0,未知错误] g1"}, 5},
    {"FailedStopIsRetried", 5, 8888, 0, 0, "", {"server.kvRetry g1,0 #1"}, 5},
    {"FailedStopEndsQuietly", 5, 8888, 0, 3, std::nullopt, {}, 5},
    {"RefusedStartFailsTheJoin",
     4,
     8888,
     1,
     0,
     R"({"success":false,"errorCode":500,"error":"no"})",
     {"js 4 [0,未知错误] g1"},
     5},
    {"OwnMeetingElsewhereIsClosedAndStartedAgain",
     4,
     8888,
     1,
     0,
     kOpenElsewhereByMe,
     {"server.kv g7,0,0", "server.kvRetry g1,1 #1"},
     4},
    {"OwnMeetingElsewhereKeepsRefusing",
     4,
     8888,
     1,
     3,
     kOpenElsewhereByMe,
     {"server.kv g7,0,0", "js 4 [0,未知错误] g1"},
     5},
    {"OthersMeetingElsewhereFailsTheJoin", 4, 8888, 1, 0, kOpenElsewhereByOther, {"js 4 [0,未知错误] g1"}, 5},
    {"MuteAllReplyOnlyLogged", 4, 8889, 1, 0, std::nullopt, {}, 4},
    {"SupportParameters", 4, 8890, 0, 0, kSupport, {"js 24 [e1,1,300,2,111] g1"}, 4},
    {"SupportWithoutGroupTalkGivesDefaults",
     4,
     8890,
     0,
     0,
     R"({"success":true,"data":{"params":{"vendorid":"v9"}}})",
     {"js 24 [e1,0,150,5,010] g1"},
     4},
    {"SupportWithoutReplyGivesDefaults", 4, 8890, 0, 0, std::nullopt, {"js 24 [e1,0,150,5,010] g1"}, 4},
    {"SupportRefusedGivesDefaults", 4, 8890, 0, 0, R"({"success":false,"data":{}})", {"js 24 [e1,0,150,5,010] g1"}, 4},
};

void PrintTo(const ReplyRow& row, std::ostream* os) { *os << row.name; }

class ReplyTest : public ::testing::TestWithParam<ReplyRow> {};

// Every reply row starts with g1 known and current, and the agora state picks the case. For
// example, with state 5 a started reply leads to server.kv g1,0,0 instead of a join.
TEST_P(ReplyTest, MakesTheListedCallsAndLeavesTheListedState) {
  const ReplyRow& row = GetParam();
  MeetingRig rig;
  rig.addGroup(Group("g1"));
  rig.meeting->SetAgoraState(row.agora_state);
  rig.meeting->SetCurrentMeeting("g1");
  rig.journal.take();
  auto reply = std::make_unique<MeetingServerReply>();
  reply->kind = row.kind;
  // A support reply carries no group; its text e1 is what the page receives first in the js 24
  // line.
  reply->group_id = row.kind == 8890 ? "" : "g1";
  reply->text = row.kind == 8890 ? "e1" : "g1";
  reply->join_flag = row.join_flag;
  reply->retries = row.retries;
  reply->body = row.body;
  // DoNext returns 1 for every row, whatever it does with the reply.
  EXPECT_EQ(rig.meeting->DoNext(row.kind, std::move(reply)), 1);
  EXPECT_EQ(rig.journal.take(), row.calls);
  EXPECT_EQ(rig.meeting->GetAgoraState(), row.agora_state_after);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplyTest, ::testing::ValuesIn(kReplyRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The start reply records channel c9 and creator me for g1. The support reply's vendorid v9 and
// voiceToken vt9 then appear in the login that is sent once the state is set to logged out.
TEST(MeetingReplies, StartReplyRecordsTheChannelAndParametersTheVendorAndVoiceToken) {
  MeetingRig rig;
  rig.addGroup(Group("g1"));
  rig.meeting->SetAgoraState(State_Agora_Join);
  rig.meeting->SetCurrentMeeting("g1");
  auto reply = std::make_unique<MeetingServerReply>();
  reply->kind = 8888;
  reply->group_id = "g1";
  reply->join_flag = 1;
  reply->body = kStarted;
  rig.meeting->DoNext(8888, std::move(reply));
  EXPECT_EQ(rig.meeting->GetChIdByGrpID("g1"), "c9");
  EXPECT_EQ(rig.meeting->GetMeetingCreator("g1"), "me");

  auto support = std::make_unique<MeetingServerReply>();
  support->kind = 8890;
  support->text = "e1";
  support->body = kSupport;
  rig.meeting->DoNext(8890, std::move(support));
  // The state is set to logged out before Login, and the first journal line is then expected to be
  // the voice login.
  rig.meeting->SetAgoraState(State_Agora_Logout);
  rig.journal.take();
  rig.meeting->Login("me");
  EXPECT_EQ(rig.journal.take().at(0), "voice.login v9,me,vt9,0,");
}

TEST(MeetingReplies, NullReplyIsRefused) {
  MeetingRig rig;
  // A null reply is refused with 0, like the null event above.
  EXPECT_EQ(rig.meeting->DoNext(8888, nullptr), 0);
}

}  // namespace
}  // namespace meeting::test
