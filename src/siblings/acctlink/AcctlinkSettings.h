#pragma once
// The library's settings, read from "$XDG_CONFIG_HOME/Veltrion/acctlink.json"
// (~/.config when unset) on every login, so a changed file takes effect
// without a restart. Nothing here is secret: a public client with PKCE has
// no client secret.
//
// Keys: "authorize_url" and "token_url" (https only), "client_id" (default:
// the application id of the start address), "scope", "opener" (the argument
// array that opens an address in the user's browser; the address is
// appended; default ["xdg-open"]), "timeout_ms" (how long the user has to
// sign in), "extra_ca_file" (a PEM bundle trusted beside the system's),
// "canned_answer" ({"appId": ..., "token": ...}, or {"signed_in": false}:
// answered at once without a browser, for demos and tests).
// The file is written by the person or an administrator, but it is still
// read with the guarded outside-JSON reader: a broken file must end a login,
// never the program that loaded this library.
// Thread rules: plain values, any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct CannedAnswer {
  bool signed_in = true;
  std::string app_id;
  std::string token;
};

struct AcctlinkSettings {
  std::string authorize_url;
  std::string token_url;
  std::string client_id;
  std::string scope;
  std::vector<std::string> opener{"xdg-open"};
  int timeout_ms = kDefaultTimeoutMs;
  std::string extra_ca_file;
  std::optional<CannedAnswer> canned_answer;
  bool file_found = false;

  static constexpr int kDefaultTimeoutMs = 300000;

  // Empty when a login can start; otherwise why not, in plain words
  // ("external login is not configured: no acctlink.json").
  std::string NotConfiguredReason() const;

  static std::filesystem::path DefaultFile();
  // Defaults for a missing file or missing keys; nullopt when the file
  // exists but is not a valid JSON object (`error` says why).
  static std::optional<AcctlinkSettings> Read(const std::filesystem::path& file, std::string* error);
};
