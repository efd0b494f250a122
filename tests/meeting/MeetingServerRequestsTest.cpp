// The meeting server's requests through the real multi client against a
// server of our own on loopback: what goes on the wire, how the replies
// drive the meeting, and how failed requests (dropped connections, errors,
// time-outs on the meeting's clock) still end the join they belong to.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "core/Log.h"
#include "meeting/LoopbackHttpServer.h"
#include "meeting/MeetingFakes.h"
#include "meeting/MeetingServerRequests.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

namespace meeting::test {
namespace {

using Lines = std::vector<std::string>;
using vt::test::WaitUntil;

constexpr std::int64_t kTimeoutMs = 5000;
constexpr const char* kToken = "tok-secret-1";
const char* kStarted = R"({"success":true,"data":{"groupId":"g1","status":1,"mcallCreator":"me","channelId":"c9"}})";
const char* kStopped = R"({"success":true,"data":{"groupId":"g1","status":0}})";
const char* kSupport =
    R"({"success":true,"data":{"params":{"groupTalk":"1","vendorid":"v9","voiceToken":"vt-secret-9","fileUploadMaxSize":"300","canCancelMsgMin":"2","openWaterMark":"111"}}})";

mcurl::Options TestOptions() {
  mcurl::Options options;
  options.timeout_ms = kTimeoutMs;
  return options;
}

std::string ServerAddresses(const std::string& kv, const std::string& open) {
  return R"({"chServer":"x","mzqUrl":"x","kvServer":")" + kv + R"(","openServer":")" + open + R"(","wsServer":"x"})";
}

// The meeting of user "me" wired to the real request layer, whose servers
// are the loopback server.
struct ServerRig {
  explicit ServerRig(LoopbackHttpServer::Script script, std::string kv_address = "")
      : clock(MeetingRig::kNowMs), server(std::move(script)), requests(clock, TestOptions()) {
    meeting = std::make_unique<RecordingMeeting>(std::make_unique<RecordingVoice>(journal), requests, clock, journal);
    requests.attach(meeting.get());
    const std::string kv = kv_address.empty() ? server.url() : kv_address;
    meeting->SetParameter(ServerAddresses(kv, server.url()), "e1", "me", "wb1", "Me", "photo", kToken);
    meeting->InsertGrpInfoToMap(GroupText(Group("g1")));
    meeting->SetAgoraState(State_Agora_Login);
    journal.take();
  }
  ~ServerRig() {
    // No reply may reach the meeting while it is taken apart.
    requests.stopRequestThread();
    meeting.reset();
  }

  // Waits for the line among everything the meeting did so far.
  bool waitFor(const std::string& line) {
    return WaitUntil([&] {
      for (std::string& taken : journal.take()) seen.push_back(std::move(taken));
      for (const std::string& s : seen) {
        if (s == line) return true;
      }
      return false;
    });
  }

  Journal journal;
  platform::sim::VirtualClock clock;
  LoopbackHttpServer server;
  MeetingServerRequests requests;
  std::unique_ptr<RecordingMeeting> meeting;
  Lines seen;
};

ScriptedAnswer Reply(std::string body, int status = 200) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}
ScriptedAnswer Answer(ScriptedAnswer::Kind kind) {
  ScriptedAnswer answer;
  answer.kind = kind;
  return answer;
}

TEST(MeetingServerRequests, StartGoesOnTheWireAndItsReplyJoinsTheChannel) {
  ServerRig rig([](const ReceivedRequest&) { return Reply(kStarted); });
  rig.meeting->JoinMeeting("g1");
  ASSERT_TRUE(rig.waitFor("voice.join c9"));
  EXPECT_EQ(rig.meeting->GetAgoraState(), State_Agora_Join);

  const std::vector<ReceivedRequest> requests = rig.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request_line, "POST /korvane/diZovu/convers/mCall.action HTTP/1.1");
  EXPECT_EQ(requests[0].header("openToken"), kToken);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body, R"({"groupId": "g1","status": "1","micDisable": "0"})");
}

