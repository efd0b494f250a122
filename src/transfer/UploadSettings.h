#pragma once
// Where uploads go, kept as a setting: the platform's upload server (an
// "https://host[:port]" base address; plain "http://" only for this
// machine, which is what tests use), the hosts whose requests the upload
// library signs, and an extra CA bundle the library trusts.
//
// The file is "upload.json" in the program's folder of the user's
// configuration home ($XDG_CONFIG_HOME/Veltrion), one JSON object:
//   {"server": "https://...", "signedHosts": "host[:port],...", "caFile": "/path"}
// A missing or unusable server keeps the default; without "signedHosts"
// only the server's own host is signed for.
//
// Thread rules: Read from any thread; it reads the file afresh each time.
#include <filesystem>
#include <optional>
#include <string>

struct UploadSettings {
  static constexpr const char* kFileName = "upload.json";
  static constexpr const char* kDefaultServer = "https://upload.korvane.com";

  std::string server = kDefaultServer;
  std::string signed_hosts;  // the server's host[:port] unless the file names others
  std::string ca_file;

  static std::filesystem::path FilePath();
  static UploadSettings Read();

  // The "host[:port]" of an acceptable server base address, or nullopt:
  // https with a host and nothing after it but an optional port and "/",
  // or http to 127.0.0.1, localhost or [::1].
  static std::optional<std::string> HostOfServer(const std::string& server);
  // server + "/snsapi/" + network id + "/multipart/upload/kvfile.json", or
  // nullopt when the network id could leave its path segment (empty, "..",
  // or anything but letters, digits, '-', '_' and '.').
  static std::optional<std::string> UploadAddress(const std::string& server, const std::string& network_id);
};
