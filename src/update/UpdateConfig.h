#pragma once
// The engine's configuration, "cfgfn.txt" in the program folder (JSON; every
// key a string; a missing or non-string key keeps its default). Besides the
// server addresses and the delays it names the public key that every package
// must be signed with ("UpdatePublicKey", PEM text of an Ed25519 key) and an
// optional extra CA bundle for the update server's certificate ("CAFile").
// Without a key no package is ever installed.
// Thread rules: a plain value.
#include <optional>
#include <string>

struct UpdateConfig {
  static constexpr const char* kFileName = "cfgfn.txt";
  // A placeholder on loopback: nothing answers there unless the
  // configuration names the real server.
  static constexpr const char* kDefaultBaseUrl = "https://127.0.0.1:18443/";
  static constexpr int kDefaultDelayBaseSeconds = 1800;
  static constexpr int kDefaultDelaySpreadSeconds = 16200;

  std::string base_url = kDefaultBaseUrl;                 // "BaseURL"
  bool base_url_configured = false;                       // "BaseURL" given (not empty)
  std::string version_info_path;                          // "VerInfoFn"
  bool log = false;                                       // "log" == "1"
  int delay_base_seconds = kDefaultDelayBaseSeconds;      // "delay_base"
  int delay_spread_seconds = kDefaultDelaySpreadSeconds;  // "delay_beta"
  std::string cdn_url;                                    // "CDNURL"
  std::string public_key_pem;                             // "UpdatePublicKey"
  std::string ca_file;                                    // "CAFile"

  // Nullopt when `text` is not a JSON object.
  static std::optional<UpdateConfig> Parse(const std::string& text);
  // Base address followed by the version-description path.
  std::string VersionInfoUrl() const { return base_url + version_info_path; }
};
