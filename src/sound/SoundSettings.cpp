#include "sound/SoundSettings.h"

#include <json/reader.h>
#include <json/value.h>

#include <fstream>

#include "platform/os/Paths.h"

std::filesystem::path SoundSettings::FilePath() { return platform::ConfigHome() / "Veltrion" / kFileName; }

SoundSettings SoundSettings::Read() {
  SoundSettings settings;
  std::ifstream in(FilePath(), std::ios::binary);
  if (!in) return settings;
  Json::CharReaderBuilder builder;
  Json::Value root;
  std::string errors;
  if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) return settings;
  const Json::Value& sink = root["audioSink"];
  if (sink.isString() && !sink.asString().empty()) settings.audio_sink = sink.asString();
  return settings;
}
