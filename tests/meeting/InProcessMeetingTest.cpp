// Two users' meeting logic over the voice service's own rules in process,
// on one virtual clock: the same rules veltrion-voiced runs, so what these
// sim tests find holds for the real service too (the loopback tests run the
// same scenes over the wire).
#include <gtest/gtest.h>

#include "meeting/InProcessVoiceService.h"
#include "meeting/MeetingFakes.h"

namespace meeting::test {
namespace {

constexpr std::int64_t kTokenLifetimeS = 3600;

struct SimUser {
  SimUser(const std::string& pid, InProcessVoiceService& service, platform::sim::VirtualClock& clock,
          const GroupSpec& group)
      : server(journal) {
    auto voice = service.Connect();
    adapter = voice.get();
    meeting = std::make_unique<RecordingMeeting>(std::move(voice), server, clock, journal);
    meeting->SetParameter("", "e1", pid, "wb-" + pid, pid, "photo", "tok-" + pid);
    meeting->SetVendorId("v1");
    meeting->SetVoiceToken(service.TokenFor(pid, clock.nowMs() / 1000 + kTokenLifetimeS));
    meeting->InsertGrpInfoToMap(GroupText(group));
    journal.take();
  }
  ~SimUser() {
    if (adapter) adapter->destroy();
    meeting.reset();
  }
  // What the user's meeting did since the last look, page replies and
  // server requests only.
  std::vector<std::string> Did() {
    std::vector<std::string> out;
    for (std::string& line : journal.take()) {
      if (line.rfind("js ", 0) == 0 || line.rfind("server.", 0) == 0) out.push_back(line);
    }
    return out;
  }

  Journal journal;
  RecordingServer server;
  VoiceServiceAdapter* adapter = nullptr;
  std::unique_ptr<RecordingMeeting> meeting;
};

void StartReply(AudioMeeting& meeting, const std::string& creator) {
  auto reply = std::make_unique<MeetingServerReply>();
  reply->kind = kRequestKindMeetingStatus;
  reply->group_id = "g1";
  reply->join_flag = 1;
  reply->body =
      R"({"success":true,"data":{"groupId":"g1","status":1,"mcallCreator":")" + creator + R"(","channelId":"c9"}})";
  meeting.DoNext(kRequestKindMeetingStatus, std::move(reply));
}

using Lines = std::vector<std::string>;

TEST(InProcessMeeting, TwoUsersMeetMuteAndCloseThroughTheServicesRules) {
  platform::sim::VirtualClock clock(MeetingRig::kNowMs);
  InProcessVoiceService service("k-0123456789abcdef0123456789abcdef", [&clock] { return clock.nowMs() / 1000; });
  SimUser creator("p1", service, clock, Group("g1").persons({"p1", "p2"}));
  SimUser member("p2", service, clock, Group("g1").runningBy("p1").channel("c9").persons({"p1", "p2"}));

  // Logged out, the creator logs in first; the service's answer makes the
  // meeting ask the server to start, whose reply joins the channel.
  creator.meeting->JoinMeeting("g1");
  EXPECT_EQ(creator.Did(), Lines{});
  service.Pump();
  EXPECT_EQ(creator.Did(), Lines{"server.kv g1,1,0"});
  StartReply(*creator.meeting, "p1");
  service.Pump();
  // The own mute state is reported twice: by the adapter's MuteSelf and by
  // the member list that called it.
  EXPECT_EQ(creator.Did(),
            (Lines{"js 4 [1] g1", "js 9 [p1] g1", "js 13 [1,g1,p1,0,p1] g1", "js 13 [1,g1,p1,0,p1] g1"}));

  // The member finds the running meeting's channel and joins it directly;
  // the creator sees it come and tells it every member's state.
  member.meeting->JoinMeeting("g1");
  service.Pump();
  EXPECT_EQ(member.Did(), (Lines{"js 4 [1] g1", "js 9 [p1,p2] g1", "js 13 [1,g1,p2,0,p2] g1", "js 13 [1,g1,p2,0,p2] g1",
                                 "js 15 [2,g1,p1,1,p1,3] g1"}));
  // The creator hears of the member's mute state from the join and from the
  // member's own "unmuteself" on the channel.
  EXPECT_EQ(creator.Did(), (Lines{"js 7 [p2] g1", "js 13 [1,g1,p2,0,p2] g1", "js 13 [1,g1,p2,0,p2] g1"}));
  EXPECT_NE(member.meeting->GetUidOfPerson("p1"), 0u);

  // The creator's mute-all reaches the member and mutes its send stream.
  creator.meeting->SetMute(MuteCmd_All, "g1", "", true);
  service.Pump();
  EXPECT_EQ(member.Did(), (Lines{"js 13 [0,g1,p1,1,p1] g1"}));
  EXPECT_TRUE(member.adapter->LocalMicrophoneMuted());
  EXPECT_FALSE(creator.adapter->LocalMicrophoneMuted());
  EXPECT_EQ(creator.Did(), (Lines{"js 13 [0,g1,p1,1,p1] g1", "server.kv g1,1,1"}));

  // Only the creator mutes others: the service refuses the member's try,
  // and the member's page gets the creator's mark back instead of keeping
  // a mute that never happened.
  member.meeting->SetMute(MuteCmd_Other, "g1", "p1", true);
  service.Pump();
  EXPECT_EQ(member.Did(), (Lines{"js 13 [2,g1,p2,0,p1] g1"}));
  EXPECT_EQ(creator.Did(), Lines{});

  // The creator's leaving closes the meeting for the member.
  creator.meeting->LeaveMeeting("g1");
  service.Pump();
  EXPECT_EQ(member.Did(), (Lines{"js 10 [p1] g1", "js 8 [p1] g1"}));
  EXPECT_EQ(member.meeting->GetAgoraState(), State_Agora_Leave);
}

// The parameter reply with the user's voice token, as the meeting server
// sends it.
void ParameterReply(AudioMeeting& meeting, const std::string& voice_token) {
  auto reply = std::make_unique<MeetingServerReply>();
  reply->kind = kRequestKindAudioSupport;
  reply->text = "e1";
  reply->body = R"({"success":true,"data":{"params":{"groupTalk":"1","vendorid":"v1","voiceToken":")" + voice_token +
                R"(","fileUploadMaxSize":"300","canCancelMsgMin":"2","openWaterMark":"111"}}})";
  meeting.DoNext(kRequestKindAudioSupport, std::move(reply));
}

