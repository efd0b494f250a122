// libacctlink.so loaded by full path, as the client loads it, against an
// authorization server of the tests' own on loopback HTTPS. The "browser"
// is curl following the authorization address and the redirect back to the
// library's listener. A login succeeds only through the real code and PKCE
// check; a forged state, an error redirect, a silent browser, a failing or
// untrusted token endpoint all end without a login, each with its own
// answer; other local programs at the listener neither hold nor end it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/Paths.h"
#include "platform/os/Process.h"
#include "platform/os/SharedLibrary.h"
#include "platform/os/Utf16.h"
#include "siblings/acctlink/acctlink.h"
#include "support/TestEnvironment.h"
#include "support/TransferTestServerTls.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStartAddress = "veltrion://start?appId=Tp4GkQw8NsYe3RcB&appName=x";

class AcctlinkLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    library_ = platform::SharedLibrary::Open(VT_ACCTLINK_LIBRARY, &error);
    ASSERT_TRUE(library_) << error;
    login_ = library_->Function<unsigned char(const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                                              const char16_t*, char16_t*, void*, bool)>("Login2");
    ASSERT_NE(login_, nullptr);
    folder_ = vt::test::makeTempDir("acctlink");
    tls_ = std::make_unique<vt::test::TransferTestServerTls>(folder_ / "tls");
    ASSERT_TRUE(tls_->ok());
    log_ = folder_ / "server.log";
    platform::SpawnOptions options;
    options.stdout_file = (folder_ / "server.out").string();
    server_ = platform::Process::Spawn({"/usr/bin/python3", VT_OAUTH_TEST_SERVER, tls_->certificateFile().string(),
                                        tls_->keyFile().string(), log_.string()},
                                       options);
    ASSERT_TRUE(server_);
    // The server prints its port once it listens.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (port_.empty() && std::chrono::steady_clock::now() < give_up) {
      std::string out = vt::test::readFile(options.stdout_file);
      if (out.find('\n') != std::string::npos)
        port_ = out.substr(0, out.find('\n'));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(port_.empty()) << "the test authorization server did not start";
  }

  void TearDown() override {
    if (server_) {
      server_->Kill(SIGTERM);
      server_->Wait();
    }
  }

  std::string Url(const std::string& path) const { return "https://127.0.0.1:" + port_ + path; }

  // Settings pointing at the server; the default "browser" is curl, which
  // follows the authorization address and the redirect.
  void WriteSettings(const std::string& authorize_mode, const std::string& token_mode, bool trust_ca = true,
                     int timeout_ms = 20000, std::vector<std::string> opener = {}) {
    if (opener.empty()) opener = {"curl", "-sS", "-L", "-o", "/dev/null", "--cacert", tls_->caFile().string()};
    std::string argv;
    for (const std::string& argument : opener) argv += (argv.empty() ? "\"" : ",\"") + argument + "\"";
    std::string json = "{\"authorize_url\":\"" + Url("/authorize/" + authorize_mode) + "\",\"token_url\":\"" +
                       Url("/token/" + token_mode) + "\",\"opener\":[" + argv +
                       "],\"timeout_ms\":" + std::to_string(timeout_ms) +
                       (trust_ca ? ",\"extra_ca_file\":\"" + tls_->caFile().string() + "\"" : std::string()) + "}";
    vt::test::writeFile(platform::ConfigHome() / "Veltrion" / "acctlink.json", json);
  }

  // Runs Login2 with the start address; the buffer as the library left it.
  std::pair<int, std::string> Login() {
    std::vector<char16_t> address(ACCTLINK_ADDRESS_UNITS, u'\0');
    std::u16string start = platform::Utf8ToUtf16(kStartAddress);
    std::copy(start.begin(), start.end(), address.begin());
    int result = login_(u"03663140", u"company", u"4.0.1", u"2026-01-01T00:00:00+0000", u"61886", address.data(),
                        nullptr, false);
    return {result, platform::Utf16ToUtf8(std::u16string(address.data()))};
  }

  std::string ServerLog() const { return vt::test::readFile(log_); }

  std::unique_ptr<platform::SharedLibrary> library_;
  unsigned char (*login_)(const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                          char16_t*, void*, bool) = nullptr;
  fs::path folder_, log_;
  std::unique_ptr<vt::test::TransferTestServerTls> tls_;
  std::unique_ptr<platform::Process> server_;
  std::string port_;
};

TEST_F(AcctlinkLoginTest, CodeAndVerifierAreExchangedForTheToken) {
  WriteSettings("ok", "ok");
  auto [result, address] = Login();
  EXPECT_EQ(result, 1);
  // The client id is the start address's application id; the "&" inside
  // the token is quoted so that the token cannot end early.
  EXPECT_EQ(address, "veltrion://login?appId=Tp4GkQw8NsYe3RcB&token=tok-Tp4GkQw8NsYe3RcB-9f%26x");
  EXPECT_EQ(ServerLog(), "GET /authorize/ok redirect\nPOST /token/ok granted\n");
}

