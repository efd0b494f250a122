// The replies of the meeting logic as the pages and the manager receive
// them: each reply kind with its parameters becomes the listed bridge
// events and sink calls, or nothing when it is too short for its kind.
#include <gtest/gtest.h>

#include "meeting/MeetingFakes.h"
#include "core/Log.h"
#include "core/OutsideJson.h"
#include "meeting/ZRAudioMeetingEx.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

namespace meeting::test {
namespace {

using Lines = std::vector<std::string>;

// Records each page event as one "page <name> <json>" line in the same journal that the sinks
// write to, so page events and sink calls land in one ordered list that a row's expected calls are
// compared against as a whole.
class RecordingPages : public IMeetingPageEvents {
 public:
  // Holds the journal by reference, so the journal must outlive it; in ExRig the journal is
  // declared first, so it is built before the pages and destroyed after them.
  explicit RecordingPages(Journal& journal) : journal_(journal) {}
  void SendPageEvent(const std::string& name, const std::string& json) override {
    journal_.add("page " + name + " " + json);
  }

 private:
  Journal& journal_;
};

// Joins the five record fields with '|', so empty fields show as adjacent bars: the
// ClosedByCreator row, whose record carries no caller name or photo, prints "g1|g1|p2||".
std::string RecordText(const MeetingRecord& r) {
  return r.groupId + "|" + r.groupName + "|" + r.callerId + "|" + r.callerName + "|" + r.callerPhotoUrl;
}

// Each sink captures the journal by reference and turns one call into one "sink." line, so the
// returned sinks must not be called after the journal is gone.
std::shared_ptr<AudioMeetingSinks> JournalSinks(Journal& journal) {
  auto sinks = std::make_shared<AudioMeetingSinks>();
  sinks->start_stop = [&journal](int kind, const std::vector<MeetingRecord>& records) {
    std::string line = "sink.notice " + std::to_string(kind);
    for (const MeetingRecord& r : records) line += " " + RecordText(r);
    journal.add(line);
  };
  // The persons arrive as a std::set, so they print sorted and without repeats: the MemberList
  // row's {"p3","p2","p3"} shows as "[p2,p3]".
  sinks->members = [&journal](int flag, const std::set<std::string>& persons, const std::string& group) {
    journal.add("sink.members " + std::to_string(flag) + " [" + Joined(Lines(persons.begin(), persons.end())) + "] " +
                group);
  };
  sinks->user_operation = [&journal](int type, const std::string& group) {
    journal.add("sink.userOp " + std::to_string(type) + " " + group);
  };
  sinks->error = [&journal](int kind, int code, const std::string& group, const std::string& text) {
    journal.add("sink.error " + std::to_string(kind) + "," + std::to_string(code) + "," + group + "," + text);
  };
  sinks->show_window = [&journal](const std::string& group, bool join) {
    journal.add("sink.show " + group + "," + (join ? "1" : "0"));
  };
  sinks->mute_mark = [&journal](const std::string& group, const std::string& person, int mark) {
    journal.add("sink.mute " + group + "," + person + "," + std::to_string(mark));
  };
  // One line per call, so a report of n pairs gives n lines in the order the meeting makes the
  // calls.
  sinks->volume = [&journal](const std::string& person, int level) {
    journal.add("sink.volume " + person + "," + std::to_string(level));
  };
  return sinks;
}

// Members are built in declaration order: the journal first, because the server and pages write to
// it, then the meeting last, from the voice, server, clock and pages; the meeting is destroyed
// first. The constructor empties the journal after SetParameter, so each test sees only what its
// own calls produce.
struct ExRig {
  ExRig() : clock(MeetingRig::kNowMs), server(journal), pages(journal) {
    meeting = std::make_unique<ZRAudioMeetingEx>(std::make_unique<RecordingVoice>(journal), server, clock, pages);
    meeting->SetParameter("", "e1", "me", "wb1", "Me", "photo", "tok");
    journal.take();
  }
  Journal journal;
  platform::sim::VirtualClock clock;
  RecordingServer server;
  RecordingPages pages;
  std::unique_ptr<ZRAudioMeetingEx> meeting;
};

// One reply case: the kind and parameters handed to SendMsgToJs with group "g1", and every journal
// line expected, page lines and sink lines together, in order.
struct ReplyRow {
  const char* name;
  int kind;
  Lines params;
  Lines calls;  // with the manager's sinks registered
};

// Rows whose parameters are too few for their kind expect an empty list, and so do kinds the
// meeting ignores (16, 21) or does not know (26).
const ReplyRow kRows[] = {
    {"ShowWindowJoin", 0, {"1"}, {"sink.show g1,1"}},
    {"ShowWindowOnly", 0, {"0"}, {"sink.show g1,0"}},
    {"ShowWindowTooShort", 0, {}, {}},
    {"MeetingStart", 1, {"g1", "Team", "p2", "N2", "u2"}, {"sink.notice 0 g1|Team|p2|N2|u2"}},
    {"MeetingStop", 2, {"g1", "Team", "p2", "N2", "u2"}, {"sink.notice 1 g1|Team|p2|N2|u2"}},
    {"MeetingStartTooShort", 1, {"g1", "Team", "p2", "N2"}, {}},
    {"JoinSucceeded",
     4,
     {"1"},
     {"sink.userOp 0 g1", R"(page msg_amuser_change {"groupId" :"g1","personId" :"me","join" :"1"})"}},
    {"JoinFailed", 4, {"0", "加入会议错误"}, {"sink.userOp 1 g1"}},
    {"Left",
     6,
     {"1", "0"},
     {"sink.userOp 2 g1", R"(page msg_amuser_change {"groupId" :"g1","personId" :"me","join" :"0"})"}},
    {"MemberJoined", 7, {"p2"}, {"sink.members 1 [p2] g1"}},
    {"MemberLeft", 8, {"p2"}, {"sink.members 0 [p2] g1"}},
    {"MemberList", 9, {"p3", "p2", "p3"}, {"sink.members 1 [p2,p3] g1"}},
    {"ClosedByCreator",
     10,
     {"p2"},
     {"sink.notice 2 g1|g1|p2||", "page msg_meetingclose {\"groupId\":\"g1\",\"mcallCreator\":\"p2\",\"type\":1}\n"}},
    {"Error", 11, {"102", "当前网络不可用，你已离开会议"}, {"sink.error 2,102,g1,当前网络不可用，你已离开会议"}},
    {"ErrorMeetingClosed",
     11,
     {"10001", "发起人已关闭语音会议"},
     {"sink.error 2,10001,g1,发起人已关闭语音会议",
      "page msg_meetingclose {\"groupId\":\"g1\",\"mcallCreator\":\"\",\"type\":1}\n"}},
    {"ErrorTooShort", 11, {"102"}, {}},
    {"MuteAll", 13, {"0", "g1", "p2", "1", "p2"}, {"sink.mute g1,p2,1"}},
    {"MuteSelf", 13, {"1", "g1", "p3", "1", "p3"}, {"sink.mute g1,p3,0"}},
    {"UnmuteOther", 13, {"2", "g1", "p2", "0", "p3"}, {"sink.mute g1,p3,2"}},
    {"MuteOtherWithoutTarget", 13, {"2", "g1", "p2", "1"}, {"sink.mute g1,p2,0"}},
    {"Volume", 14, {"2", "p2", "1", "p3", "2"}, {"sink.volume p2,1", "sink.volume p3,2"}},
    // The announced count is bounded by the pairs present.
    {"VolumeCountBeyondPairs", 14, {"9", "p2", "1"}, {"sink.volume p2,1"}},
    {"VolumeNegativeCount", 14, {"-3", "p2", "1"}, {}},
    {"VolumeEven", 14, {"1", "p2"}, {}},
    {"MuteList",
     15,
     {"2", "g1", "p2", "3", "p3", "1", "p4", "2", "p5", "3"},
     {"sink.mute g1,p3,1", "sink.mute g1,p4,0", "sink.mute g1,p5,2"}},
    {"MuteListCountBeyondPairs", 15, {"2", "g1", "p2", "40", "p3", "2"}, {"sink.mute g1,p3,0"}},
    {"MuteListOdd", 15, {"2", "g1", "p2", "1", "p3"}, {}},
    {"GroupInfoOfTheGroup", 18, {}, {"page msg_get_groupinfo {\"groupIds\":[\"g1\"]}\n"}},
    {"GroupInfoOfTheList", 19, {"g2", "g3"}, {"page msg_get_groupinfo {\"groupIds\":[\"g2\",\"g3\"]}\n"}},
    {"NewMeetingNotice", 20, {"1", "g1", "Team", "p2", "N2", "u2"}, {"sink.notice 0 g1|Team|p2|N2|u2"}},
    {"EndedMeetingNotice", 20, {"0", "g1", "Team", "p2", "N2", "u2"}, {"sink.notice 1 g1|Team|p2|N2|u2"}},
    {"Nothing21", 21, {"x"}, {}},
    {"OneState",
     22,
     {"p2", "1"},
     {"page msg_meetingstate_resp "
      "{\"meetingStates\":[{\"groupId\":\"g1\",\"inMeeting\":\"1\",\"personId\":\"p2\"}]}\n"}},
    {"OneStateWithoutFlag",
     22,
     {"p2"},
     {"page msg_meetingstate_resp "
      "{\"meetingStates\":[{\"groupId\":\"g1\",\"inMeeting\":\"0\",\"personId\":\"p2\"}]}\n"}},
    {"States",
     23,
     {"g1", "p2", "1", "g2", "p2", "0"},
     {"page msg_meetingstate_resp "
      "{\"meetingStates\":[{\"groupId\":\"g1\",\"inMeeting\":\"1\",\"personId\":\"p2\"},"
      "{\"groupId\":\"g2\",\"inMeeting\":\"0\",\"personId\":\"p2\"}]}\n"}},
    {"StatesNotTriples", 23, {"g1", "p2"}, {}},
    {"Support",
     24,
     {"e1", "1", "300", "2", "111"},
     {"page msg_meetingsupport_resp {\"eid\":\"e1\",\"fileUploadMaxSize\":\"300\",\"groupTalk\":"
      "\"1\",\"msgCancelNum\":\"2\",\"waterMark\":\"111\"}\n"}},
    // Five values are read, so four are too few.
    {"SupportWithFourValues", 24, {"e1", "1", "300", "2"}, {}},
    {"VoiceMissing", 25, {}, {"sink.userOp 4 g1"}},
    {"IgnoredKind", 16, {"x"}, {}},
    {"UnknownKind", 26, {"x"}, {}},
};

// Lets gtest print a failing row by its name rather than by its raw bytes.
void PrintTo(const ReplyRow& row, std::ostream* os) { *os << row.name; }

// Carries no state of its own; each test builds a fresh ExRig, so the rows cannot affect one
// another.
class ReplyTableTest : public ::testing::TestWithParam<ReplyRow> {};

// With the sinks registered the journal must equal the row's calls exactly, so an extra, missing
// or reordered line fails the row.
TEST_P(ReplyTableTest, WithSinksGivesTheListedCalls) {
  ExRig rig;
  rig.meeting->SetCallBackAM(JournalSinks(rig.journal));
  rig.meeting->SendMsgToJs(GetParam().kind, GetParam().params, "g1");
  EXPECT_EQ(rig.journal.take(), GetParam().calls);
}

// Without a manager only the bridge events go out.
TEST_P(ReplyTableTest, WithoutSinksStillSendsTheBridgeEvents) {
  // Derives the expected lines by keeping only the row's "page " lines, so a single list serves
  // both tests; a row whose calls are all sink lines expects an empty journal here.
  ExRig rig;
  rig.meeting->SendMsgToJs(GetParam().kind, GetParam().params, "g1");
  Lines pages;
  for (const std::string& line : GetParam().calls) {
    if (line.rfind("page ", 0) == 0) pages.push_back(line);
  }
  EXPECT_EQ(rig.journal.take(), pages);
}

// Uses each row's name as the test-name suffix, so the names must be unique and contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, ReplyTableTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The expected text shows the quote and backslash escaped, the newline written as \n and the
// non-ASCII character passed through unchanged; parsing the text back checks that these escapes
// return the original values.
TEST(AmUserChange, EscapesItsValuesAndKeepsTheBlankBeforeEachColon) {
  const std::string json = ZRAudioMeetingEx::AmUserChangeJson("g\"1", "a\\b\n群", true);
  EXPECT_EQ(json, R"({"groupId" :"g\"1","personId" :"a\\b\n群","join" :"1"})");
  const std::optional<Json::Value> parsed = OutsideJson::ParseObject(json, nullptr);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["groupId"].asString(), "g\"1");
  EXPECT_EQ((*parsed)["personId"].asString(), "a\\b\n群");
}

