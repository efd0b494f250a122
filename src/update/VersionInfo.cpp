/*
 * Reads the server's version description out of a JSON object into VersionInfo, and turns the
 * package paths it holds into addresses and file names. Parse fills only the fields whose keys
 * hold strings. PackageUrl and FileNameOf are pure string functions that a caller chains: first
 * the address from a path, then the name to save it under.
 */
#include "update/VersionInfo.h"

#include <json/value.h>
#include <strings.h>

#include "core/OutsideJson.h"
#include "update/UpdateConfig.h"

namespace {

// A missing key or a non-string value such as a number or null leaves `out` unchanged, which in
// Parse is the empty default.
void ReadString(const Json::Value& root, const char* key, std::string& out) {
  const Json::Value& value = root[key];
  if (value.isString()) out = value.asString();
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const std::size_t length = std::char_traits<char>::length(prefix);
  return text.size() >= length && strncasecmp(text.c_str(), prefix, length) == 0;
}

}  // namespace

std::optional<VersionInfo> VersionInfo::Parse(const std::string& text) {
  const std::optional<Json::Value> parsed = OutsideJson::ParseObject(text);
  if (!parsed) return std::nullopt;
  const Json::Value& root = *parsed;
  VersionInfo info;
  ReadString(root, "versionCode", info.version_code);
  ReadString(root, "HtmlVer", info.html_version);
  ReadString(root, "Md5Html", info.md5_html);
  ReadString(root, "Md5Exe", info.md5_exe);
  ReadString(root, "version", info.version);
  ReadString(root, "UpdatePacketPath", info.update_packet_path);
  ReadString(root, "HtmlPacketPath", info.html_packet_path);
  ReadString(root, "desc", info.desc);
  return info;
}

std::string VersionInfo::PackageUrl(const std::string& path, const UpdateConfig& config) {
  if (path.empty()) return {};
  if (StartsWithNoCase(path, "https://")) return path;
  // This runs after the https test, so https is the only scheme that survives. A relative path
  // such as "pkg/a.zip" is appended to the base with no separator inserted.
  if (path.find("://") != std::string::npos) return {};
  const std::string& base = config.cdn_url.empty() ? config.base_url : config.cdn_url;
  return base + path;
}

std::string VersionInfo::FileNameOf(const std::string& url) {
  std::string name = url.substr(0, url.find('?'));
  const std::size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name == "." || name == "..") return {};
  return name;
}
