// Result texts, server addresses, group texts and the group records kept
// from them.
#include <gtest/gtest.h>

#include "meeting/GroupItem.h"
#include "meeting/GroupText.h"
#include "meeting/MeetingFakes.h"
#include "meeting/MeetingResultTexts.h"
#include "meeting/ServerConfig.h"

namespace meeting::test {
namespace {

TEST(MeetingResultTexts, ListedCodesHaveTheirTextsAndOthersReadUnknown) {
  // Codes 105 and 204 share a text, as do 103 and 601. The last six rows are codes not in the
  // list, and all of them read the same unknown text.
  const std::pair<int, const char*> rows[] = {
      {0, "操作成功"},
      {99, "参数无效"},
      {101, "用户登出"},
      {102, "当前网络不可用，你已离开会议"},
      {103, "你的账号已在另一台设备登录"},
      {105, "TOKEN超时"},
      {204, "TOKEN超时"},
      {300, "加入会议错误"},
      {502, "查用户数"},
      {601, "你的账号已在另一台设备登录"},
      {602, "用户离开会议"},
      {705, "邀请不能到达"},
      {1, "未知错误"},
      {-1, "未知错误"},
      {106, "未知错误"},
      {604, "未知错误"},
      {706, "未知错误"},
      {10001, "未知错误"},
  };
  for (const auto& [code, text] : rows) EXPECT_EQ(GetErrMsg(code), text) << code;
}

TEST(ServerConfig, ValidOnlyWithAllFiveAddressesAndUnchangedByBadText) {
  const std::string full = R"({"chServer":"a","mzqUrl":"b","kvServer":"c","openServer":"d","wsServer":"e"})";
  struct Row {
    const char* svr;
    bool parsed;
    bool valid;
  };
  // A missing, empty or non-string address still parses but leaves the config invalid.
  const Row rows[] = {
      {full.c_str(), true, true},
      {R"({"chServer":"a","mzqUrl":"b","kvServer":"c","openServer":"d"})", true, false},
      {R"({"chServer":"a","mzqUrl":"b","kvServer":"","openServer":"d","wsServer":"e"})", true, false},
      {R"({"chServer":"a","mzqUrl":"b","kvServer":3,"openServer":"d","wsServer":"e"})", true, false},
  };
  for (const Row& row : rows) {
    ServerConfig config;
    EXPECT_EQ(ServerConfig::Parse(row.svr, config), row.parsed) << row.svr;
    EXPECT_EQ(config.valid, row.valid) << row.svr;
  }
  ServerConfig config;
  ASSERT_TRUE(ServerConfig::Parse(full, config));
  // A failed parse leaves the earlier valid config untouched, including its kvServer.
  for (const char* bad : {"", "{not json", "[1,2]"}) {
    EXPECT_FALSE(ServerConfig::Parse(bad, config)) << bad;
    EXPECT_TRUE(config.valid);
    EXPECT_EQ(config.kvServer, "c");
  }
}

TEST(GroupText, GroupIdIsReadFromTheParsedObject) {
  const std::string long_id(130, 'x');
  struct Row {
    std::string text;
    std::string id;
  };
  // The groupId nested inside person is ignored in favour of the top-level one. Escapes are
  // decoded, a non-string id reads as empty, and a 130-character id is cut to its first 127
  // characters.
  const Row rows[] = {
      {R"({"groupId":"g1","name":"n"})", "g1"},
      {R"({"groupId": "g1"})", "g1"},  // a blank after the colon is still JSON
      {R"({"person":[{"groupId":"inner"}],"groupId":"outer"})", "outer"},
      {R"({"groupId":"a\"b"})", "a\"b"},
      {R"({"groupId":""})", ""},
      {R"({"groupId":12})", ""},
      {R"({"name":"no id"})", ""},
      {R"(not json "groupId":"g1")", ""},
      {"", ""},
      {"{\"groupId\":\"" + long_id + "\"}", long_id.substr(0, 127)},
  };
  for (const Row& row : rows) EXPECT_EQ(GetGrpIDFromGrpInfo(row.text), row.id) << row.text;
}

