// What a render process is handed at its start gives it the same trust as
// the browser process, whatever lies in its own folder.
#include "bridge/TrustedOrigins.h"

#include <gtest/gtest.h>

#include "platform/os/Paths.h"
#include "support/TestEnvironment.h"

namespace bridge {
namespace {

TEST(TrustedOriginsTest, HandedOverListTrustsWhatTheConfigurationTrusts) {
  const TrustedOrigins configured({"https://Web.Example.com", " http://127.0.0.1:8080 ", "not an origin", ""});
  const std::string text = configured.Serialize();
  EXPECT_EQ(text, "https://web.example.com http://127.0.0.1:8080");
  const TrustedOrigins handed = TrustedOrigins::Parse(text);
  struct Case {
    const char* url;
    bool trusted;
  };
  for (const Case& c :
       {Case{"kvfs://webkvfs/start.html", true}, Case{"https://web.example.com/a?b", true},
        Case{"http://127.0.0.1:8080/x", true}, Case{"http://127.0.0.1:8081/x", false},
        Case{"https://web.example.com.evil.test/", false}, Case{"", false},
        // what the engine names a requesting frame by: its bare origin
        Case{"kvfs://webkvfs", true}, Case{"KVFS://WebKvfs/main.html", true}, Case{"null", false},
        Case{"kvfs://webkvfs.evil/", false}, Case{"kvfs://evil/", false}, Case{"about:blank", false},
        Case{"data:text/html,kvfs://webkvfs", false}, Case{"http://web.example.com/", false},
        Case{"https://web.example.com:444/", false}, Case{"https://user@web.example.com.evil.test/", false}}) {
    EXPECT_EQ(handed.IsTrustedUrl(c.url), c.trusted) << c.url;
    EXPECT_EQ(configured.IsTrustedUrl(c.url), c.trusted) << c.url;
  }
  EXPECT_FALSE(TrustedOrigins::Parse("").IsTrustedUrl("https://web.example.com/"));
}

// A page fetched in the clear can be swapped on the way: only https, or
// plain http from this machine, is ever trusted.
TEST(TrustedOriginsTest, OnlyEncryptedOrLocalOriginsAreTrusted) {
  const TrustedOrigins configured({"http://web.example.com", "http://localhost:9000", "ws://web.example.com",
                                   "ftp://files.example.com", "kvfs://elsewhere", "https://secure.example.com"});
  EXPECT_EQ(configured.Serialize(), "http://localhost:9000 https://secure.example.com");
  EXPECT_FALSE(configured.IsTrustedUrl("http://web.example.com/"));
  EXPECT_TRUE(configured.IsTrustedUrl("http://localhost:9000/page"));
  EXPECT_TRUE(configured.IsTrustedUrl("https://secure.example.com/page"));
  EXPECT_FALSE(configured.IsTrustedUrl("kvfs://elsewhere/page"));
  // The handed-over list goes through the same rule.
  EXPECT_FALSE(TrustedOrigins::Parse("http://web.example.com").IsTrustedUrl("http://web.example.com/"));
}

TEST(TrustedOriginsTest, OnlyOriginsThatReadBackAsThemselvesAreConfigured) {
  // Lines of the configuration file. A host holding ':' or a blank would
  // be handed over as another origin (or two); such lines trust nothing.
  const TrustedOrigins configured({"https://web.example.com:443", "http://[::1]:8080",
                                   "https://:x.test:", "https://a b.test", "https://c.test:99999", "https://d.test:8o",
                                   "https://\xe4.test", "https://e.test:0080"});
  EXPECT_EQ(configured.Serialize(), "https://web.example.com http://[::1]:8080 https://e.test:80");
  EXPECT_EQ(TrustedOrigins::Parse(configured.Serialize()).ConfiguredOrigins(), configured.ConfiguredOrigins());
  struct Case {
    const char* url;
    bool trusted;
  };
  for (const Case& c : {Case{"https://web.example.com/", true}, Case{"https://web.example.com:443/x", true},
                        Case{"http://[::1]:8080/", true}, Case{"https://a/", false}, Case{"https://e.test:80/", true},
                        // The engine reads the host up to the backslash.
                        Case{"https://evil.test\\@web.example.com/", false}}) {
    EXPECT_EQ(configured.IsTrustedUrl(c.url), c.trusted) << c.url;
  }
}

TEST(TrustedOriginsTest, InstalledListWinsOverTheFileInTheProcessFolder) {
  vt::test::writeFile(platform::ProgramFolder() / TrustedOrigins::kConfigurationFile, "https://from.file.test\n");
  TrustedOrigins::Install(TrustedOrigins::Parse("https://handed.test"));
  EXPECT_TRUE(TrustedOrigins::Current().IsTrustedUrl("https://handed.test/"));
  EXPECT_FALSE(TrustedOrigins::Current().IsTrustedUrl("https://from.file.test/"));
  TrustedOrigins::Reload();
  EXPECT_TRUE(TrustedOrigins::Current().IsTrustedUrl("https://from.file.test/"));
  std::filesystem::remove(platform::ProgramFolder() / TrustedOrigins::kConfigurationFile);
  TrustedOrigins::Reload();
}

}  // namespace
}  // namespace bridge
