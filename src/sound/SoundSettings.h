#pragma once
// Where sounds go, kept as a setting so that a machine without a sound
// device (or a test that measures what was played) can name its own sink.
//
// The file is "sound.json" in the program's folder of the user's
// configuration home ($XDG_CONFIG_HOME/Veltrion), one JSON object:
//   {"audioSink": "autoaudiosink"}
// "audioSink" is a GStreamer launch description of a sink or of a chain
// ending in one ("pulsesink", "fakesink sync=true",
// "wavenc ! filesink location=/tmp/out.wav"). A missing file, a file that
// does not parse or an empty value keeps the default.
//
// Thread rules: Read from any thread; it reads the file afresh each time.
#include <filesystem>
#include <string>

struct SoundSettings {
  static constexpr const char* kFileName = "sound.json";
  static constexpr const char* kDefaultAudioSink = "autoaudiosink";

  std::string audio_sink = kDefaultAudioSink;

  static std::filesystem::path FilePath();
  static SoundSettings Read();
};
