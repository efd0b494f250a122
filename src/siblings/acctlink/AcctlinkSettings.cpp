/*
 * Loads the login settings from a JSON file and says whether a login can start from them. Read
 * starts from the defaults, so a missing file gives a default object with file_found false, while
 * a file that exists but is not a JSON object gives nullopt. Each key that is missing or has the
 * wrong type keeps its default. NotConfiguredReason is then checked on the result, and a canned
 * answer makes the endpoints unnecessary.
 */
#include "siblings/acctlink/AcctlinkSettings.h"

#include <json/value.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/OutsideJson.h"

namespace {

// Empty for a missing key or for any non-string value, so a number in "scope" reads as unset.
std::string Text(const Json::Value& root, const char* key) {
  const Json::Value& value = root[key];
  return value.isString() ? value.asString() : std::string();
}

}  // namespace

std::string AcctlinkSettings::NotConfiguredReason() const {
  if (!file_found) return "external login is not configured: no acctlink.json";
  // A canned answer needs no endpoints, so the URL checks below are skipped for it.
  if (canned_answer) return {};
  if (authorize_url.empty()) return "external login is not configured: acctlink.json names no authorize_url";
  if (token_url.empty()) return "external login is not configured: acctlink.json names no token_url";
  return {};
}

std::filesystem::path AcctlinkSettings::DefaultFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  // Only an absolute XDG_CONFIG_HOME is used. A relative or empty one falls back to $HOME/.config,
  // and to "/.config" when HOME is unset too.
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home != nullptr ? home : "/") / ".config";
  }
  return base / "Veltrion" / "acctlink.json";
}

std::optional<AcctlinkSettings> AcctlinkSettings::Read(const std::filesystem::path& file, std::string* error) {
  AcctlinkSettings settings;
  std::ifstream in(file, std::ios::binary);
  if (!in) return settings;
  std::stringstream text;
  text << in.rdbuf();
  settings.file_found = true;
  std::string parse_error;
  std::optional<Json::Value> parsed = OutsideJson::ParseObject(text.str(), &parse_error);
  if (!parsed) {
    if (error) *error = file.filename().string() + " is not usable: " + parse_error;
    return std::nullopt;
  }
  const Json::Value& root = *parsed;
  settings.authorize_url = Text(root, "authorize_url");
  settings.token_url = Text(root, "token_url");
  settings.client_id = Text(root, "client_id");
  settings.scope = Text(root, "scope");
  settings.extra_ca_file = Text(root, "extra_ca_file");
  // Zero, negative or non-integer values keep kDefaultTimeoutMs.
  if (root["timeout_ms"].isInt() && root["timeout_ms"].asInt() > 0) settings.timeout_ms = root["timeout_ms"].asInt();
  const Json::Value& opener = root["opener"];
  if (opener.isArray() && !opener.empty()) {
    std::vector<std::string> argv;
    for (const Json::Value& item : opener) {
      // One non-string item stops the copy, the size check below then fails, and the default
      // opener stays: ["xdg-open", 5] is ignored as a whole.
      if (!item.isString()) break;
      argv.push_back(item.asString());
    }
    if (argv.size() == opener.size()) settings.opener = std::move(argv);
  }
  const Json::Value& canned = root["canned_answer"];
  if (canned.isObject()) {
    CannedAnswer answer;
    // Anything but a plain true in "signed_in" is a refusal: a typo must not sign anyone in.
    answer.signed_in = !canned.isMember("signed_in") || (canned["signed_in"].isBool() && canned["signed_in"].asBool());
    answer.app_id = Text(canned, "appId");
    answer.token = Text(canned, "token");
    settings.canned_answer = answer;
  }
  return settings;
}
