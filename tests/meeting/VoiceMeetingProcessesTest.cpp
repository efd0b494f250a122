// Two users' clients as two real processes (this test program started
// again, once per user) over the real veltrion-voiced and a meeting server
// of ours on loopback. Each client asks the meeting server for its voice
// parameters (the voice token comes with them), logs in, joins, sees the
// other, exchanges channel and instant messages; one sends a tone that the
// other's speaker report shows within 3 s, and silence once it mutes
// itself; finally a second log-in of the first user (this process) ends
// the first client's session with 103.
// The processes meet at marker files in a shared folder; every wait is on
// another process's real work, bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "meeting/LoopbackHttpServer.h"
#include "meeting/MeetingFakes.h"
#include "meeting/MeetingServerRequests.h"
#include "meeting/MeetingServerStandIn.h"
#include "meeting/VoiceServiceAdapter.h"
#include "meeting/VoicedProcess.h"
#include "platform/os/Process.h"
#include "support/TestEnvironment.h"

namespace meeting::test {
namespace {

constexpr auto kWait = std::chrono::seconds(15);
constexpr auto kToneWithin = std::chrono::seconds(3);
constexpr const char* kFolderVariable = "VT_MEETING_PROCESSES_DIR";
constexpr const char* kHttpVariable = "VT_MEETING_PROCESSES_HTTP";
constexpr const char* kVoicedVariable = "VT_MEETING_PROCESSES_VOICED";

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Marker files between the processes, in the shared folder.
std::filesystem::path SharedFolder() { return Variable(kFolderVariable); }
void Signal(const std::string& name) { vt::test::writeFile(SharedFolder() / name, "1"); }
bool WaitForSignal(const std::string& name, const std::filesystem::path& folder = SharedFolder()) {
  const auto path = folder / name;
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string ServerAddresses(const std::string& url) {
  return R"({"chServer":"x","mzqUrl":"x","kvServer":")" + url + R"(","openServer":")" + url + R"(","wsServer":"x"})";
}

// The level of `person` in a volume report "js 14 [n,p,l,...] g", or -1.
int LevelIn(const std::string& line, const std::string& person) {
  if (line.rfind("js 14 [", 0) != 0) return -1;
  const std::string mark = "," + person + ",";
  const auto at = line.find(mark);
  if (at == std::string::npos) return -1;
  return line[at + mark.size()] - '0';
}

// One user's client: the meeting logic with its real request layer and
// the real voice library.
struct ProcessUser {
  ProcessUser(const std::string& pid, const VoiceMediaSettings& media, const GroupSpec& group)
      : clock(RealNowS() * 1000), server(clock, mcurl::Options{}) {
    auto voice = VoiceServiceAdapter::Create(VT_PROGRAM_FOLDER, Variable(kVoicedVariable), media);
    adapter = voice.get();
    meeting = std::make_unique<RecordingMeeting>(std::move(voice), server, clock, journal);
    server.attach(meeting.get());
    // The pages' identity: the platform token tells the meeting server who
    // is signed in.
    meeting->SetParameter(ServerAddresses(Variable(kHttpVariable)), "e1", pid, "wb-" + pid, pid, "photo", "tok-" + pid);
    meeting->InsertGrpInfoToMap(GroupText(group));
  }
  ~ProcessUser() {
    server.stopRequestThread();
    if (adapter) adapter->destroy();
    meeting.reset();
  }

  // Waits for a page reply `matches` accepts, after those seen before.
  bool WaitFor(const std::function<bool(const std::string&)>& matches, std::chrono::milliseconds wait = kWait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      for (std::string& line : journal.take()) seen.push_back(std::move(line));
      for (; checked < seen.size(); ++checked) {
        if (matches(seen[checked])) {
          ++checked;
          return true;
        }
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  bool WaitFor(const std::string& prefix) {
    return WaitFor([&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
  }
  // Asks the meeting server for the voice parameters; its reply carries
  // the voice token.
  bool FetchVoiceParameters() {
    server.SendAudioSupportRequest("e1");
    return WaitFor("js 24 [e1,1,300,2,111]");
  }

  Journal journal;
  platform::sim::VirtualClock clock;
  MeetingServerRequests server;
  VoiceServiceAdapter* adapter = nullptr;
  std::unique_ptr<RecordingMeeting> meeting;
  std::vector<std::string> seen;
  std::size_t checked = 0;
};

const GroupSpec kGroupOfCreator = Group("g1").persons({"p1", "p2"});
const GroupSpec kGroupOfMember =
    Group("g1").runningBy("p1").channel(MeetingServerStandIn::ChannelOf("g1")).persons({"p1", "p2"});

// p1: starts the meeting and sends a tone.
TEST(VoiceMeetingProcessChild, DISABLED_Creator) {
  ProcessUser user("p1", {"audiotestsrc is-live=true wave=sine freq=440 volume=0.5", "fakesink sync=false"},
                   kGroupOfCreator);
  ASSERT_TRUE(user.adapter);
  ASSERT_TRUE(user.FetchVoiceParameters()) << Joined(user.seen);
  user.meeting->JoinMeeting("g1");
  ASSERT_TRUE(user.WaitFor("js 4 [1] g1")) << Joined(user.seen);
  Signal("creator-joined");
  ASSERT_TRUE(user.WaitFor("js 7 [p2] g1")) << Joined(user.seen);
  // A person mutes a member once the list shows it: the member's state
  // reaches the page after its join notice, and a mute sent before that
  // finds no member to mute.
  ASSERT_TRUE(user.WaitFor("js 13 [1,g1,p2,0,p2] g1")) << Joined(user.seen);

  // An instant message to the member, a channel message from it.
  user.meeting->SetMute(MuteCmd_Other, "g1", "p2", true);
  ASSERT_TRUE(user.WaitFor("js 13 [1,g1,p2,1,p2] g1")) << Joined(user.seen);

  ASSERT_TRUE(WaitForSignal("member-heard-tone"));
  user.meeting->SetMute(MuteCmd_Self, "g1", "p1", true);
  ASSERT_TRUE(user.WaitFor("js 11 [103,你的账号已在另一台设备登录] g1")) << Joined(user.seen);
  EXPECT_EQ(user.meeting->GetJoinState(), JoinState_Kicked);
  EXPECT_EQ(user.meeting->GetAgoraState(), State_Agora_Logout);
}

// p2: joins the running meeting and listens.
TEST(VoiceMeetingProcessChild, DISABLED_Member) {
  ProcessUser user("p2", {"audiotestsrc is-live=true wave=silence", "fakesink sync=false"}, kGroupOfMember);
  ASSERT_TRUE(user.adapter);
  ASSERT_TRUE(user.FetchVoiceParameters()) << Joined(user.seen);
  ASSERT_TRUE(WaitForSignal("creator-joined"));
  user.meeting->JoinMeeting("g1");
  ASSERT_TRUE(user.WaitFor("js 4 [1] g1")) << Joined(user.seen);
  const auto joined = std::chrono::steady_clock::now();
  ASSERT_TRUE(user.WaitFor("js 9 [p1,p2] g1")) << Joined(user.seen);
  // The creator's instant messages: everybody's state, then its mute of
  // this member, which mutes the own send stream.
  ASSERT_TRUE(user.WaitFor("js 15 [2,g1,p1,1,p1,")) << Joined(user.seen);
  ASSERT_TRUE(user.WaitFor("js 13 [2,g1,p1,1,p2] g1")) << Joined(user.seen);
  EXPECT_TRUE(user.adapter->LocalMicrophoneMuted());
  user.meeting->SetMute(MuteCmd_Self, "g1", "p2", true);

  ASSERT_TRUE(user.WaitFor(
      [](const std::string& line) { return LevelIn(line, "p1") > 0; },
      std::chrono::duration_cast<std::chrono::milliseconds>(kToneWithin - (std::chrono::steady_clock::now() - joined))))
      << "no report of p1's tone within 3 s of joining: " << Joined(user.seen);
  Signal("member-heard-tone");
  ASSERT_TRUE(user.WaitFor([](const std::string& line) { return LevelIn(line, "p1") == 0; }))
      << "p1 still heard after muting itself: " << Joined(user.seen);
  Signal("member-heard-silence");
  ASSERT_TRUE(user.WaitFor("js 8 [p1] g1")) << Joined(user.seen);
}

TEST(VoiceMeetingProcesses, TwoClientsMeetTalkAndASecondLogInEndsTheFirst) {
  VoicedProcess service;
  ASSERT_GT(service.port, 0);
  MeetingServerStandIn stand_in(service.key, {{"tok-p1", "p1"}, {"tok-p2", "p2"}}, RealNowS);
  LoopbackHttpServer http([&](const ReceivedRequest& request) { return stand_in.Answer(request); });
  const auto folder = vt::test::makeTempDir("meeting-processes");
  const std::map<std::string, std::optional<std::string>> env{
      {kFolderVariable, folder.string()}, {kHttpVariable, http.url()}, {kVoicedVariable, service.url}};
  // Each child's whole output (the test's report) goes to a file of its own.
  auto spawn = [&](const std::string& test, const std::string& output) {
    platform::SpawnOptions options;
    options.environment = env;
    options.stdout_file = (folder / output).string();
    options.stderr_file = (folder / output).string() + ".err";
    return platform::Process::Spawn(
        {vt::test::selfExecutable().string(), "--gtest_filter=" + test, "--gtest_also_run_disabled_tests"}, options);
  };
  auto creator = spawn("VoiceMeetingProcessChild.DISABLED_Creator", "creator.txt");
  auto member = spawn("VoiceMeetingProcessChild.DISABLED_Member", "member.txt");
  ASSERT_TRUE(creator && member);

  // p1 again, on another device, once the tone came and went: the meeting
  // server gives it its token.
  const bool silence = WaitForSignal("member-heard-silence", folder);
  std::unique_ptr<VoiceServiceAdapter> second;
  if (silence) {
    second = VoiceServiceAdapter::Create(VT_PROGRAM_FOLDER, service.url);
    ASSERT_TRUE(second);
    second->startEventLoop();
    VoiceLogin login;
    login.account = "p1";
    login.token = service.TokenFor("p1");
    second->login(login);
  }
  const auto creator_status = creator->WaitFor(60000);
  const auto member_status = member->WaitFor(60000);
  if (!creator_status) creator->Kill(SIGKILL);
  if (!member_status) member->Kill(SIGKILL);
  const std::string creator_output = vt::test::readFile(folder / "creator.txt");
  const std::string member_output = vt::test::readFile(folder / "member.txt");
  EXPECT_TRUE(silence) << "creator:\n" << creator_output << "\nmember:\n" << member_output;
  ASSERT_TRUE(creator_status && member_status);
  EXPECT_TRUE(creator_status->exited && creator_status->code == 0) << creator_output;
  EXPECT_TRUE(member_status->exited && member_status->code == 0) << member_output;
}

}  // namespace
}  // namespace meeting::test