// Digests of the empty string and of "abc", in lowercase hex.
TEST(GroupText, Md5IsLowerCaseHex) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(GroupItem, ReadsFieldsWithFallbacksAndIgnoresWrongTypes) {
  // The text exercises each fallback: groupType is a string, there is no groupName, unreadCount is
  // fractional, tag is a number, there is no person list, and participant repeats id a.
  const std::string text = R"({"groupId":"g1","groupType":"2","name":"Fallback","status":1,
    "unreadCount":1.5,"tag":7,"participant":[{"id":"a","name":"A","status":2},
    {"id":"a","name":"dup"},{"id":"b","photoUrl":"u","defaultPhone":"1"}],
    "mcallStatus":1,"param":{"mcallCreator":"a","channelId":"c1","micDisable":1,
    "mcallStartTime":1700000000123}})";
  GroupItem item;
  ASSERT_TRUE(GroupItem::Parse(text, "d", item));
  EXPECT_EQ(item.groupId, "g1");
  EXPECT_EQ(item.groupType, 0);
  EXPECT_EQ(item.groupName, "Fallback");
  EXPECT_EQ(item.status, 1);
  EXPECT_EQ(item.unreadCount, 0);
  EXPECT_EQ(item.tag, "");
  // The duplicate id a is dropped and the first entry kept, so two persons remain and the first is
  // named A.
  ASSERT_EQ(item.persons.size(), 2u);
  EXPECT_EQ(item.persons[0].name, "A");
  EXPECT_EQ(item.persons[0].status, 2);
  // Parsing alone does not mark a person as in the meeting.
  EXPECT_FALSE(item.persons[0].inMeeting);
  EXPECT_EQ(item.persons[1].defaultPhone, "1");
  EXPECT_EQ(item.mcallCreator, "a");
  EXPECT_EQ(item.channelId, "c1");
  EXPECT_EQ(item.micDisable, 1);
  EXPECT_EQ(item.mcallStartTimeMs, 1700000000123);

  GroupItem preferred;
  // With both present, groupName wins over name, and the list holds the single person entry.
  GroupItem::Parse(R"({"groupName":"G","name":"N","person":[{"id":"p"}],"participant":[]})", "d", preferred);
  EXPECT_EQ(preferred.groupName, "G");
  EXPECT_EQ(preferred.persons.size(), 1u);
}

TEST(GroupRecords, SameTextChangesNothingAndAnUpdateKeepsSelfInMeeting) {
  MeetingRig rig;
  const std::string first = GroupText(Group("g1").channel("c1"));
  ASSERT_TRUE(rig.meeting->InsertGrpInfoToMap(first));
  rig.meeting->SetSelfMeetingState("g1", true);
  // Overrides the channel, so the next insert shows whether the stored record was replaced.
  rig.meeting->SetChIdByGrpID("g1", "c-from-server", "p2");

  rig.meeting->InsertGrpInfoToMap(first);  // same digest: the server's values stay
  EXPECT_EQ(rig.meeting->GetChIdByGrpID("g1"), "c-from-server");

  // A changed text replaces the channel, creator and name, while the self-in-meeting flag set
  // above survives the update.
  rig.meeting->UpdGrpInfo({GroupText(Group("g1").runningBy("p3").channel("c9").name("Renamed"))});
  EXPECT_EQ(rig.meeting->GetChIdByGrpID("g1"), "c9");
  EXPECT_EQ(rig.meeting->GetMeetingCreator("g1"), "p3");
  EXPECT_EQ(rig.meeting->GetGrpInfo("g1").groupName, "Renamed");
  EXPECT_TRUE(rig.meeting->GetSelfMeetingState("g1"));

  // A text without groupId is rejected, and an empty id never names a group.
  EXPECT_FALSE(rig.meeting->InsertGrpInfoToMap(R"({"name":"no id"})"));
  EXPECT_FALSE(rig.meeting->HasMeetingGroup(""));
}

