/*
 * Each fake turns every call into one formatted line in a single Journal, which the fakes and the
 * meeting all hold by reference. MeetingRig wires a RecordingMeeting to a RecordingServer, an
 * optional RecordingVoice and a VirtualClock around that journal. GroupSpec and GroupText build
 * group JSON texts, and addGroup feeds them to InsertGrpInfoToMap. The journal must outlive
 * everything that refers to it. Replies to the pages are recorded before on_reply runs, so any
 * lines from the page's reaction come after the reply.
 */
#pragma once
// Recording stand-ins for the voice service, the meeting server and the
// pages: every call becomes one line in a shared journal, so a test states
// the exact calls a step made, in order.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "meeting/AudioMeeting.h"
#include "meeting/IMeetingServer.h"
#include "meeting/IVoiceSignaling.h"
#include "platform/sim/VirtualClock.h"

namespace meeting::test {

// Collects lines under a mutex, so calls made from other threads land in one sequence. take()
// returns everything recorded so far and leaves the journal empty, so two takes in a row never
// repeat a line.
class Journal {
 public:
  void add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(lines_);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Joins parts with commas and no trailing separator: {"g1","me","0"} gives "g1,me,0", and an empty
// list gives an empty string.
inline std::string Joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : ",") + part;
  return out;
}

// Voice fake: each override records one line with its arguments separated by commas and booleans
// written as 1 or 0.
class RecordingVoice : public IVoiceSignaling {
 public:
  explicit RecordingVoice(Journal& journal) : journal_(journal) {}
  // Only whether a receiver was set is recorded, not which one, so clearing the receiver shows as
  // its own line.
  void setReceiver(IMeetingEventReceiver* receiver) override {
    journal_.add(receiver ? "voice.setReceiver" : "voice.setReceiver null");
  }
  void startEventLoop() override { journal_.add("voice.startEventLoop"); }
  void destroy() override { journal_.add("voice.destroy"); }
  // Records every login field in order, so a test can check the vendor, account, token, uid and
  // device id that were passed.
  void login(const VoiceLogin& l) override {
    journal_.add("voice.login " + l.vendor_id + "," + l.account + "," + l.token + "," + std::to_string(l.uid) + "," +
                 l.device_id);
  }
  void logout() override { journal_.add("voice.logout"); }
  void AgoraAPI_channelJoin(const std::string& ch) override { journal_.add("voice.join " + ch); }
  void AgoraAPI_channelLeave(const std::string& ch) override { journal_.add("voice.leave " + ch); }
  void AgoraAPI_closeMeeting(const std::string& ch) override { journal_.add("voice.close " + ch); }
  void AgoraAPI_MuteAll(const std::string& ch) override { journal_.add("voice.muteAll " + ch); }
  void AgoraAPI_MuteSelf(const std::string& ch, bool mute) override {
    journal_.add("voice.muteSelf " + ch + "," + (mute ? "1" : "0"));
  }
  void AgoraAPI_MuteOther(const std::string& pid, std::uint32_t uid, const std::string& group, bool mute) override {
    journal_.add("voice.muteOther " + pid + "," + std::to_string(uid) + "," + group + "," + (mute ? "1" : "0"));
  }
  // The member-state calls record only the person id; the uid, group and state map are dropped, so
  // tests cannot tell calls apart by those arguments.
  void AgoraAPI_MemberStateNotify(const std::string& pid, std::uint32_t, const std::string&,
                                  const std::map<std::string, int>&) override {
    journal_.add("voice.memberStateNotify " + pid);
  }
  void AgoraAPI_ReqMemberState(const std::string& pid, std::uint32_t, const std::string&) override {
    journal_.add("voice.reqMemberState " + pid);
  }
  void AgoraAPI_RespMemberState(const std::string& pid, std::uint32_t, const std::string&,
                                const std::map<std::string, int>&) override {
    journal_.add("voice.respMemberState " + pid);
  }
  void AgoraAPI_getMeetingMemberCount(const std::string& ch) override { journal_.add("voice.count " + ch); }
  void muteLocalMicrophone(bool mute) override { journal_.add(std::string("voice.mic ") + (mute ? "1" : "0")); }

 private:
  Journal& journal_;
};

// Server fake: records request-thread start and stop, and each outgoing message with its group and
// flags.
class RecordingServer : public IMeetingServer {
 public:
  explicit RecordingServer(Journal& journal) : journal_(journal) {}
  void startRequestThread() override { journal_.add("server.start"); }
  void stopRequestThread() override { journal_.add("server.stop"); }
  void SendMsgToKVSvr(const std::string& group, int join_flag, int mic_disable) override {
    journal_.add("server.kv " + group + "," + std::to_string(join_flag) + "," + std::to_string(mic_disable));
  }
  // For group g1, join flag 1 and 3 retries this records "server.kvRetry g1,1 #3".
  void RetryMsgToKVSvr(const std::string& group, int join_flag, int retries) override {
    journal_.add("server.kvRetry " + group + "," + std::to_string(join_flag) + " #" + std::to_string(retries));
  }
  void SendAudioSupportRequest(const std::string& eid) override { journal_.add("server.support " + eid); }

 private:
  Journal& journal_;
};

