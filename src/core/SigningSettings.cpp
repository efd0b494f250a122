/*
 * Loads the signing settings from a JSON object file in the user's configuration folder. Each
 * value starts at its default and is replaced only by a valid entry from the file.
 */
#include "core/SigningSettings.h"

#include <json/value.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/OutsideJson.h"
#include "platform/os/Paths.h"

namespace {

bool IsSigningKey(const std::string& key) {
  // Example: "abcdefgh" passes. "abcDEFgh" and a nine-letter key fail, and the default is kept.
  return key.size() == 8 && std::all_of(key.begin(), key.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

void ReadText(const Json::Value& settings, const char* key, std::string& target) {
  const Json::Value& value = settings[key];
  // A missing key, a non-string value or an empty string leaves `target` unchanged.
  if (value.isString() && !value.asString().empty()) target = value.asString();
}

}  // namespace

std::filesystem::path SigningSettings::FilePath() { return platform::ConfigHome() / "Veltrion" / kFileName; }

SigningSettings SigningSettings::Read() {
  SigningSettings settings;
  std::ifstream in(FilePath(), std::ios::binary);
  // A missing or unreadable file, or text that is not a JSON object, gives all three defaults.
  if (!in) return settings;
  std::ostringstream text;
  text << in.rdbuf();
  const auto parsed = OutsideJson::ParseObject(text.str());
  if (!parsed) return settings;
  const Json::Value& root = *parsed;
  // The signing key is read into a copy first, so a key of the wrong form never replaces the
  // default.
  std::string signing_key = settings.signing_key;
  ReadText(root, kSigningKeyKey, signing_key);
  if (IsSigningKey(signing_key)) settings.signing_key = signing_key;
  ReadText(root, kConsumerKeyKey, settings.consumer_key);
  ReadText(root, kConsumerSecretKey, settings.consumer_secret);
  return settings;
}