TEST(GroupRecords, LookupsOfKnownAndUnknownGroups) {
  MeetingRig rig;
  rig.addGroup(Group("g1").runningBy("p2").channel("c1").micDisable(1));
  EXPECT_EQ(rig.meeting->GetGrpIDByChId("c1"), "g1");
  EXPECT_EQ(rig.meeting->GetGrpIDByChId("cx"), "");
  EXPECT_EQ(rig.meeting->GetGrpIDByChId(""), "");
  // micDisable 1 in the group text becomes the mute-all flag; an unknown group gives 0.
  EXPECT_EQ(rig.meeting->GetMuteAllFlag("g1"), 1);
  EXPECT_EQ(rig.meeting->GetMuteAllFlag("gx"), 0);
  EXPECT_EQ(rig.meeting->GetPersonIDsOfGroup("g1"), (std::set<std::string>{"me", "p2", "p3"}));
  EXPECT_TRUE(rig.meeting->GetPersonIDsOfGroup("gx").empty());
  // The entries are id, name and photo, followed by two further values that read "" and "0" for
  // this group text.
  EXPECT_EQ(rig.meeting->GetPersonInfo("g1", "p2"), (std::vector<std::string>{"p2", "N-p2", "u/p2", "", "0"}));
  EXPECT_TRUE(rig.meeting->GetPersonInfo("g1", "px").empty());
  EXPECT_TRUE(rig.meeting->GetAllPersonInfo("gx").empty());

  const GroupInfo info = rig.meeting->GetGrpInfo("g1");
  EXPECT_EQ(info.creatorId, "p2");
  EXPECT_EQ(info.creatorName, "N-p2");
  EXPECT_EQ(info.creatorPhotoUrl, "u/p2");
  EXPECT_EQ(rig.meeting->GetGrpInfo("gx").groupId, "");
  // The creator p2 is not the user, so the user is not the creator. IsTheFirstOne is false for the
  // known group, for an unknown group and for an empty person.
  EXPECT_FALSE(rig.meeting->IsTheMeetingCreator("g1"));
  EXPECT_FALSE(rig.meeting->IsTheFirstOne("g1", "me"));
  EXPECT_FALSE(rig.meeting->IsTheFirstOne("gx", "me"));
  EXPECT_FALSE(rig.meeting->IsTheFirstOne("g1", ""));
}

TEST(GroupRecords, LastMemberOnlyWhenNeitherSelfNorAnyPersonIsInTheMeeting) {
  MeetingRig rig;
  rig.addGroup(Group("g1").runningBy("p2").channel("c1"));
  // Nobody is marked in the meeting yet, so the user counts as the last one; marking self below
  // removes that.
  EXPECT_TRUE(rig.meeting->IsTheLastOne("g1", "me"));
  EXPECT_FALSE(rig.meeting->IsTheLastOne("gx", "me"));
  EXPECT_FALSE(rig.meeting->IsTheLastOne("g1", ""));
  rig.meeting->SetSelfMeetingState("g1", true);
  EXPECT_FALSE(rig.meeting->IsTheLastOne("g1", "me"));
}

TEST(GroupRecords, StateRequestsAnswerPerGroup) {
  MeetingRig rig;
  rig.addGroup(Group("g1"));
  rig.addGroup(Group("g2"));
  rig.meeting->SetSelfMeetingState("g2", true);

  // Each call sends one reply of kind 23 whose params are group, person and in-meeting flag for
  // each listed group, and whose group is the first one listed. Only g2 has self marked, so it
  // reads 1; the unknown gx reads 0. An empty person sends nothing and returns false.
  EXPECT_TRUE(rig.meeting->RequestAMState({"g1", "g2", "gx"}, "me"));
  EXPECT_TRUE(rig.meeting->RequestAMState({"g1", "gx"}, "p2"));
  EXPECT_FALSE(rig.meeting->RequestAMState({"g1"}, ""));
  EXPECT_EQ(rig.journal.take(), (std::vector<std::string>{"js 23 [g1,me,0,g2,me,1] g1", "js 23 [g1,p2,0,gx,p2,0] g1"}));
}

