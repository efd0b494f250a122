#pragma once
// Sound tests play real files through real GStreamer pipelines into a
// measuring sink named by the sound settings: "wavenc ! filesink" writes
// what was played to a WAV file the test reads back (as fast as the
// pipeline runs), "fakesink sync=true" plays at the pace of a sound device.
// Ends of streams come from GStreamer's threads in real time; the clean-up
// timer runs on the sim desktop's virtual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/os/Paths.h"
#include "sound/WavMeasure.h"
#include "platform/sim/SimDesktop.h"
#include "sound/SoundSettings.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

namespace vt::test {

class SoundFixture : public ::testing::Test {
 protected:
  void SetUp() override { RecordToFile(); }
  void TearDown() override { std::filesystem::remove(SoundSettings::FilePath()); }

  void SetSink(const std::string& sink) { writeFile(SoundSettings::FilePath(), "{\"audioSink\": \"" + sink + "\"}"); }
  void RecordToFile() { SetSink("wavenc ! filesink location=" + recorded_.string()); }
  // Plays at the pace of a device: long enough to stop part way.
  void PlayInRealTime() { SetSink("fakesink sync=true"); }

  // Dispatches the desktop's messages until `done` or 15 s of real time.
  bool RunUntil(const std::function<bool()>& done) {
    return WaitUntil([&] {
      sim_.runUntilIdle();
      return done();
    });
  }

  platform::sim::SimDesktop sim_;
  // Set here, not in SetUp: the players of derived fixtures are members
  // built with the folder.
  std::filesystem::path folder_ = makeTempDir("sounds");
  std::filesystem::path recorded_ = folder_ / "played.wav";
};

}  // namespace vt::test
