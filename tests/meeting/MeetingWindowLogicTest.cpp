// What the meeting windows show that is decided without a window: the
// clock since the join and the texts of the message boxes.
#include <gtest/gtest.h>

#include "meeting/MeetingBoxTexts.h"
#include "meeting/MeetingElapsedClock.h"
#include "meeting/MeetingMemberMarks.h"
#include "platform/sim/VirtualClock.h"

namespace meeting {
namespace {

// The clock reads the time since the join, not a count of timer ticks: a
// tick that comes late or not at all does not make it lag.
TEST(MeetingElapsedClock, ShowsTheTimeSinceTheJoin) {
  platform::sim::VirtualClock clock(5000);
  MeetingElapsedClock meeting_clock(clock);
  EXPECT_EQ(meeting_clock.Text(), "00:00:00");
  meeting_clock.Start();
  const struct {
    std::int64_t at_ms;
    const char* text;
  } rows[] = {
      {999, "00:00:00"},     {59999, "00:00:59"},   {60000, "00:01:00"},      {3599999, "00:59:59"},
      {3600000, "01:00:00"}, {3661000, "01:01:01"}, {360000000, "100:00:00"},
  };
  std::int64_t now_ms = 0;
  for (const auto& row : rows) {
    clock.advanceBy(row.at_ms - now_ms);  // one jump: no tick in between
    now_ms = row.at_ms;
    EXPECT_EQ(meeting_clock.Text(), row.text) << row.at_ms;
  }
}

TEST(MeetingBoxTexts, ErrorsShowTheirOwnTextAndTheMissingLibraryIsNamed) {
  EXPECT_EQ(MeetingBoxTexts::Error(true, "当前网络不可用，你已离开会议"),
            (MeetingBoxText{"Audio meeting", "confirm", "当前网络不可用，你已离开会议"}));
  EXPECT_EQ(MeetingBoxTexts::Error(false, "TOKEN超时"), (MeetingBoxText{"语音会议", "", "TOKEN超时"}));
  EXPECT_NE(MeetingBoxTexts::VoiceMissing(true).text.find("libvoicesig.so"), std::string::npos);
  EXPECT_NE(MeetingBoxTexts::VoiceMissing(false).text.find("libvoicesig.so"), std::string::npos);
}

// The manager's calls in the order they are posted: the member first, its
// mark after it. Mute is offered only from the mark on.
TEST(MeetingMemberMarks, MuteOfAMemberIsOfferedOnceItsMarkHasArrived) {
  MeetingMemberMarks marks;
  EXPECT_FALSE(marks.CanOfferMuteOf("p2"));
  marks.MemberJoined("p2");
  EXPECT_TRUE(marks.IsMember("p2"));
  EXPECT_FALSE(marks.CanOfferMuteOf("p2"));
  marks.SetMark("p2", 2);
  EXPECT_TRUE(marks.CanOfferMuteOf("p2"));
  EXPECT_EQ(marks.MarkOf("p2"), 2);

  // A member who leaves and comes back waits for a new mark.
  marks.MemberLeft("p2");
  marks.MemberJoined("p2");
  EXPECT_FALSE(marks.CanOfferMuteOf("p2"));

  // A mark that overtakes its member is kept for it.
  marks.SetMark("p3", 1);
  EXPECT_FALSE(marks.IsMember("p3"));
  marks.MemberJoined("p3");
  EXPECT_EQ(marks.MarkOf("p3"), 1);
}

}  // namespace
}  // namespace meeting
