/*
 * Builds an UpdateConfig from JSON text. Each known key is read only when it holds a string, so a
 * missing or mistyped key keeps the member's default. Text that OutsideJson::ParseObject rejects
 * gives nullopt.
 */
#include "update/UpdateConfig.h"

#include <json/value.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/OutsideJson.h"

namespace {

bool ReadString(const Json::Value& root, const char* key, std::string& out) {
  const Json::Value& value = root[key];
  if (!value.isString()) return false;
  out = value.asString();
  return true;
}

// A delay is taken only when the whole text is a decimal number above 0
// that fits; anything else keeps the default.
void ReadDelay(const Json::Value& root, const char* key, int& out) {
  std::string text;
  if (!ReadString(root, key, text) || text.empty()) return;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // strtoll skips leading blanks and sets errno on overflow. " 30" gives 30, while "30s" (end
  // stops at 's'), "0", "-5" and "3000000000" are refused.
  if (errno != 0 || end == nullptr || *end != '\0' || value <= 0 || value > INT_MAX) return;
  out = static_cast<int>(value);
}

}  // namespace

std::optional<UpdateConfig> UpdateConfig::Parse(const std::string& text) {
  const std::optional<Json::Value> parsed = OutsideJson::ParseObject(text);
  if (!parsed) return std::nullopt;
  const Json::Value& root = *parsed;
  UpdateConfig config;
  std::string base;
  // An empty BaseURL keeps the loopback default and leaves base_url_configured false.
  if (ReadString(root, "BaseURL", base) && !base.empty()) {
    config.base_url = base;
    config.base_url_configured = true;
  }
  ReadString(root, "VerInfoFn", config.version_info_path);
  std::string log;
  // Only the exact string "1" turns logging on; "true" or "yes" do not.
  config.log = ReadString(root, "log", log) && log == "1";
  ReadDelay(root, "delay_base", config.delay_base_seconds);
  ReadDelay(root, "delay_beta", config.delay_spread_seconds);
  ReadString(root, "CDNURL", config.cdn_url);
  ReadString(root, "UpdatePublicKey", config.public_key_pem);
  ReadString(root, "CAFile", config.ca_file);
  return config;
}
