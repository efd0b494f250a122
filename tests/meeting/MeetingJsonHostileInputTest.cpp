// Every reader of outside JSON in the meeting against hostile texts: deep
// nesting, wrong types, huge numbers, quotes in ids, broken bytes. Each
// must answer (not crash, throw or recurse without end) and read what is
// readable exactly.
#include <gtest/gtest.h>

#include <string>

#include "core/Log.h"
#include "meeting/AgoraCallBack.h"
#include "meeting/GroupItem.h"
#include "meeting/GroupText.h"
#include "meeting/MeetingFakes.h"
#include "meeting/MeetingJsonReader.h"
#include "meeting/ServerConfig.h"
#include "support/TestEnvironment.h"

namespace meeting::test {
namespace {

// Builds depth opens followed by as many closes: Nested("[", "]", 3) gives "[[[]]]".
std::string Nested(const std::string& open, const std::string& close, int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// One hostile text and the outcome expected from every reader; parses also sets the expected
// result of GroupItem::Parse and ServerConfig::Parse.
struct HostileRow {
  const char* name;
  std::string text;
  bool parses;           // MeetingJsonReader::ParseObject
  std::string group_id;  // GetGrpIDFromGrpInfo
};

// The rows cover nesting far past the limit, both edges of the limit, out-of-range numbers, wrong
// value types, escaped quotes, an embedded NUL and invalid UTF-8. At the limit, the outer object
// adds one level to kMaxDepth - 2 arrays and the text still parses; kMaxDepth + 1 arrays do not.
// The NUL row gives an explicit length of 22, so the string is not cut off at the NUL.
const HostileRow kRows[] = {
    {"deep arrays", "{\"groupId\":\"g1\",\"x\":" + Nested("[", "]", 200000) + "}", false, ""},
    {"deep objects", "{\"groupId\":\"g1\",\"x\":" + Nested("{\"a\":", "}", 100000) + "}", false, ""},
    {"unclosed nesting", "{\"groupId\":\"g1\",\"x\":" + std::string(100000, '['), false, ""},
    {"at the depth limit", "{\"groupId\":\"g1\",\"x\":" + Nested("[", "]", MeetingJsonReader::kMaxDepth - 2) + "}",
     true, "g1"},
    {"just past the limit", "{\"groupId\":\"g1\",\"x\":" + Nested("[", "]", MeetingJsonReader::kMaxDepth + 1) + "}",
     false, ""},
    {"huge numbers", R"({"groupId":"g1","groupType":99999999999999999999999,"status":-1e400,"mcallStatus":1e999})",
     false, ""},
    {"big but finite numbers",
     R"({"groupId":"g1","groupType":4294967296,"status":1.5e300,"param":{"mcallStartTime":18446744073709551615}})",
     true, "g1"},
    {"wrong types everywhere",
     R"({"groupId":"g1","person":{"id":"p"},"participant":7,"param":[1,2],"groupName":{"x":1}})", true, "g1"},
    {"persons of every type", R"({"groupId":"g1","person":[null,1,"p",[],{"id":5},{"id":"ok"}]})", true, "g1"},
    {"quotes in ids", R"({"groupId":"g\"1','x\\","person":[{"id":"p\"2"}]})", true, "g\"1','x\\"},
    {"not an object", R"(["groupId","g1"])", false, ""},
    {"a bare string", R"("groupId")", false, ""},
    {"truncated", R"({"groupId":"g1","person":[{"id":"p)", false, ""},
    {"NUL inside", std::string("{\"groupId\":\"g\0\",\"x\":1}", 22), true, std::string("g\0", 2)},
    {"invalid UTF-8", "{\"groupId\":\"g\xff\xfe\"}", true, "g\xff\xfe"},
    {"empty", "", false, ""},
};

TEST(MeetingJsonHostileInput, EveryReaderAnswersAndReadsOnlyWhatIsThere) {
  for (const HostileRow& row : kRows) {
    SCOPED_TRACE(row.name);
    Json::Value root;
    EXPECT_EQ(MeetingJsonReader::ParseObject(row.text, root), row.parses);
    EXPECT_EQ(GetGrpIDFromGrpInfo(row.text), row.group_id);

    GroupItem item;
    EXPECT_EQ(GroupItem::Parse(row.text, "d", item), row.parses);
    // The digest is stored even when parsing fails.
    EXPECT_EQ(item.digest, "d");
    if (!row.parses) {
      EXPECT_TRUE(item.groupId.empty());
    }

    ServerConfig config;
    EXPECT_EQ(ServerConfig::Parse(row.text, config), row.parses);
    // No row carries all five server addresses, so the config never becomes valid.
    EXPECT_FALSE(config.valid);

    // The meeting server's replies and other members' messages go the same way.
    MeetingRig rig;
    // Putting the meeting into a joined state on g1 lets each reply below reach the code that
    // reads its body.
    rig.meeting->SetAgoraState(State_Agora_Join);
    rig.meeting->SetCurrentMeeting("g1");
    for (int kind : {kRequestKindMeetingStatus, kRequestKindAudioSupport}) {
      auto reply = std::make_unique<MeetingServerReply>();
      reply->kind = kind;
      reply->group_id = "g1";
      reply->join_flag = 1;
      reply->retries = 3;
      reply->body = row.text;
      EXPECT_EQ(rig.meeting->DoNext(kind, std::move(reply)), 1);
    }
    AgoraCallBack callback(rig.meeting.get(), vt::test::makeTempDir("cb"));
    // Both callbacks only need to return; a crash or an uncaught throw fails the test.
    callback.onMessageChannelReceive("c1", 2, "p2", 2, 7, row.text.data(), row.text.size());
    callback.onMessageInstantReceive("p2", 2, 7, row.text.data(), row.text.size());
  }
}

TEST(MeetingJsonHostileInput, WrongTypesKeepDefaultsAndBigNumbersAreNotCut) {
  GroupItem item;
  // groupType exceeds a 32-bit int, status is not an integer, and mcallStartTime is the largest
  // unsigned 64-bit value, beyond int64. Each keeps its default of 0 rather than a wrapped value.
  ASSERT_TRUE(GroupItem::Parse(kRows[6].text, "d", item));  // big but finite numbers
  EXPECT_EQ(item.groupType, 0);
  EXPECT_EQ(item.status, 0);
  EXPECT_EQ(item.mcallStartTimeMs, 0);

  // person is an object, groupName is an object and param is an array, so none of them is read.
  ASSERT_TRUE(GroupItem::Parse(kRows[7].text, "d", item));  // wrong types everywhere
  EXPECT_TRUE(item.persons.empty());
  EXPECT_EQ(item.groupName, "");
  EXPECT_EQ(item.channelId, "");

  ASSERT_TRUE(GroupItem::Parse(kRows[8].text, "d", item));  // persons of every type
  // Of the six entries only the two objects become persons; null, 1, "p" and [] are dropped.
  ASSERT_EQ(item.persons.size(), 2u);
  EXPECT_EQ(item.persons[0].id, "");  // {"id":5}: an entry without a usable id
  EXPECT_EQ(item.persons[1].id, "ok");
}

// The pages' group texts are the user's chat data: the log names their
// size and the group id, never their content.
TEST(MeetingJsonHostileInput, GroupTextsStayOutOfTheLog) {
  MeetingRig rig;
  const std::string secret = "private-chat-text-4711";
  // Four texts: one with id g1, one without an id, one with an empty id and one with a
  // 200-character id, each carrying the secret in another field.
  rig.meeting->UpdGrpInfo({R"({"groupId":"g1","groupName":")" + secret + R"("})", R"({"name":")" + secret + R"("})",
                           R"({"groupId":"","tag":")" + secret + R"("})",
                           "{\"groupId\":\"" + std::string(200, 'x') + "\",\"t\":\"" + secret + "\"}"});
  const std::string log = vt::test::readFile(GeneralLogPath());
  // Only the found id is logged, so the secret from any of the four texts must not appear.
  EXPECT_NE(log.find("GetGrpIDFromGrpInfo grpid: g1"), std::string::npos);
  EXPECT_EQ(log.find(secret), std::string::npos);
}

}  // namespace
}  // namespace meeting::test
