#pragma once
// The server's version description (JSON; a key is read only when present
// and a string). Package addresses are absolute "https://" addresses, or
// paths under the CDN (or, without one, the base) address; any other scheme
// ("http://" included) yields no address, so a package is never fetched
// over a channel that anyone on the way could change.
// Thread rules: a plain value.
#include <optional>
#include <string>

struct UpdateConfig;

struct VersionInfo {
  std::string version_code;        // "versionCode"
  std::string html_version;        // "HtmlVer"
  std::string md5_html;            // "Md5Html" (informational)
  std::string md5_exe;             // "Md5Exe" (informational)
  std::string version;             // "version"
  std::string update_packet_path;  // "UpdatePacketPath"
  std::string html_packet_path;    // "HtmlPacketPath"
  std::string desc;                // "desc"

  // Nullopt when `text` is not a JSON object.
  static std::optional<VersionInfo> Parse(const std::string& text);
  // The full address of a package path; empty when the path is empty or
  // names a scheme other than https.
  static std::string PackageUrl(const std::string& path, const UpdateConfig& config);
  // The text after the last "/" up to the first "?" of an address; empty
  // when that is empty, "." or "..", so it can be joined to a folder.
  static std::string FileNameOf(const std::string& url);
};