// The same four-value Support reply as the SupportWithFourValues row: no calls at all, but the
// general log names the size it rejected.
TEST(ReplyTable, ATooShortReplyIsLoggedAsInvalid) {
  ExRig rig;
  rig.meeting->SetCallBackAM(JournalSinks(rig.journal));
  rig.meeting->SendMsgToJs(24, {"e1", "1", "300", "2"}, "g1");
  EXPECT_EQ(rig.journal.take(), Lines{});
  EXPECT_NE(vt::test::readFile(GeneralLogPath()).find("Parameter invalid!   vector's size is 4"), std::string::npos);
}

// Signing in asks for e7's voice parameters at once; the log shows the token only by its length
// ("open-secret-77" is 14 characters) and never by its text, while GetIdentity still holds the
// full token.
TEST(SignIn, AsksForTheVoiceParametersAtOnceAndNeverLogsTheToken) {
  ExRig rig;
  rig.meeting->SetSignInParameters("", "e7", "me", "wb1", "Me", "photo", "open-secret-77");
  EXPECT_EQ(rig.journal.take(), Lines{"server.support e7"});
  EXPECT_EQ(rig.meeting->GetIdentity().token, "open-secret-77");
  const std::string log = vt::test::readFile(GeneralLogPath());
  EXPECT_NE(log.find("gbl_SetParameter <svr:,eid:e7,pid:me,token:<14 chars #"), std::string::npos);
  EXPECT_EQ(log.find("open-secret-77"), std::string::npos);
}

