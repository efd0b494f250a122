#pragma once
// The secrets requests are signed with, kept as settings rather than in the
// code: the fixed key the account and photo folder ids are derived with, and
// the application's OAuth consumer key and secret. Each has one default,
// used when the file or its key is missing.
//
// The file is "signing.json" in the program's folder of the user's
// configuration home ($XDG_CONFIG_HOME/Veltrion), one JSON object:
//   {"signingKey": "...", "consumerKey": "...", "consumerSecret": "..."}
// A key that is absent or not a non-empty string keeps its default; a
// signing key must be 8 lower-case letters, the form the derived ids were
// always made with.
//
// These are secrets: nothing here logs them, and callers must not either.
// Thread rules: Read from any thread; it reads the file afresh each time.
#include <filesystem>
#include <string>

struct SigningSettings {
  static constexpr const char* kFileName = "signing.json";
  static constexpr const char* kSigningKeyKey = "signingKey";
  static constexpr const char* kConsumerKeyKey = "consumerKey";
  static constexpr const char* kConsumerSecretKey = "consumerSecret";

  static constexpr const char* kDefaultSigningKey = "kvsignid";
  static constexpr const char* kDefaultConsumerKey = "Qw3TnbXo5pLs8HdcY2vGeRk7UfMa4JzWq9NyBiCt0E";
  static constexpr const char* kDefaultConsumerSecret = "Hx7nRqT2mVb9LkWd";

  std::string signing_key = kDefaultSigningKey;
  std::string consumer_key = kDefaultConsumerKey;
  std::string consumer_secret = kDefaultConsumerSecret;

  static std::filesystem::path FilePath();
  static SigningSettings Read();
};
