// What the adapter hands the meeting logic and what it writes: the events
// made from the voice service's callbacks, the two message texts, and the
// message ids of senders on several threads.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <functional>
#include <regex>
#include <set>
#include <thread>

#include "meeting/AgoraCallBack.h"
#include "meeting/MeetingMessageWriter.h"
#include "meeting/MessageIdGenerator.h"
#include "support/TestEnvironment.h"

namespace meeting {
namespace {

// Each event as "<type> [p1,p2,...]".
class EventLog : public IMeetingEventReceiver {
 public:
  // Drains the event by calling TakeText until size() reaches zero and joins the texts with
  // commas, so TakeText must shrink the event or this loop never ends. For example, a login event
  // holding 1, 7 and 4000000000 becomes "3 [1,7,4000000000]", and an event with no texts becomes
  // "<type> []".
  int CallBackMsg(std::unique_ptr<MeetingEvent> event) override {
    std::string line = std::to_string(event->type()) + " [";
    for (bool first = true; event->size() > 0; first = false) line += (first ? "" : ",") + event->TakeText();
    lines.push_back(line + "]");
    return 1;
  }
  std::vector<std::string> lines;
};

// One table row: `what` names the row in failure output, `call` drives a single callback, and
// `events` lists every line the EventLog must hold afterwards. An empty list means the callback
// must produce no event at all.
struct CallbackRow {
  const char* what;
  std::function<void(AgoraCallBack&)> call;
  std::vector<std::string> events;
};

// Parallel arrays: the user list row pairs kAccounts[i] with kUids[i], and its count of 3 matches
// their length.
const char* const kAccounts[] = {"p1", "p2", "p3"};
const std::uint32_t kUids[] = {11, 12, 13};

// Each event's texts appear in a fixed order. Login gives the flag, then the code, then the uid,
// and 4000000000 must print unsigned. The rows with no events cover a null channel or account, a
// zero length, leave reason 604, null arrays, uid 0 and unparseable JSON.
const CallbackRow kCallbackRows[] = {
    {"reconnecting", [](AgoraCallBack& c) { c.onReconnecting(2); }, {"0 [2]"}},
    {"reconnected", [](AgoraCallBack& c) { c.onReconnected(7); }, {"1 [7]"}},
    {"login", [](AgoraCallBack& c) { c.onLoginSuccess(4000000000u, 7); }, {"3 [1,7,4000000000]"}},
    {"login failed", [](AgoraCallBack& c) { c.onLoginFailed(202); }, {"3 [0,202,0]"}},
    {"logout", [](AgoraCallBack& c) { c.onLogout(103); }, {"5 [103]"}},
    {"joined", [](AgoraCallBack& c) { c.onChannelJoined("c1", 2); }, {"7 [1,c1,0]"}},
    {"joined, no channel", [](AgoraCallBack& c) { c.onChannelJoined(nullptr, 0); }, {}},
    {"joined, empty length", [](AgoraCallBack& c) { c.onChannelJoined("c1", 0); }, {}},
    {"join failed", [](AgoraCallBack& c) { c.onChannelJoinFailed("c1", 2, 300); }, {"7 [0,c1,300]"}},
    {"left", [](AgoraCallBack& c) { c.onChannelLeaved("c1", 2, 602); }, {"9 [c1,602]"}},
    {"left 604", [](AgoraCallBack& c) { c.onChannelLeaved("c1", 2, 604); }, {}},
    {"user joined", [](AgoraCallBack& c) { c.onChannelUserJoined("p2", 2, 12); }, {"10 [p2,12]"}},
    {"user joined, no account", [](AgoraCallBack& c) { c.onChannelUserJoined(nullptr, 0, 12); }, {}},
    {"user left", [](AgoraCallBack& c) { c.onChannelUserLeaved("p2", 2, 12); }, {"11 [p2,12]"}},
    {"user list", [](AgoraCallBack& c) { c.onChannelUserList(3, kAccounts, kUids); }, {"12 [3,p1,11,p2,12,p3,13]"}},
    {"user list, no arrays", [](AgoraCallBack& c) { c.onChannelUserList(3, nullptr, kUids); }, {}},
    {"count", [](AgoraCallBack& c) { c.onChannelQueryUserNumResult("c1", 2, 0, 5); }, {"13 [c1,0,5]"}},
    {"send results only log",
     [](AgoraCallBack& c) {
       // A send error and a send success for the same id both produce nothing.
       c.onMessageSendError("{id}", 4, 400);
       c.onMessageSendSuccess("{id}", 4);
     },
     {}},
    {"channel message",
     [](AgoraCallBack& c) {
       const std::string m = R"({"type": "0","content": "muteself","createtime": "12345678","createby": "p2"})";
       c.onMessageChannelReceive("c1", 2, "p2", 2, 12, m.data(), m.size());
     },
     {"14 [0,muteself,p2,c1,p2]"}},
    {"channel message, type not a string",
     [](AgoraCallBack& c) {
       // The numeric type and createby come out empty while the string content is kept, so only
       // string members are taken.
       const std::string m = R"({"type": 0,"content": "quit","createby": 5})";
       c.onMessageChannelReceive("c1", 2, "p2", 2, 12, m.data(), m.size());
     },
     {"14 [,quit,,c1,p2]"}},
    {"channel message, no JSON",
     [](AgoraCallBack& c) { c.onMessageChannelReceive("c1", 2, "p2", 2, 12, "{\"type", 6); },
     {}},
    {"muteother",
     [](AgoraCallBack& c) {
       // Instant message texts are type, content, createby, groupid and the sender's account,
       // followed by what the param yields; here that is the muteflag.
       const std::string m =
           R"({"type": "0","content": "muteother","createtime": "12345678","createby": "p1","groupid": "g1","param": {"muteflag": "1"}})";
       c.onMessageInstantReceive("p1", 2, 11, m.data(), m.size());
     },
     {"15 [0,muteother,p1,g1,p1,1]"}},
    {"muteother without flag",
     [](AgoraCallBack& c) {
       // With no muteflag the flag comes out as "0", and the missing type and createby come out
       // empty.
       const std::string m = R"({"content": "muteother","groupid": "g1","param": {}})";
       c.onMessageInstantReceive("p1", 2, 11, m.data(), m.size());
     },
     {"15 [,muteother,,g1,p1,0]"}},
    {"memberstate keeps string values only",
     [](AgoraCallBack& c) {
       // The numeric state of p2 is dropped, leaving a count of 2 followed by the p1 and p3 pairs.
       const std::string m =
           R"({"type": "0","content": "memberstate","createby": "p1","groupid": "g1","param": {"p1": "4","p2": 2,"p3": "3"}})";
       c.onMessageInstantReceive("p1", 2, 11, m.data(), m.size());
     },
     {"15 [0,memberstate,p1,g1,p1,2,p1,4,p3,3]"}},
    {"respmemberstate of an empty channel",
     [](AgoraCallBack& c) {
       // An empty param still yields its count, 0, with no pairs after it.
       const std::string m =
           R"({"type": "0","content": "respmemberstate","createby": "p1","groupid": "g1","param": {}})";
       c.onMessageInstantReceive("p1", 2, 11, m.data(), m.size());
     },
     {"15 [0,respmemberstate,p1,g1,p1,0]"}},
    {"instant message with uid 0",
     [](AgoraCallBack& c) {
       // This text parses, yet uid 0 alone suppresses the event.
       const std::string m = R"({"content": "muteother","groupid": "g1"})";
       c.onMessageInstantReceive("p1", 2, 0, m.data(), m.size());
     },
     {}},
    {"instant message, group id quoted inside a text",
     [](AgoraCallBack& c) {
       // The group id comes from the parsed member, never from text that
       // merely looks like it.
       const std::string m = R"({"content": "reqmemberstate","createby": "x\",\"groupid\": \"evil","groupid": "g1"})";
       c.onMessageInstantReceive("p1", 2, 11, m.data(), m.size());
     },
     {"15 [,reqmemberstate,x\",\"groupid\": \"evil,g1,p1]"}},
};