// The meeting's own timer fails a join that waits for its token, with no
// caller driving it: only the clock moves.
TEST(VoiceTokenTimer, FailsAWaitingJoinOnItsOwn) {
  // g2 is already running under p2 on channel c2, but with no voice token yet the join sends only
  // the support request and then waits.
  ExRig rig;
  rig.meeting->SetCallBackAM(JournalSinks(rig.journal));
  rig.meeting->InsertGrpInfoToMap(GroupText(Group("g2").runningBy("p2").channel("c2")));
  rig.meeting->JoinMeeting("g2");
  EXPECT_EQ(rig.journal.take(), Lines{"server.support e1"});
  // Only the virtual clock moves; the failure arrives without any further call from the test, so
  // the journal is polled rather than read once.
  rig.clock.advanceBy(kVoiceTokenWaitMs);
  Lines seen;
  // Stops at the first batch of lines; the check then requires that batch to be exactly the single
  // join failure.
  EXPECT_TRUE(vt::test::WaitUntil([&] {
    for (std::string& line : rig.journal.take()) seen.push_back(std::move(line));
    return !seen.empty();
  })) << "no failure after the wait";
  EXPECT_EQ(seen, Lines{"sink.userOp 1 g2"});
}

// The first notification comes before any sinks are registered; that the journal then holds
// exactly one line shows it left nothing queued to be delivered once the sinks arrive.
TEST(EnterpriseChange, TellsTheManagerOnce) {
  ExRig rig;
  rig.meeting->ChangeEnterpricNotify();  // no manager: nothing to tell
  rig.meeting->SetCallBackAM(JournalSinks(rig.journal));
  rig.meeting->ChangeEnterpricNotify();
  // An enterprise-change notice carries a record with every field empty, which RecordText prints
  // as "||||".
  EXPECT_EQ(rig.journal.take(), Lines{"sink.notice 3 ||||"});
}

}  // namespace
}  // namespace meeting::test
