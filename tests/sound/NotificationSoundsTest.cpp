// The short sounds: the file each type plays, one at a time, released when
// it ends, and silence (with a log line) when the file is missing.
#include <gtest/gtest.h>

#include "core/Log.h"
#include "sound/NotificationSounds.h"
#include "sound/SoundFixture.h"

namespace {

using vt::test::MeasureWav;
using vt::test::WriteToneWav;

class NotificationSoundsTest : public vt::test::SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    WriteToneWav(folder_ / "Global.wav", 880, 150);
    WriteToneWav(folder_ / "system.wav", 660, 200);
    WriteToneWav(folder_ / "msg.wav", 520, 250);
  }

  NotificationSounds sounds_{folder_};
};

TEST_F(NotificationSoundsTest, EachTypePlaysItsFileAndIsReleasedAtItsEnd) {
  struct Case {
    int type;
    double tone_hz;
    double seconds;
  };
  // The command reads a missing or non-integer "type" as 0.
  const Case cases[] = {{1, 880, 0.15}, {2, 660, 0.2}, {7, 520, 0.25}, {0, 520, 0.25}, {-1, 520, 0.25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::filesystem::remove(recorded_);
    ASSERT_TRUE(sounds_.Play(c.type));
    ASSERT_TRUE(RunUntil([&] { return !sounds_.IsPlaying(); }));
    const vt::test::MeasuredSound played = MeasureWav(recorded_);
    EXPECT_NEAR(played.seconds, c.seconds, 0.03);
    EXPECT_NEAR(played.tone_hz, c.tone_hz, 10);
  }
}

TEST_F(NotificationSoundsTest, NewSoundStopsThePlayingOneAndAMissingFileLeavesSilence) {
  PlayInRealTime();
  ASSERT_TRUE(sounds_.Play(1));
  ASSERT_TRUE(sounds_.Play(2));
  EXPECT_TRUE(sounds_.IsPlaying());
  std::filesystem::remove(folder_ / "msg.wav");
  EXPECT_FALSE(sounds_.Play(3));
  EXPECT_FALSE(sounds_.IsPlaying());
  EXPECT_NE(vt::test::readFile(GeneralLogPath()).find("sound: file missing: " + (folder_ / "msg.wav").string()),
            std::string::npos);
}

}  // namespace