// The meeting as the pages see it: replies land in the journal as
// "js <kind> [<params>] <group>". The state setters are opened up so that a
// test can start from any row of the transition table.
class RecordingMeeting : public AudioMeeting {
 public:
  // The voice fake, which may be null, is moved into the real meeting, which then owns it; the
  // server, clock and journal are held by reference and must outlive the meeting.
  RecordingMeeting(std::unique_ptr<IVoiceSignaling> voice, IMeetingServer& server, const platform::Clock& clock,
                   Journal& journal)
      : AudioMeeting(std::move(voice), server, clock), journal_(journal) {}
  void SendMsgToJs(int kind, const std::vector<std::string>& params, const std::string& group) override {
    // Recording before on_reply runs keeps the reply line ahead of any calls made by the page's
    // reaction.
    journal_.add("js " + std::to_string(kind) + " [" + Joined(params) + "] " + group);
    if (on_reply) on_reply(kind, params, group);
  }
  // The page's reaction to a reply, run inside SendMsgToJs as the manager
  // would run it.
  std::function<void(int, const std::vector<std::string>&, const std::string&)> on_reply;
  using AudioMeeting::SetAgoraState;
  using AudioMeeting::SetCurrentMeeting;
  using AudioMeeting::SetJoinState;
  using AudioMeeting::SetPendingTarget;

 private:
  Journal& journal_;
};

// A group text as the pages send it, built as Group("g1").runningBy("p2")...
struct GroupSpec {
  std::string id_;
  // 0 means no running meeting; only runningBy sets it to 1.
  int status_ = 0;
  std::string creator_;
  std::string channel_;
  std::int64_t start_ms_ = 0;
  int mic_disable_ = 0;
  // By default every group contains the user "me" and two others, so lookups of me, p2 and p3 work
  // without extra setup.
  std::vector<std::string> persons_{"me", "p2", "p3"};
  std::string name_ = "Team";

  // A meeting is running, created by `creator`.
  GroupSpec& runningBy(std::string creator) {
    status_ = 1;
    creator_ = std::move(creator);
    return *this;
  }
  GroupSpec& channel(std::string channel) {
    channel_ = std::move(channel);
    return *this;
  }
  GroupSpec& startMs(std::int64_t start_ms) {
    start_ms_ = start_ms;
    return *this;
  }
  GroupSpec& micDisable(int mic_disable) {
    mic_disable_ = mic_disable;
    return *this;
  }
  GroupSpec& persons(std::vector<std::string> persons) {
    persons_ = std::move(persons);
    return *this;
  }
  GroupSpec& name(std::string name) {
    name_ = std::move(name);
    return *this;
  }
};

// Starts a spec with only the id set; setters chained on the returned copy fill in the rest.
inline GroupSpec Group(std::string id) {
  GroupSpec spec;
  spec.id_ = std::move(id);
  return spec;
}

// Person p2 becomes {"id":"p2","name":"N-p2","photoUrl":"u/p2","status":1}, which is why tests
// expect N-p2 and u/p2.
inline std::string GroupText(const GroupSpec& g) {
  std::string persons;
  for (const std::string& p : g.persons_) {
    persons += (persons.empty() ? "" : ",") + std::string("{\"id\":\"") + p + "\",\"name\":\"N-" + p +
               "\",\"photoUrl\":\"u/" + p + "\",\"status\":1}";
  }
  return "{\"groupId\":\"" + g.id_ + "\",\"groupName\":\"" + g.name_ +
         "\",\"mcallStatus\":" + std::to_string(g.status_) + ",\"person\":[" + persons +
         "],\"param\":{\"mcallCreator\":\"" + g.creator_ + "\",\"channelId\":\"" + g.channel_ +
         "\",\"micDisable\":" + std::to_string(g.mic_disable_) + ",\"mcallStartTime\":" + std::to_string(g.start_ms_) +
         "}}";
}

// A meeting for user "me" on a virtual wall clock, with or without the
// voice service.
struct MeetingRig {
  // A fixed start for the virtual clock, so day-limit tests can state start times relative to it.
  static constexpr std::int64_t kNowMs = 1700000000000;  // Nov 2023

  // journal is declared first, so it already exists when server and meeting are built with
  // references to it.
  explicit MeetingRig(bool with_voice = true) : clock(kNowMs), server(journal) {
    std::unique_ptr<IVoiceSignaling> voice;
    // Without voice, the meeting receives a null voice pointer.
    if (with_voice) voice = std::make_unique<RecordingVoice>(journal);
    meeting = std::make_unique<RecordingMeeting>(std::move(voice), server, clock, journal);
    meeting->SetParameter("", "e1", "me", "wb1", "Me", "photo", "tok");
    meeting->SetVendorId("v1");
    meeting->SetVoiceToken("vt1");
    // Discards the lines produced by setup, so a test's first take() holds only its own calls.
    journal.take();
  }
  // The meeting refers to server, clock and journal, so it is destroyed in the body, before any
  // member it uses.
  ~MeetingRig() { meeting.reset(); }

  // Adds the group through the same text path the pages use.
  void addGroup(const GroupSpec& g) { meeting->InsertGrpInfoToMap(GroupText(g)); }

  Journal journal;
  platform::sim::VirtualClock clock;
  RecordingServer server;
  std::unique_ptr<RecordingMeeting> meeting;
};

}  // namespace meeting::test
