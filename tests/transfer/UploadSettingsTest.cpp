// Where uploads may go: https servers, plain http only to this machine,
// and network ids that stay inside their path segment.
#include "transfer/UploadSettings.h"

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"

namespace {

TEST(UploadSettingsTest, AcceptsHttpsServersAndLoopbackHttpOnly) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://up.example.com", "up.example.com"},
      {"https://up.example.com:8443/", "up.example.com:8443"},
      {"http://127.0.0.1:5000", "127.0.0.1:5000"},
      {"http://localhost", "localhost"},
      {"http://[::1]:80", "[::1]:80"},
      {"http://up.example.com", std::nullopt},
      {"http://127.0.0.1.evil.com", std::nullopt},
      {"https://up.example.com/path", std::nullopt},
      {"https://user@up.example.com", std::nullopt},
      {"ftp://up.example.com", std::nullopt},
      {"https://", std::nullopt},
  };
  for (const auto& [server, host] : cases) EXPECT_EQ(UploadSettings::HostOfServer(server), host) << server;
}

TEST(UploadSettingsTest, UploadAddressKeepsTheNetworkIdInItsSegment) {
  // The server's trailing slash is not doubled, and an id of letters, digits, '-', '_' and '.'
  // goes in as is.
  EXPECT_EQ(UploadSettings::UploadAddress("https://s.test/", "n-1_a.b"),
            "https://s.test/snsapi/n-1_a.b/multipart/upload/kvfile.json");
  // Each of these ids is refused: empty, dot segments, separators, query or fragment marks, "..",
  // space, percent escapes and backslash.
  for (const char* id : {"", ".", "..", "a/b", "a?b", "a#b", "a..b", "a b", "a%2fb", "a\\b"}) {
    EXPECT_FALSE(UploadSettings::UploadAddress("https://s.test", id)) << id;
  }
}

TEST(UploadSettingsTest, FileOverridesTheServerAndSignsOnlyItsHostByDefault) {
  // A loopback http server in the file is taken, and with no signedHosts its own host:port becomes
  // the signed host.
  vt::test::writeFile(UploadSettings::FilePath(), R"({"server": "http://127.0.0.1:9000"})");
  UploadSettings settings = UploadSettings::Read();
  EXPECT_EQ(settings.server, "http://127.0.0.1:9000");
  EXPECT_EQ(settings.signed_hosts, "127.0.0.1:9000");

  // A non-loopback http server falls back to kDefaultServer, while an explicit signedHosts is
  // still taken as written.
  vt::test::writeFile(UploadSettings::FilePath(), R"({"server": "http://evil.test", "signedHosts": "a.test"})");
  settings = UploadSettings::Read();
  EXPECT_EQ(settings.server, UploadSettings::kDefaultServer);
  EXPECT_EQ(settings.signed_hosts, "a.test");
  std::filesystem::remove(UploadSettings::FilePath());
}

}  // namespace