// A fresh EventLog and AgoraCallBack per row keep one row's events out of the next; only the
// folder is shared.
TEST(AgoraCallBackEvents, EachCallbackMakesItsEvent) {
  const auto folder = vt::test::makeTempDir("cb");
  for (const CallbackRow& row : kCallbackRows) {
    EventLog log;
    AgoraCallBack callback(&log, folder);
    row.call(callback);
    EXPECT_EQ(log.lines, row.events) << row.what;
  }
}

TEST(AgoraCallBackEvents, LibraryLogLinesGoToTheirFile) {
  const auto folder = vt::test::makeTempDir("cblog");
  // The null receiver means no meeting is attached; onLog still writes to the file in the folder.
  AgoraCallBack callback(nullptr, folder);
  callback.onLog("first", 5);
  callback.onLog("second", 6);
  const std::string text = vt::test::readFile(folder / "AgoraCallBack.txt");
  // regex_match must cover the whole file, so it holds exactly these two lines in call order, each
  // stamped "[ date time ]" and followed by four spaces.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \]    first\n)"
                                                R"(\[ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \]    second\n)")))
      << text;
  // Without a meeting the event is dropped, not delivered anywhere.
  callback.onLogout(101);
}

TEST(MeetingMessageTexts, OrdinaryValuesKeepTheirBytes) {
  EXPECT_EQ(MeetingMessageWriter::ChannelMessage("quit", "p1"),
            R"({"type": "0","content": "quit","createtime": "12345678","createby": "p1"})");
  EXPECT_EQ(
      MeetingMessageWriter::InstantMessage("muteother", "p1", "g1", MeetingMessageWriter::MuteFlagParam(true)),
      R"({"type": "0","content": "muteother","createtime": "12345678","createby": "p1","groupid": "g1","param": {"muteflag": "1"}})");
  EXPECT_EQ(MeetingMessageWriter::MuteFlagParam(false), R"({"muteflag": "0"})");
  EXPECT_EQ(MeetingMessageWriter::ChannelMessage("muteself", "张三"),
            "{\"type\": \"0\",\"content\": \"muteself\",\"createtime\": \"12345678\",\"createby\": \"张三\"}");
}

