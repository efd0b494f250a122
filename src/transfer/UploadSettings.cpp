/*
 * Reads the upload settings file and checks the addresses built from it. Read loads the JSON
 * object, keeps its "server" only when HostOfServer accepts it, and falls back to that server's
 * host[:port] for the signed hosts when the file names none. UploadAddress then joins a server
 * with a network id that cannot leave its path segment. A missing, unreadable or unparsable file
 * leaves every member at its default.
 */
#include "transfer/UploadSettings.h"

#include <json/value.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/OutsideJson.h"
#include "platform/os/Paths.h"

namespace {

// A member that is absent or is not a string reads as empty, so a number or an object in the file
// counts as unset.
std::string TextMember(const Json::Value& root, const char* key) {
  const Json::Value& value = root[key];
  return value.isString() ? value.asString() : std::string();
}

// Only letters, digits and the characters of a port or a bracketed IPv6 address pass. A slash,
// '@', '?' or space refuses the whole text, so a path, user part or query after the host is never
// accepted.
bool IsHostText(const std::string& host) {
  if (host.empty()) return false;
  for (unsigned char c : host) {
    if (!std::isalnum(c) && c != '-' && c != '.' && c != ':' && c != '[' && c != ']') return false;
  }
  return true;
}

}  // namespace

std::filesystem::path UploadSettings::FilePath() { return platform::ConfigHome() / "Veltrion" / kFileName; }

std::optional<std::string> UploadSettings::HostOfServer(const std::string& server) {
  static const std::string kHttps = "https://";
  static const std::string kHttp = "http://";
  bool secure = false;
  std::string rest;
  // rfind at position 0 can only match at the start, so this is a prefix test.
  if (server.rfind(kHttps, 0) == 0) {
    secure = true;
    rest = server.substr(kHttps.size());
  } else if (server.rfind(kHttp, 0) == 0) {
    rest = server.substr(kHttp.size());
  } else {
    return std::nullopt;
  }
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (!IsHostText(rest)) return std::nullopt;
  if (!secure) {
    // The host without its port.
    std::string host = rest;
    // A bracketed address holds colons of its own, so cutting at the first colon would leave "[".
    // "[::1]:9000" is therefore handled before that cut.
    if (host.rfind("[::1]", 0) == 0) {
      host = "[::1]";
    } else if (const std::size_t colon = host.find(':'); colon != std::string::npos) {
      host = host.substr(0, colon);
    }
    if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") return std::nullopt;
  }
  // The returned text keeps its port, e.g. "localhost:8080".
  return rest;
}

std::optional<std::string> UploadSettings::UploadAddress(const std::string& server, const std::string& network_id) {
  // These are refused before the character test because each one passes it. "a..b" is refused even
  // though every character in it is allowed.
  if (network_id.empty() || network_id == "." || network_id.find("..") != std::string::npos) return std::nullopt;
  for (unsigned char c : network_id) {
    if (!std::isalnum(c) && c != '-' && c != '_' && c != '.') return std::nullopt;
  }
  std::string base = server;
  if (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/snsapi/" + network_id + "/multipart/upload/kvfile.json";
}

UploadSettings UploadSettings::Read() {
  UploadSettings settings;
  std::ifstream in(FilePath(), std::ios::binary);
  Json::Value root;
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    auto parsed = OutsideJson::ParseObject(content);
    // A file that is not a JSON object is read like an empty object, so every member falls back.
    root = parsed ? std::move(*parsed) : Json::Value(Json::objectValue);
  }
  const std::string server = TextMember(root, "server");
  // A refused server leaves the default in place, not an empty string.
  if (HostOfServer(server)) settings.server = server;
  settings.signed_hosts = TextMember(root, "signedHosts");
  // Without "signedHosts", only the server finally chosen is signed for, e.g. "h:8443". This uses
  // the server after the fallback above.
  if (settings.signed_hosts.empty()) settings.signed_hosts = HostOfServer(settings.server).value_or("");
  settings.ca_file = TextMember(root, "caFile");
  return settings;
}