// The day limit: a meeting is announced while it is at most 86400 whole
// seconds old by the wall clock.
TEST(MeetingNotice, AnnouncedUpToOneDayAfterItsStart) {
  const std::int64_t now_ms = MeetingRig::kNowMs;
  struct Row {
    const char* name;
    std::int64_t start_ms;
    bool announced;
  };
  // Age is now minus start. 86,400,000 ms is announced and 86,400,001 ms is not, so the one-day
  // boundary in milliseconds is inclusive. A start in the future gives a negative age and is
  // announced.
  const Row rows[] = {
      {"just started", now_ms, true},
      {"exactly one day", now_ms - 86400 * 1000, true},
      {"one day and a millisecond", now_ms - 86400 * 1000 - 1, false},
      {"one day and a second", now_ms - 86401 * 1000, false},
      {"in the future", now_ms + 3600 * 1000, true},
  };
  for (const Row& row : rows) {
    MeetingRig rig;
    rig.addGroup(Group("g1").runningBy("p2").startMs(row.start_ms));
    EXPECT_EQ(rig.meeting->AMStateChange({"g1"}, true), row.announced) << row.name;
    // An announced meeting produces one reply, and one that is not announced produces none.
    EXPECT_EQ(rig.journal.take().size(), row.announced ? 1u : 0u) << row.name;
  }
}

TEST(MeetingNotice, TheSameMeetingAgesOutAsTheClockMoves) {
  MeetingRig rig;
  rig.addGroup(Group("g1").runningBy("p2").startMs(MeetingRig::kNowMs));
  // After exactly one day the start sits on the boundary and is still announced; one more second
  // pushes it past.
  rig.clock.advanceBy(86400 * 1000);
  EXPECT_TRUE(rig.meeting->AMStateChange({"g1"}, true));
  rig.clock.advanceBy(1000);
  EXPECT_FALSE(rig.meeting->AMStateChange({"g1"}, true));
}

TEST(MeetingNotice, CarriesTheCreatorOrPlaceholders) {
  MeetingRig rig;
  const std::int64_t now = MeetingRig::kNowMs;
  rig.addGroup(Group("g1").runningBy("p2").startMs(now));
  rig.addGroup(Group("g2").runningBy("stranger").startMs(now));
  rig.addGroup(Group("g3").runningBy("me").startMs(now).persons({"p2"}));

  // g1's creator p2 is a member, so the reply carries p2's id, name and photo; g2's creator is not
  // a member, so placeholders stand in. g3 was started by the user and gx is unknown, so neither
  // is announced.
  EXPECT_TRUE(rig.meeting->AMStateChange({"g1"}, true));
  EXPECT_TRUE(rig.meeting->AMStateChange({"g2"}, true));
  EXPECT_FALSE(rig.meeting->AMStateChange({"g3"}, true));
  EXPECT_FALSE(rig.meeting->AMStateChange({"gx"}, true));
  EXPECT_EQ(rig.journal.take(),
            (std::vector<std::string>{"js 20 [1,g1,Team,p2,N-p2,u/p2] g1", "js 20 [1,g2,Team,有人,有人,有人] g2"}));
}

TEST(MeetingNotice, AnEndedMeetingIsAnnouncedAndItsGroupsForgotten) {
  MeetingRig rig;
  const std::int64_t now = MeetingRig::kNowMs;
  rig.addGroup(Group("g1").runningBy("p2").startMs(now));
  rig.addGroup(Group("g2").runningBy("p3").startMs(now));
  // Ending sends one reply per group and removes both records.
  EXPECT_TRUE(rig.meeting->AMStateChange({"g1", "g2"}, false));
  EXPECT_EQ(rig.journal.take().size(), 2u);
  EXPECT_FALSE(rig.meeting->HasMeetingGroup("g1"));
  EXPECT_FALSE(rig.meeting->HasMeetingGroup("g2"));
}

}  // namespace
}  // namespace meeting::test