// Token lifetimes run on the virtual clock: a log-in with the same token an
// hour later is refused as expired; the parameters are fetched again and the
// log-in is tried once more with the new token. Only a second refusal
// reaches the page.
TEST(InProcessMeeting, ExpiredTokenIsFetchedAgainAndTriedOnce) {
  platform::sim::VirtualClock clock(MeetingRig::kNowMs);
  InProcessVoiceService service("k-0123456789abcdef0123456789abcdef", [&clock] { return clock.nowMs() / 1000; });
  SimUser user("p1", service, clock, Group("g1").persons({"p1", "p2"}));
  const std::string first_token = service.TokenFor("p1", clock.nowMs() / 1000 + kTokenLifetimeS);
  user.meeting->SetVoiceToken(first_token);
  user.meeting->Login("p1");
  service.Pump();
  EXPECT_EQ(user.meeting->GetAgoraState(), State_Agora_Login);
  user.meeting->Logout();
  service.Pump();
  user.Did();

  clock.advanceBy(kTokenLifetimeS * 1000);
  user.meeting->Login("p1");
  service.Pump();
  EXPECT_EQ(user.Did(), (Lines{"server.support e1"}));
  EXPECT_TRUE(user.meeting->IsLoginHeld());
  ParameterReply(*user.meeting, service.TokenFor("p1", clock.nowMs() / 1000 + kTokenLifetimeS));
  service.Pump();
  EXPECT_EQ(user.Did(), (Lines{"js 24 [e1,1,300,2,111] "}));
  EXPECT_EQ(user.meeting->GetAgoraState(), State_Agora_Login);
  user.meeting->Logout();
  service.Pump();

  // The server hands out the stale token again: the retry is used up.
  clock.advanceBy(kTokenLifetimeS * 1000);
  user.meeting->Login("p1");
  service.Pump();
  EXPECT_EQ(user.Did(), (Lines{"server.support e1"}));
  ParameterReply(*user.meeting, first_token);
  service.Pump();
  EXPECT_EQ(user.Did(), (Lines{"js 24 [e1,1,300,2,111] ", "js 11 [204,TOKEN超时] "}));
  EXPECT_EQ(user.meeting->GetAgoraState(), State_Agora_Logout);
}

}  // namespace
}  // namespace meeting::test
