// The adapter over the real libvoicesig.so against the real veltrion-voiced
// on loopback: members log in with tokens issued with the key the service
// shares with the meeting server (the test holds it), join, see
// each other, exchange channel and instant messages, and a second log-in of
// an account ends the first.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "meeting/MeetingFakes.h"
#include "meeting/VoiceServiceAdapter.h"
#include "meeting/VoicedProcess.h"
#include "platform/os/Process.h"
#include "support/TestEnvironment.h"

namespace meeting {
namespace {

constexpr auto kWait = std::chrono::seconds(10);

// Events as "<type> [p1,p2,...]", waited for by prefix.
class EventQueue : public IMeetingEventReceiver {
 public:
  explicit EventQueue(std::string pid) : pid_(std::move(pid)) {}
  int CallBackMsg(std::unique_ptr<MeetingEvent> event) override {
    std::string line = std::to_string(event->type()) + " [";
    for (bool first = true; event->size() > 0; first = false) line += (first ? "" : ",") + event->TakeText();
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line + "]");
    changed_.notify_all();
    return 1;
  }
  VoiceSenderContext SenderContextOf(const std::string&) override { return {"g1", pid_, "wb-" + pid_, "g1"}; }
  std::string Rest() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const std::string& line : lines_) all += line + "\n";
    return all;
  }
  // The first line starting with `prefix` (removed), or "" after the wait.
  std::string Take(const std::string& prefix, std::chrono::milliseconds wait = kWait) {
    return TakeFirst([&](const std::string& line) { return line.rfind(prefix, 0) == 0; }, wait);
  }
  // The first line `matches` accepts (removed; lines before it that start
  // the same way stay), or "" after the wait.
  std::string TakeFirst(const std::function<bool(const std::string&)>& matches, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::string found;
    changed_.wait_for(lock, wait, [&] {
      for (auto it = lines_.begin(); it != lines_.end(); ++it) {
        if (matches(*it)) {
          found = *it;
          lines_.erase(it);
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  std::string pid_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

using test::VoicedProcess;

struct Member {
  Member(const std::string& pid, const VoicedProcess& service, const VoiceMediaSettings& media = {}) : events(pid) {
    adapter = VoiceServiceAdapter::Create(VT_PROGRAM_FOLDER, service.url, media);
    if (!adapter) return;
    adapter->setReceiver(&events);
    adapter->startEventLoop();
    VoiceLogin login;
    login.account = pid;
    login.token = service.TokenFor(pid);
    adapter->login(login);
  }
  EventQueue events;
  std::unique_ptr<VoiceServiceAdapter> adapter;
};

// "3 [1,<fd>,<uid>]" -> uid
std::string UidOf(const std::string& login_line) {
  return login_line.substr(login_line.rfind(',') + 1, login_line.size() - login_line.rfind(',') - 2);
}

TEST(VoiceLoopback, MembersMeetAndTalkThroughTheRealService) {
  VoicedProcess service;
  ASSERT_GT(service.port, 0);
  Member a("p1", service);
  Member b("p2", service);
  ASSERT_TRUE(a.adapter && b.adapter);
  const std::string login_a = a.events.Take("3 [1,");
  const std::string login_b = b.events.Take("3 [1,");
  ASSERT_FALSE(login_a.empty());
  ASSERT_FALSE(login_b.empty());
  const std::string uid_a = UidOf(login_a);
  const std::string uid_b = UidOf(login_b);

  a.adapter->AgoraAPI_channelJoin("c1");
  EXPECT_EQ(a.events.Take("7 "), "7 [1,c1,0]");
  EXPECT_EQ(a.events.Take("12 "), "12 [1,p1," + uid_a + "]");
  b.adapter->AgoraAPI_channelJoin("c1");
  EXPECT_EQ(b.events.Take("7 "), "7 [1,c1,0]");
  EXPECT_EQ(b.events.Take("12 "), "12 [2,p1," + uid_a + ",p2," + uid_b + "]");
  EXPECT_EQ(a.events.Take("10 "), "10 [p2," + uid_b + "]");

  b.adapter->AgoraAPI_MuteSelf("c1", true);
  EXPECT_EQ(a.events.Take("14 "), "14 [0,muteself,p2,c1,p2]");
  EXPECT_TRUE(b.adapter->LocalMicrophoneMuted());
  a.adapter->AgoraAPI_MuteOther("p2", std::stoul(uid_b), "g1", true);
  EXPECT_EQ(b.events.Take("15 "), "15 [0,muteother,p1,g1,p1,1]");
  b.adapter->AgoraAPI_getMeetingMemberCount("c1");
  EXPECT_EQ(b.events.Take("13 "), "13 [c1,0,2]");

  // Only the channel's creator closes the meeting: p2's "quit" is refused
  // by the service (p2's next message is the first p1 gets), p1's arrives.
  b.adapter->AgoraAPI_closeMeeting("c1");
  b.adapter->AgoraAPI_MuteSelf("c1", false);
  EXPECT_EQ(a.events.Take("14 "), "14 [0,unmuteself,p2,c1,p2]");
  a.adapter->AgoraAPI_closeMeeting("c1");
  EXPECT_EQ(b.events.Take("14 "), "14 [0,quit,p1,c1,p1]");

  // p1 again, elsewhere: the first session ends with 103.
  Member a2("p1", service);
  const std::string login_a2 = a2.events.Take("3 [1,");
  ASSERT_FALSE(login_a2.empty());
  EXPECT_EQ(UidOf(login_a2), uid_a);
  EXPECT_EQ(a.events.Take("5 "), "5 [103]");
  EXPECT_EQ(b.events.Take("11 "), "11 [p1," + uid_a + "]");
}

// The volume of `uid` in a speakers report "16 [n,total,uid,vol,...]", or -1.
int VolumeIn(const std::string& report, const std::string& uid) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : report.substr(4, report.size() - 5) + ",") {
    if (c == ',') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  for (std::size_t i = 2; i + 1 < fields.size(); i += 2) {
    if (fields[i] == uid) return std::stoi(fields[i + 1]);
  }
  return -1;
}

// A tone sent by one member shows in the other's speakers report, measured
// from what arrived; muting our own send stream turns it to silence.
TEST(VoiceLoopback, ToneReachesTheOtherMembersReportAndMutingSilencesIt) {
  VoicedProcess service;
  ASSERT_GT(service.port, 0);
  Member a("p1", service, {"audiotestsrc is-live=true wave=sine freq=440 volume=0.5", "fakesink sync=false"});
  Member b("p2", service, {"audiotestsrc is-live=true wave=silence", "fakesink sync=false"});
  ASSERT_TRUE(a.adapter && b.adapter);
  const std::string uid_a = UidOf(a.events.Take("3 [1,"));
  ASSERT_FALSE(b.events.Take("3 [1,").empty());
  a.adapter->AgoraAPI_channelJoin("c1");
  ASSERT_EQ(a.events.Take("7 "), "7 [1,c1,0]");
  b.adapter->AgoraAPI_channelJoin("c1");
  ASSERT_EQ(b.events.Take("7 "), "7 [1,c1,0]");

  const auto loud = [&](const std::string& line) { return line.rfind("16 ", 0) == 0 && VolumeIn(line, uid_a) > 100; };
  const std::string heard = b.events.TakeFirst(loud, std::chrono::milliseconds(3000));
  EXPECT_FALSE(heard.empty()) << "no report with the tone within 3 s; got: " << b.events.Rest();

  a.adapter->muteLocalMicrophone(true);
  const auto silent = [&](const std::string& line) { return line.rfind("16 ", 0) == 0 && VolumeIn(line, uid_a) == 0; };
  EXPECT_FALSE(b.events.TakeFirst(silent, std::chrono::milliseconds(4000)).empty())
      << "the muted member is still heard";
}

// Two users' meeting logic over the real service: the creator starts the
// meeting, the other joins it, both see each other; the creator's mute-all
// mutes the other's own send stream; the creator's leaving closes the
// meeting for the other.
struct MeetingUser {
  // The service checks token expiries on the real clock, so the user's
  // clock starts at the real time unless a test says otherwise.
  MeetingUser(const std::string& pid, const VoicedProcess& service, const test::GroupSpec& group,
              std::int64_t token_lifetime_s = 600)
      : clock(test::RealNowS() * 1000), server(journal) {
    auto voice = VoiceServiceAdapter::Create(VT_PROGRAM_FOLDER, service.url);
    adapter = voice.get();
    meeting = std::make_unique<test::RecordingMeeting>(std::move(voice), server, clock, journal);
    meeting->SetParameter("", "e1", pid, "wb-" + pid, pid, "photo", "tok");
    meeting->SetVendorId("v1");
    meeting->SetVoiceToken(service.TokenFor(pid, token_lifetime_s));
    meeting->InsertGrpInfoToMap(test::GroupText(group));
  }
  // The voice service's thread stops before the meeting goes: while the
  // meeting is being destroyed it must receive no more events.
  ~MeetingUser() {
    if (adapter) adapter->destroy();
    meeting.reset();
  }

  // Waits for a journal line starting with `prefix`; every line seen on
  // the way is kept in `seen`.
  bool WaitFor(const std::string& prefix, std::chrono::seconds wait = kWait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      for (const std::string& line : journal.take()) seen.push_back(line);
      for (std::size_t i = checked; i < seen.size(); ++i) {
        if (seen[i].rfind(prefix, 0) == 0) {
          checked = i + 1;
          return true;
        }
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Waiting on the other threads' real network work, not on time.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  test::Journal journal;
  platform::sim::VirtualClock clock;
  test::RecordingServer server;
  VoiceServiceAdapter* adapter = nullptr;
  std::unique_ptr<test::RecordingMeeting> meeting;
  std::vector<std::string> seen;
  std::size_t checked = 0;
};

TEST(VoiceLoopback, TwoUsersMeetingLogicOverTheRealService) {
  VoicedProcess service;
  ASSERT_GT(service.port, 0);
  MeetingUser creator("p1", service, test::Group("g1").persons({"p1", "p2"}));
  MeetingUser member("p2", service, test::Group("g1").runningBy("p1").channel("c9").persons({"p1", "p2"}));
  ASSERT_TRUE(creator.adapter && member.adapter);

  creator.meeting->JoinMeeting("g1");
  ASSERT_TRUE(creator.WaitFor("server.kv g1,1,0")) << test::Joined(creator.seen);
  auto reply = std::make_unique<MeetingServerReply>();
  reply->kind = kRequestKindMeetingStatus;
  reply->group_id = "g1";
  reply->text = "g1";
  reply->join_flag = 1;
  reply->body = R"({"success":true,"data":{"groupId":"g1","status":1,"mcallCreator":"p1","channelId":"c9"}})";
  creator.meeting->DoNext(kRequestKindMeetingStatus, std::move(reply));
  ASSERT_TRUE(creator.WaitFor("js 4 [1")) << test::Joined(creator.seen);
  EXPECT_EQ(creator.meeting->GetAgoraState(), State_Agora_Join);

  member.meeting->JoinMeeting("g1");
  ASSERT_TRUE(member.WaitFor("js 4 [1")) << test::Joined(member.seen);
  ASSERT_TRUE(member.WaitFor("js 9 ")) << test::Joined(member.seen);  // the member list
  // p2's join ends with its mute state, after its uid is recorded.
  ASSERT_TRUE(creator.WaitFor("js 7 [p2]")) << test::Joined(creator.seen);
  ASSERT_TRUE(creator.WaitFor("js 13 [1,g1,p2,0,p2]")) << test::Joined(creator.seen);
  EXPECT_NE(member.meeting->GetUidOfPerson("p1"), 0u);
  EXPECT_NE(creator.meeting->GetUidOfPerson("p2"), 0u);

  creator.meeting->SetMute(MuteCmd_All, "g1", "", true);
  ASSERT_TRUE(member.WaitFor("js 13 [0,g1,p1,1")) << test::Joined(member.seen);
  EXPECT_TRUE(member.adapter->LocalMicrophoneMuted());
  EXPECT_FALSE(creator.adapter->LocalMicrophoneMuted());

  creator.meeting->LeaveMeeting("g1");
  ASSERT_TRUE(member.WaitFor("js 10 [p1] g1")) << test::Joined(member.seen);
}

// The microphone is held only while in a meeting: the log-in alone does
// not take it, once the last channel is left the media stops (its
// once-a-second speakers reports with it), and a new join takes it again.
TEST(VoiceLoopback, LeavingLetsTheMicrophoneGoAndJoiningTakesItAgain) {
  VoicedProcess service;
  ASSERT_GT(service.port, 0);
  Member a("p1", service, {"audiotestsrc is-live=true wave=silence", "fakesink sync=false"});
  ASSERT_TRUE(a.adapter);
  ASSERT_FALSE(a.events.Take("3 [1,").empty());
  EXPECT_EQ(a.events.Take("16 ", std::chrono::milliseconds(2500)), "") << "the media runs before any join";
  a.adapter->AgoraAPI_channelJoin("c1");
  ASSERT_EQ(a.events.Take("7 "), "7 [1,c1,0]");
  ASSERT_FALSE(a.events.Take("16 ").empty()) << "no media while joined: " << a.events.Rest();

  a.adapter->AgoraAPI_channelLeave("c1");
  ASSERT_EQ(a.events.Take("9 "), "9 [c1,602]") << a.events.Rest();
  // Reports made before the leave are already queued ahead of it.
  while (!a.events.Take("16 ", std::chrono::milliseconds(0)).empty()) {
  }
  // Three of the media's once-a-second report intervals.
  EXPECT_EQ(a.events.Take("16 ", std::chrono::milliseconds(3000)), "") << "the media still runs after the leave";

  a.adapter->AgoraAPI_channelJoin("c1");
  ASSERT_EQ(a.events.Take("7 "), "7 [1,c1,0]");
  EXPECT_FALSE(a.events.Take("16 ").empty()) << "no media after joining again";
}

// A service that stays away is given up after a bounded number of attempts,
// and the page learns that the meeting is lost; the leave that follows is
// not kept for a later log-in.
TEST(VoiceLoopback, LostServiceReachesThePageAfterBoundedReconnects) {
  VoicedProcess service;
  ASSERT_GT(service.port, 0);
  MeetingUser user("p1", service, test::Group("g1").runningBy("p2").channel("c9").persons({"p1", "p2"}));
  ASSERT_TRUE(user.adapter);
  user.meeting->JoinMeeting("g1");
  ASSERT_TRUE(user.WaitFor("js 4 [1")) << test::Joined(user.seen);

  service.process->Kill(SIGKILL);
  service.process->Wait();
  service.process.reset();
  ASSERT_TRUE(user.WaitFor("js 11 [102,当前网络不可用，你已离开会议] g1", std::chrono::seconds(60)))
      << test::Joined(user.seen);
  EXPECT_EQ(user.meeting->GetAgoraState(), State_Agora_Logout);
  user.journal.take();
  user.meeting->LeaveMeeting("g1");
  EXPECT_EQ(user.journal.take(), std::vector<std::string>{});
}

// A token whose expiry has passed by the service's clock is refused; a new
// one is asked for, and when the server's answer is no better the page
// learns why.
TEST(VoiceLoopback, ExpiredTokenReachesThePageAsAnError) {
  VoicedProcess service;
  ASSERT_GT(service.port, 0);
  MeetingUser user("p1", service, test::Group("g1").persons({"p1", "p2"}), -1);
  ASSERT_TRUE(user.adapter);
  user.meeting->JoinMeeting("g1");
  ASSERT_TRUE(user.WaitFor("server.support e1")) << test::Joined(user.seen);
  auto reply = std::make_unique<MeetingServerReply>();
  reply->kind = kRequestKindAudioSupport;
  reply->text = "e1";
  reply->body =
      R"({"success":true,"data":{"params":{"vendorid":"v1","voiceToken":")" + service.TokenFor("p1", -1) + R"("}}})";
  user.meeting->DoNext(kRequestKindAudioSupport, std::move(reply));
  ASSERT_TRUE(user.WaitFor("js 11 [204,TOKEN超时]")) << test::Joined(user.seen);
  EXPECT_EQ(user.meeting->GetAgoraState(), State_Agora_Logout);
}

TEST(VoiceLoopback, MissingLibraryLeavesTheMeetingWithoutVoice) {
  EXPECT_EQ(VoiceServiceAdapter::Create(vt::test::makeTempDir("nolib"), "ws://127.0.0.1:1/voice"), nullptr);
}

}  // namespace
}  // namespace meeting