TEST(MeetingServerRequests, StopAfterATokenChangeCarriesTheJoinsTokenAndTheChannel) {
  std::atomic<int> answered{0};
  ServerRig rig([&](const ReceivedRequest&) { return Reply(answered.fetch_add(1) == 0 ? kStarted : kStopped); });
  rig.meeting->JoinMeeting("g1");
  ASSERT_TRUE(rig.waitFor("voice.join c9"));

  rig.meeting->SetParameter(ServerAddresses(rig.server.url(), rig.server.url()), "e1", "me", "wb1", "Me", "photo",
                            "tok-secret-2");
  rig.meeting->LeaveMeeting("g1");
  ASSERT_TRUE(WaitUntil([&] { return rig.server.count() == 2; }));
  const ReceivedRequest stop = rig.server.requests()[1];
  EXPECT_EQ(stop.header("openToken"), kToken);
  EXPECT_EQ(stop.body, R"({"groupId": "g1","channelId": "c9","status": "0","micDisable": "0"})");

  // Both tokens were named in the log, neither in the clear.
  const std::string log = vt::test::readFile(GeneralLogPath());
  EXPECT_NE(log.find("SendMsgToKVSvr token change token: <"), std::string::npos);
  EXPECT_EQ(log.find(kToken), std::string::npos);
  EXPECT_EQ(log.find("tok-secret-2"), std::string::npos);
}

TEST(MeetingServerRequests, ParameterRequestAndItsReplyReachThePage) {
  ServerRig rig([](const ReceivedRequest&) { return Reply(kSupport); });
  rig.requests.SendAudioSupportRequest("e1");
  ASSERT_TRUE(rig.waitFor("js 24 [e1,1,300,2,111] "));
  const ReceivedRequest request = rig.server.requests().at(0);
  EXPECT_EQ(request.request_line, "POST /3rov/appParamsKV.action HTTP/1.1");
  EXPECT_EQ(request.header("openToken"), kToken);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.body, R"({"mID":"e1"})");
  // The reply's key never reaches the log.
  EXPECT_EQ(vt::test::readFile(GeneralLogPath()).find("key-secret-9"), std::string::npos);
}

// A start that never gets a usable reply: the first attempt and three
// retries, then the page hears that the join failed and the meeting leaves
// its joining state.
struct FailureRow {
  const char* name;
  ScriptedAnswer answer;
  bool no_server = false;
};

const FailureRow kFailureRows[] = {
    {"DroppedConnection", Answer(ScriptedAnswer::Drop)},
    {"ServerErrorPage", Reply("<html>error</html>", 500)},
    {"EmptyReply", Reply("")},
    {"NoAnswerTimesOut", Answer(ScriptedAnswer::Hang)},
    {"NobodyListening", Reply(""), true},
};

void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.name; }

class StartFailureTest : public ::testing::TestWithParam<FailureRow> {};

TEST_P(StartFailureTest, EndsTheJoinAfterThreeRetries) {
  const FailureRow& row = GetParam();
  // A port that is bound but not listening refuses connections and stays
  // ours for the whole test.
  std::string closed_port_url;
  const int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (row.no_server) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length), 0);
    closed_port_url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  }
  ServerRig rig([&](const ReceivedRequest&) { return row.answer; }, closed_port_url);
  rig.meeting->JoinMeeting("g1");
  if (row.answer.kind == ScriptedAnswer::Hang) {
    for (std::size_t attempt = 1; attempt <= 4; ++attempt) {
      ASSERT_TRUE(WaitUntil([&] { return rig.server.count() == attempt; }));
      rig.clock.advanceBy(kTimeoutMs);
    }
  }
  ASSERT_TRUE(rig.waitFor("js 4 [0,未知错误] g1"));
  EXPECT_EQ(rig.meeting->GetAgoraState(), State_Agora_Leave);
  if (!row.no_server) {
    EXPECT_EQ(rig.server.count(), 4u);
  }
  ::close(bound);
}

INSTANTIATE_TEST_SUITE_P(Rows, StartFailureTest, ::testing::ValuesIn(kFailureRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MeetingServerRequests, EachRequestCountsItsOwnRetries) {
  // A stop for g2 fails three times and then hangs, so its retries are used
  // up; the start for g1 fails once. Its retry must still be sent: with one
  // count shared by all requests the start would fail at once.
  std::atomic<int> g2_attempts{0};
  std::atomic<int> g1_attempts{0};
  ServerRig rig([&](const ReceivedRequest& request) {
    if (request.body.find("\"g2\"") != std::string::npos) {
      return g2_attempts.fetch_add(1) < 3 ? Answer(ScriptedAnswer::Drop) : Answer(ScriptedAnswer::Hang);
    }
    return g1_attempts.fetch_add(1) == 0 ? Answer(ScriptedAnswer::Drop) : Reply(kStarted);
  });
  rig.requests.SendMsgToKVSvr("g2", 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return g2_attempts.load() == 4; }));
  rig.meeting->JoinMeeting("g1");
  ASSERT_TRUE(rig.waitFor("voice.join c9"));
  EXPECT_EQ(g1_attempts.load(), 2);
}

}  // namespace
}  // namespace meeting::test