TEST_F(AcctlinkLoginTest, RefusalsEndWithoutALoginAndLeaveTheStartAddress) {
  struct Case {
    const char* name;
    const char* authorize_mode;
    const char* token_mode;
    bool trust_ca;
    int timeout_ms;
    std::vector<std::string> opener;
    int answer;
    const char* server_log;
  };
  const Case cases[] = {
      // A redirect with another state is not this login's: the listener
      // goes on waiting, and the login runs into its time-out.
      {"forged state",
       "wrong_state",
       "ok",
       true,
       1500,
       {},
       ACCTLINK_TIMED_OUT,
       "GET /authorize/wrong_state redirect\n"},
      {"error redirect", "denied", "ok", true, 20000, {}, ACCTLINK_REFUSED, "GET /authorize/denied redirect\n"},
      {"browser never comes back", "ok", "ok", true, 300, {"true"}, ACCTLINK_TIMED_OUT, ""},
      {"token endpoint fails",
       "ok",
       "fail",
       true,
       20000,
       {},
       ACCTLINK_FAILED,
       "GET /authorize/ok redirect\nPOST /token/fail fail\n"},
      // The token endpoint's certificate is checked: without the extra CA
      // the exchange never reaches the server.
      {"untrusted token endpoint", "ok", "ok", false, 20000, {}, ACCTLINK_FAILED, "GET /authorize/ok redirect\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log_);
    WriteSettings(c.authorize_mode, c.token_mode, c.trust_ca, c.timeout_ms, c.opener);
    auto [result, address] = Login();
    EXPECT_EQ(result, c.answer);
    EXPECT_EQ(address, kStartAddress);
    EXPECT_EQ(ServerLog(), c.server_log);
  }
}

TEST_F(AcctlinkLoginTest, OtherLocalProgramsAtTheListenerNeitherHoldNorEndTheLogin) {
  const fs::path report = folder_ / "hostile.txt";
  WriteSettings("ok", "ok", true, 30000,
                {"/usr/bin/python3", VT_HOSTILE_BROWSER, tls_->caFile().string(), report.string()});
  const auto started = std::chrono::steady_clock::now();
  auto [result, address] = Login();
  EXPECT_EQ(result, ACCTLINK_SIGNED_IN);
  EXPECT_EQ(address, "veltrion://login?appId=Tp4GkQw8NsYe3RcB&token=tok-Tp4GkQw8NsYe3RcB-9f%26x");
  // Two connections stayed open, silent or stalled, the whole time: the
  // browser was answered beside them, long before their own time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(vt::test::readFile(report), "other path 404\nerror without state 400\nforged state 400\nbrowser 200\n");
}

TEST_F(AcctlinkLoginTest, WithoutSettingsTheLoginEndsAtOnceAsNotConfigured) {
  const fs::path settings = platform::ConfigHome() / "Veltrion" / "acctlink.json";
  for (const char* content : {"", "{\"client_id\":\"x\"}"}) {
    SCOPED_TRACE(content);
    if (*content == 0)
      fs::remove(settings);
    else
      vt::test::writeFile(settings, content);
    const auto started = std::chrono::steady_clock::now();
    auto [result, address] = Login();
    EXPECT_EQ(result, ACCTLINK_NOT_CONFIGURED);
    EXPECT_EQ(address, kStartAddress);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  }
  // A settings file that is not JSON, or nests without end, is a failure
  // of its own, never a crash of the caller.
  for (const std::string& content : {std::string("{\"canned_answer\":"), std::string(100000, '[')}) {
    vt::test::writeFile(settings, content);
    EXPECT_EQ(Login().first, ACCTLINK_FAILED);
  }
}

TEST_F(AcctlinkLoginTest, CannedAnswerNeedsNoBrowserOrServer) {
  const fs::path settings = platform::ConfigHome() / "Veltrion" / "acctlink.json";
  vt::test::writeFile(settings, R"({"canned_answer":{"appId":"demoApp","token":"demo=tok&1"},"opener":["false"]})");
  auto [result, address] = Login();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(address, "veltrion://login?appId=demoApp&token=demo%3Dtok%261");

  vt::test::writeFile(settings, R"({"canned_answer":{"signed_in":false}})");
  EXPECT_EQ(Login().first, ACCTLINK_REFUSED);
  // Only a plain true signs in.
  vt::test::writeFile(settings, R"({"canned_answer":{"signed_in":"yes","token":"t"}})");
  EXPECT_EQ(Login().first, ACCTLINK_REFUSED);
  EXPECT_EQ(ServerLog(), "");
}

TEST_F(AcctlinkLoginTest, PlainHttpEndpointsAreRefused) {
  vt::test::writeFile(platform::ConfigHome() / "Veltrion" / "acctlink.json",
                      "{\"authorize_url\":\"http://127.0.0.1:" + port_ + "/authorize/ok\",\"token_url\":\"" +
                          Url("/token/ok") + "\",\"opener\":[\"true\"],\"timeout_ms\":200}");
  EXPECT_EQ(Login().first, ACCTLINK_FAILED);
  EXPECT_EQ(ServerLog(), "");
}

}  // namespace