// Only persons that appear as values in the uid map are written, and their states are written as
// strings. p2 has no uid, so it is dropped, and an empty result is "{}".
TEST(MeetingMessageTexts, MemberStatesOfMembersWithAUidOnly) {
  const std::map<std::uint32_t, std::string> members{{11, "p1"}, {13, "p3"}};
  EXPECT_EQ(MeetingMessageWriter::MemberStateObject({{"p1", 4}, {"p2", 2}, {"p3", 3}}, members),
            R"({"p1": "4","p3": "3"})");
  EXPECT_EQ(MeetingMessageWriter::MemberStateObject({{"p2", 2}}, members), "{}");
  EXPECT_EQ(MeetingMessageWriter::MemberStateObject({}, {}), "{}");
}

// A quote in an id must neither break the text nor add members.
TEST(MeetingMessageTexts, QuotesInIdsAreEscapedNotInjected) {
  // The group tries to close "groupid" and open its own "param"; the person carries a quote and a
  // trailing backslash.
  const std::string evil_group = R"(g1","param": {"p9": "5"},"x": ")";
  const std::string evil_person = "p\"1\\";
  const std::string text = MeetingMessageWriter::InstantMessage(
      "memberstate", evil_person, evil_group,
      MeetingMessageWriter::MemberStateObject({{evil_person, 4}}, {{11, evil_person}}));
  Json::CharReaderBuilder builder;
  // Rejecting duplicate keys makes an injected second "param" fail the parse rather than override
  // the first.
  builder["rejectDupKeys"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, nullptr)) << text;
  // getMemberNames is sorted. Exactly these six keys means no "x" or other key was injected.
  EXPECT_EQ(root.getMemberNames(),
            (std::vector<std::string>{"content", "createby", "createtime", "groupid", "param", "type"}));
  EXPECT_EQ(root["groupid"].asString(), evil_group);
  EXPECT_EQ(root["createby"].asString(), evil_person);
  EXPECT_EQ(root["param"].getMemberNames(), std::vector<std::string>{evil_person});
}

TEST(MeetingMessageTexts, CreateByIdentity) {
  struct Row {
    const char* group;
    const char* expected;
  } rows[] = {
      {"g1_ext", "wb1_ext"},
      {"g1", "p1"},
      {"g1_ext_x", "p1"},
      {"_ext", "wb1_ext"},
      {"g_ext1_ext", "p1"},  // the first "_ext" counts, and it is not at the end
      {"", "p1"},
  };
  // The rule, traced through the rows: find the first "_ext"; only if it ends the group does the
  // result become the third argument plus "_ext". For "g_ext1_ext" the first match is at index 1
  // and not at the end, so the result is p1.
  for (const Row& row : rows) {
    EXPECT_EQ(MeetingMessageWriter::CreateByIdentity(row.group, "p1", "wb1"), row.expected) << row.group;
  }
}

// 8 threads times 2000 gives 16000 ids. The set must reach that size, so any duplicate shrinks it
// and fails the test.
TEST(MessageIds, FormattedAndUniqueAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  std::vector<std::vector<std::string>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread appends only to its own ids[t], and the outer vector is sized before any thread
    // starts, so no lock is needed.
    threads.emplace_back([&ids, t] {
      for (int i = 0; i < kPerThread; ++i) ids[t].push_back(MessageIdGenerator::Next());
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Braced 8-4-4-4-12 hex groups. The third group is lower-case and the others are upper-case, so
  // 38 characters in all, within the 64 checked below.
  const std::regex format(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");
  std::set<std::string> all;
  for (const auto& list : ids) {
    for (const std::string& id : list) {
      ASSERT_TRUE(std::regex_match(id, format)) << id;
      ASSERT_LE(id.size(), 64u);
      all.insert(id);
    }
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace meeting
