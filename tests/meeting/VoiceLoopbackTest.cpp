// The adapter over the real libvoicesig.so against the real veltrion-voiced
// on loopback: members log in with tokens the service issues, join, see
// each other, exchange channel and instant messages, and a second log-in of
// an account ends the first.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "meeting/VoiceServiceAdapter.h"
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
  VoiceSenderContext SenderContextOf(const std::string&) override {
    return {"g1", pid_, "wb-" + pid_, "g1"};
  }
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
  std::string TakeFirst(const std::function<bool(const std::string&)>& matches,
                        std::chrono::milliseconds wait) {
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

struct VoicedProcess {
  VoicedProcess() {
    const auto folder = vt::test::makeTempDir("voiced");
    const auto port_file = folder / "port";
    process = platform::Process::Spawn({VT_VOICED_PROGRAM, "--port-file", port_file.string()});
    // Start-up only: the port file appears once the service listens.
    for (int i = 0; i < 1000 && !std::filesystem::exists(port_file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream(port_file) >> port;
    url = "ws://127.0.0.1:" + std::to_string(port) + "/voice";
  }
  ~VoicedProcess() {
    if (process) {
      process->Kill(SIGTERM);
      process->Wait();
    }
  }
  std::unique_ptr<platform::Process> process;
  int port = 0;
  std::string url;
};

struct Member {
  Member(const std::string& pid, const std::string& url, const VoiceMediaSettings& media = {})
      : events(pid) {
    adapter = VoiceServiceAdapter::Create(VT_PROGRAM_FOLDER, url, media);
    if (!adapter) return;
    adapter->setReceiver(&events);
    adapter->startEventLoop();
    VoiceLogin login;
    login.account = pid;
    login.expiry_s = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count() + 600;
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
  Member a("p1", service.url);
  Member b("p2", service.url);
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
  Member a2("p1", service.url);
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
  Member a("p1", service.url,
           {"audiotestsrc is-live=true wave=sine freq=440 volume=0.5", "fakesink sync=false"});
  Member b("p2", service.url, {"audiotestsrc is-live=true wave=silence", "fakesink sync=false"});
  ASSERT_TRUE(a.adapter && b.adapter);
  const std::string uid_a = UidOf(a.events.Take("3 [1,"));
  ASSERT_FALSE(b.events.Take("3 [1,").empty());
  a.adapter->AgoraAPI_channelJoin("c1");
  ASSERT_EQ(a.events.Take("7 "), "7 [1,c1,0]");
  b.adapter->AgoraAPI_channelJoin("c1");
  ASSERT_EQ(b.events.Take("7 "), "7 [1,c1,0]");

  const auto loud = [&](const std::string& line) {
    return line.rfind("16 ", 0) == 0 && VolumeIn(line, uid_a) > 100;
  };
  const std::string heard = b.events.TakeFirst(loud, std::chrono::milliseconds(3000));
  EXPECT_FALSE(heard.empty()) << "no report with the tone within 3 s; got: " << b.events.Rest();

  a.adapter->muteLocalMicrophone(true);
  const auto silent = [&](const std::string& line) {
    return line.rfind("16 ", 0) == 0 && VolumeIn(line, uid_a) == 0;
  };
  EXPECT_FALSE(b.events.TakeFirst(silent, std::chrono::milliseconds(4000)).empty())
      << "the muted member is still heard";
}

TEST(VoiceLoopback, MissingLibraryLeavesTheMeetingWithoutVoice) {
  EXPECT_EQ(VoiceServiceAdapter::Create(vt::test::makeTempDir("nolib"), "ws://127.0.0.1:1/voice"),
            nullptr);
}

}  // namespace
}  // namespace meeting
