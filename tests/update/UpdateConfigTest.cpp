/*
 * Checks UpdateConfig::Parse, which reads a JSON object and keeps the default for each key that is
 * missing or unusable. Also checks the VersionInfo helpers that turn a package path into an https
 * address and a URL into a local file name.
 */
#include <gtest/gtest.h>

#include "update/UpdateConfig.h"
#include "update/VersionInfo.h"

namespace {

TEST(UpdateConfigTest, ReadsKeysAndKeepsDefaultsForMissingOrBadOnes) {
  struct Case {
    const char* json;
    std::string base_url;
    int delay_base;
    int delay_spread;
    bool log;
  };
  const std::string kDefaultBase = UpdateConfig::kDefaultBaseUrl;
  // Defaults are 1800 s base and 16200 s spread, and delay_beta sets the spread; only the string
  // "1" turns log on, JSON numbers are ignored, and zero, negative, trailing junk or 99999999999
  // (beyond int) all fall back.
  const Case cases[] = {
      {"{}", kDefaultBase, 1800, 16200, false},
      {R"({"BaseURL":"","log":"1"})", kDefaultBase, 1800, 16200, true},  // empty base counts as missing
      {R"({"BaseURL":"https://u.example/","log":"true"})", "https://u.example/", 1800, 16200, false},
      {R"({"BaseURL":5,"delay_base":"60","delay_beta":"30"})", kDefaultBase, 60, 30, false},
      {R"({"delay_base":"0","delay_beta":"-5"})", kDefaultBase, 1800, 16200, false},
      {R"({"delay_base":"12x","delay_beta":60})", kDefaultBase, 1800, 16200, false},
      {R"({"delay_base":"99999999999"})", kDefaultBase, 1800, 16200, false},
  };
  for (const Case& c : cases) {
    const std::optional<UpdateConfig> config = UpdateConfig::Parse(c.json);
    ASSERT_TRUE(config) << c.json;
    EXPECT_EQ(config->base_url, c.base_url) << c.json;
    EXPECT_EQ(config->delay_base_seconds, c.delay_base) << c.json;
    EXPECT_EQ(config->delay_spread_seconds, c.delay_spread) << c.json;
    EXPECT_EQ(config->log, c.log) << c.json;
  }
  EXPECT_FALSE(UpdateConfig::Parse("not json"));
  // Valid JSON that is not an object is refused as a whole.
  EXPECT_FALSE(UpdateConfig::Parse("[1]"));
}

TEST(UpdateConfigTest, PackageAddressesAreHttpsOnly) {
  UpdateConfig config;
  config.base_url = "https://base.example/";
  UpdateConfig with_cdn = config;
  with_cdn.cdn_url = "https://cdn.example/";
  struct Case {
    const char* path;
    const UpdateConfig* config;
    const char* url;
  };
  // Relative paths join cdn_url when set, else base_url; an absolute https address is kept in any
  // letter case, and other schemes or an empty path give "".
  const Case cases[] = {
      {"pkg/app.vtpkg", &config, "https://base.example/pkg/app.vtpkg"},
      {"pkg/app.vtpkg", &with_cdn, "https://cdn.example/pkg/app.vtpkg"},
      {"HTTPS://other.example/a.vtpkg", &with_cdn, "HTTPS://other.example/a.vtpkg"},
      {"http://other.example/a.vtpkg", &config, ""},
      {"HTTP://other.example/a.vtpkg", &config, ""},
      {"ftp://other.example/a.vtpkg", &config, ""},
      {"", &config, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(VersionInfo::PackageUrl(c.path, *c.config), c.url) << c.path;
}

TEST(UpdateConfigTest, LocalNamesComeFromTheLastPathPartOnly) {
  // The query is cut first, so its slash does not split the name; "..", "." and a trailing slash
  // give no name.
  EXPECT_EQ(VersionInfo::FileNameOf("https://h/a/b/ver.json?eid=x/y"), "ver.json");
  EXPECT_EQ(VersionInfo::FileNameOf("https://h/a/.."), "");
  EXPECT_EQ(VersionInfo::FileNameOf("https://h/a/."), "");
  EXPECT_EQ(VersionInfo::FileNameOf("https://h/a/"), "");
}

}  // namespace
