#include "core/SigningSettings.h"

#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/os/Paths.h"

namespace {

bool IsSigningKey(const std::string& key) {
  return key.size() == 8 && std::all_of(key.begin(), key.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

void ReadText(const Json::Value& settings, const char* key, std::string& target) {
  const Json::Value& value = settings[key];
  if (value.isString() && !value.asString().empty()) target = value.asString();
}

}  // namespace

std::filesystem::path SigningSettings::FilePath() { return platform::ConfigHome() / "Veltrion" / kFileName; }

SigningSettings SigningSettings::Read() {
  SigningSettings settings;
  std::ifstream in(FilePath(), std::ios::binary);
  if (!in) return settings;
  std::ostringstream text;
  text << in.rdbuf();
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  const std::string content = text.str();
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(content.data(), content.data() + content.size(), &root, &errors) || !root.isObject())
    return settings;
  std::string signing_key = settings.signing_key;
  ReadText(root, kSigningKeyKey, signing_key);
  if (IsSigningKey(signing_key)) settings.signing_key = signing_key;
  ReadText(root, kConsumerKeyKey, settings.consumer_key);
  ReadText(root, kConsumerSecretKey, settings.consumer_secret);
  return settings;
}
