// One stream: its end is reported exactly once, a stop is not an end, and
// the tones the build made for the program folder decode to what they are.
#include <gtest/gtest.h>

#include <atomic>

#include "sound/SoundFixture.h"
#include "sound/SoundStream.h"

namespace {

using vt::test::MeasureWav;

class SoundStreamTest : public vt::test::SoundFixture {};

TEST_F(SoundStreamTest, EndIsReportedOnceAndAStopIsNoEnd) {
  vt::test::WriteToneWav(folder_ / "tone.wav", 500, 200);
  std::atomic<int> ends{0};
  {
    SoundStream stream(SoundSettings::Read().audio_sink, [&ends] { ++ends; });
    ASSERT_TRUE(stream.Open(folder_ / "tone.wav"));
    ASSERT_TRUE(stream.Start());
    ASSERT_TRUE(vt::test::WaitUntil([&] { return ends > 0; }));
  }
  EXPECT_EQ(ends, 1);

  PlayInRealTime();
  SoundStream stopped(SoundSettings::Read().audio_sink, [&ends] { ++ends; });
  ASSERT_TRUE(stopped.Open(folder_ / "tone.wav"));
  ASSERT_TRUE(stopped.Start());
  stopped.Stop();
  EXPECT_EQ(ends, 1);
}

TEST_F(SoundStreamTest, TheProgramFolderTonesDecodeToTheirOwnPitch) {
  struct Case {
    const char* name;
    double tone_hz;
    double seconds;
  };
  // 1024-sample buffers at 44.1 kHz; an MP3 decoder may add a frame of
  // padding.
  const Case cases[] = {{"Global.wav", 880, 13 * 1024 / 44100.0},
                        {"system.wav", 660, 13 * 1024 / 44100.0},
                        {"msg.wav", 520, 11 * 1024 / 44100.0},
                        {"yjm.mp3", 440, 172 * 1024 / 44100.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(recorded_);
    std::atomic<bool> ended{false};
    {
      SoundStream stream(SoundSettings::Read().audio_sink, [&ended] { ended = true; });
      ASSERT_TRUE(stream.Open(std::filesystem::path(VT_BUILT_SOUND_FOLDER) / c.name));
      ASSERT_TRUE(stream.Start());
      ASSERT_TRUE(vt::test::WaitUntil([&] { return ended.load(); }));
    }
    const vt::test::MeasuredSound played = MeasureWav(recorded_);
    EXPECT_NEAR(played.seconds, c.seconds, 0.06);
    EXPECT_NEAR(played.tone_hz, c.tone_hz, 10);
  }
}

}  // namespace
