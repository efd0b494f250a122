// The ring-tone players: opened by name from the sound folder, stopped by
// name, released at the clean-up tick a second after they end by
// themselves, and never stopped by the end of an older player of their name.
#include <gtest/gtest.h>

#include "core/Log.h"
#include "sound/SoundFixture.h"
#include "sound/ZR_ZPlay.h"

namespace {

using vt::test::MeasureWav;
using vt::test::WriteToneWav;

class ZR_ZPlayTest : public vt::test::SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    WriteToneWav(folder_ / "yjm.mp3", 440, 400);  // playbin finds the format by content
    WriteToneWav(folder_ / "other.wav", 700, 100);
  }

  // Plays into the recording sink and waits for the end to be noted.
  void PlayToItsEnd(const std::string& name) {
    RecordToFile();
    ASSERT_TRUE(players_.play(name));
    ASSERT_TRUE(RunUntil([&] { return players_.timerArmed(); })) << name << " never ended";
  }

  ZR_ZPlay players_{folder_};
};

TEST_F(ZR_ZPlayTest, RingToneThatEndsIsReleasedAtTheTickASecondLater) {
  PlayToItsEnd("yjm.mp3");
  const vt::test::MeasuredSound played = MeasureWav(recorded_);
  EXPECT_NEAR(played.seconds, 0.4, 0.05);
  EXPECT_NEAR(played.tone_hz, 440, 10);

  EXPECT_TRUE(players_.isOpen("yjm.mp3"));
  sim_.advance(ZR_ZPlay::kCleanUpDelayMs - 1);
  EXPECT_TRUE(players_.isOpen("yjm.mp3"));
  sim_.advance(1);
  EXPECT_FALSE(players_.isOpen("yjm.mp3"));
  EXPECT_FALSE(players_.timerArmed());
  EXPECT_FALSE(players_.stop("yjm.mp3"));
}

TEST_F(ZR_ZPlayTest, StopAnswersWhetherAPlayerWasOpen) {
  EXPECT_FALSE(players_.stop("yjm.mp3"));
  PlayInRealTime();
  ASSERT_TRUE(players_.play("yjm.mp3"));
  EXPECT_TRUE(players_.stop("yjm.mp3"));
  EXPECT_FALSE(players_.isOpen("yjm.mp3"));
  EXPECT_FALSE(players_.stop("yjm.mp3"));
  // A stopped player does not come back as ended.
  sim_.runUntilIdle();
  sim_.advance(2 * ZR_ZPlay::kCleanUpDelayMs);
  EXPECT_FALSE(players_.timerArmed());
}

TEST_F(ZR_ZPlayTest, SecondPlayOfAnOpenNameRingsAlongAndIsReleasedWhenItEnds) {
  PlayInRealTime();
  ASSERT_TRUE(players_.play("yjm.mp3"));
  ASSERT_TRUE(players_.play("yjm.mp3"));
  EXPECT_EQ(players_.extraPlayerCount(), 1u);
  // The name keeps the first player: one stop, and the second rings on.
  EXPECT_TRUE(players_.stop("yjm.mp3"));
  EXPECT_FALSE(players_.stop("yjm.mp3"));
  EXPECT_EQ(players_.extraPlayerCount(), 1u);
  EXPECT_TRUE(RunUntil([&] { return players_.extraPlayerCount() == 0; }));
  EXPECT_FALSE(players_.timerArmed());
}

TEST_F(ZR_ZPlayTest, LaterRingToneOfTheSameNameOutlivesOlderEnds) {
  struct Case {
    const char* name;
    bool replace_before_tick;  // the ended player is stopped and replaced before its tick
  };
  const Case cases[] = {{"an unrelated ring tone ends after the tick", false},
                        {"the name is played again before the tick", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayToItsEnd("yjm.mp3");
    if (c.replace_before_tick) {
      ASSERT_TRUE(players_.stop("yjm.mp3"));
      PlayInRealTime();
      ASSERT_TRUE(players_.play("yjm.mp3"));
      sim_.advance(ZR_ZPlay::kCleanUpDelayMs);
    } else {
      sim_.advance(ZR_ZPlay::kCleanUpDelayMs);
      ASSERT_FALSE(players_.isOpen("yjm.mp3"));
      PlayInRealTime();
      ASSERT_TRUE(players_.play("yjm.mp3"));
      PlayToItsEnd("other.wav");
      sim_.advance(ZR_ZPlay::kCleanUpDelayMs);
      EXPECT_FALSE(players_.isOpen("other.wav"));
    }
    EXPECT_TRUE(players_.isOpen("yjm.mp3"));
    EXPECT_TRUE(players_.stop("yjm.mp3"));
  }
}

TEST_F(ZR_ZPlayTest, FilesThatCannotBePlayedAreRefusedWithALogLine) {
  vt::test::writeFile(folder_ / "broken.mp3", "this is not a sound");
  vt::test::writeFile(folder_.parent_path() / "outside.wav", vt::test::readFile(folder_ / "other.wav"));
  const std::pair<const char*, const char*> cases[] = {
      {"absent.mp3", "sound: file missing"},
      {"broken.mp3", "sound: cannot play"},
      {"../outside.wav", "ring tone: refused name"},
      {"", "ring tone: refused name"},
  };
  for (const auto& [name, log_line] : cases) {
    EXPECT_FALSE(players_.play(name)) << name;
    EXPECT_FALSE(players_.isOpen(name)) << name;
    EXPECT_NE(vt::test::readFile(GeneralLogPath()).find(log_line), std::string::npos) << name;
  }
  RecordToFile();
  SetSink("nosuchsinkelement");
  EXPECT_FALSE(players_.play("other.wav"));
  EXPECT_NE(vt::test::readFile(GeneralLogPath()).find("audio sink \"nosuchsinkelement\" unusable"), std::string::npos);
}

}  // namespace
