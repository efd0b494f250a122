// The state words are read by the voice service's threads and the request
// thread while the user-interface thread moves them. Readers must only ever
// see values of the tables, and texts that some writer really stored (run
// under ThreadSanitizer to see the accesses themselves).
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "meeting/MeetingFakes.h"

namespace meeting::test {
namespace {

TEST(AudioMeetingThreads, StateWordsReadConsistentlyWhileTheUserJoinsAndLeaves) {
  MeetingRig rig;
  rig.addGroup(Group("g1").runningBy("p2").channel("c1"));
  rig.addGroup(Group("g2").runningBy("me").channel("c2"));
  rig.meeting->SetAgoraState(State_Agora_Login);

  constexpr int kRounds = 200;
  std::atomic<bool> done{false};
  std::atomic<int> bad_reads{0};
  std::atomic<long> reads{0};
  const std::set<std::string> groups{"", "g1", "g2"};

  auto reader = [&] {
    while (!done.load()) {
      const int agora = rig.meeting->GetAgoraState();
      const int join = rig.meeting->GetJoinState();
      const int mute_all = rig.meeting->GetMuteAll();
      const std::string current = rig.meeting->GetCurrentMeeting();
      const std::string pending = rig.meeting->GetPendingTarget();
      (void)rig.meeting->GetSelfMeetingState("g1");
      (void)rig.meeting->GetStopByLastOne();
      (void)rig.meeting->GetChIdByGrpID("g2");
      (void)rig.meeting->GetUidMap();
      if (agora < State_Agora_Login || agora > State_Agora_Logout || join < JoinState_None || join > QueryAfterLogin ||
          mute_all < 0 || mute_all > 1 || !groups.count(current) || !groups.count(pending)) {
        bad_reads.fetch_add(1);
      }
      reads.fetch_add(1);
    }
  };
  // The voice thread's side: it marks members and the own presence while the
  // user-interface thread works on the same records.
  auto event_thread = [&] {
    std::uint32_t uid = 1;
    while (!done.load()) {
      rig.meeting->SetChannelMember(uid, "p2");
      rig.meeting->SetMemberState("p2", MemberState_Silent);
      rig.meeting->SetSelfMeetingState("g1", uid % 2 == 0);
      rig.meeting->RemoveChannelMember(uid);
      ++uid;
    }
  };

  std::thread readers[] = {std::thread(reader), std::thread(reader), std::thread(event_thread)};
  for (int round = 0; round < kRounds; ++round) {
    rig.meeting->JoinMeeting("g1");             // 3/5 -> 4 in g1
    rig.meeting->JoinMeeting("g2");             // leave g1 first, g2 pending
    rig.meeting->SetJoinState(JoinState_None);  // as the leave result would
    rig.meeting->JoinMeeting("g2");
    rig.meeting->SetMute(MuteCmd_All, "g2", "me", true);
    rig.meeting->LeaveMeeting("g2");
    rig.meeting->Logout();
    rig.meeting->Login("me");
    rig.meeting->InsertGrpInfoToMap(GroupText(Group("g2").runningBy("me").channel("c2").startMs(round)));
  }
  // Every reader has had its chance to overlap the writer.
  while (reads.load() < 3) std::this_thread::yield();
  done.store(true);
  for (std::thread& t : readers) t.join();

  EXPECT_EQ(bad_reads.load(), 0);
  EXPECT_EQ(rig.meeting->GetAgoraState(), State_Agora_Login);
  EXPECT_EQ(rig.meeting->GetCurrentMeeting(), "");
}

}  // namespace
}  // namespace meeting::test
