/*
 * Builds the settings file path under the user's configuration home and reads its audioSink
 * string. A missing or unreadable file, text that does not parse, or an audioSink value that is
 * absent, not a string or empty leaves the default sink in place.
 */
#include "sound/SoundSettings.h"

#include <json/value.h>

#include <fstream>
#include <sstream>

#include "core/OutsideJson.h"

#include "platform/os/Paths.h"

std::filesystem::path SoundSettings::FilePath() { return platform::ConfigHome() / "Veltrion" / kFileName; }

SoundSettings SoundSettings::Read() {
  SoundSettings settings;
  std::ifstream in(FilePath(), std::ios::binary);
  if (!in) return settings;
  std::ostringstream text;
  text << in.rdbuf();
  const auto parsed = OutsideJson::ParseObject(text.str());
  if (!parsed) return settings;
  const Json::Value& root = *parsed;
  const Json::Value& sink = root["audioSink"];
  // Both the string check and the empty check must pass, so {"audioSink": ""} or {"audioSink": 5}
  // keep the default.
  if (sink.isString() && !sink.asString().empty()) settings.audio_sink = sink.asString();
  return settings;
}
