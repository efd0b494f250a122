// The client side of the external-account login: what it hands the
// library, the answer address read into the response event, the test flag,
// the UTC time stamp, the two events reaching the start window's hook on
// the user-interface thread after a login that ran on a worker thread, and
// the failure event with its reason for every login that did not sign in.
// The library is a recording stand-in (acctlink_probe) or the real
// libacctlink.so with a canned answer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/os/Paths.h"
#include "platform/sim/SimDesktop.h"
#include "services/ExternalAccountLogin.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

class ExternalAccountLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probe_dir_ = vt::test::makeTempDir("probe");
    program_folder_ = vt::test::makeTempDir("program");
    settings_file_ = vt::test::makeTempDir("config") / "acctlink.json";
    vt::test::writeFile(settings_file_, R"({"application_id":"AppId42"})");
    setenv("ACCTLINK_PROBE_DIR", probe_dir_.c_str(), 1);
  }
  void TearDown() override { unsetenv("ACCTLINK_PROBE_DIR"); }

  std::unique_ptr<ExternalAccountLogin> MakeLogin(const fs::path& library, HWND owner = nullptr) {
    ExternalLoginHooks hooks;
    hooks.send_event = [this](const std::string& name, const std::string& text) {
      EXPECT_EQ(std::this_thread::get_id(), ui_thread_);
      events_.emplace_back(name, text);
    };
    hooks.owner_window = [owner] { return owner; };
    return std::make_unique<ExternalAccountLogin>(hooks, library, program_folder_, settings_file_);
  }

  void Answer(const std::string& text) { vt::test::writeFile(probe_dir_ / "answer.txt", text); }
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    std::string all = vt::test::readFile(probe_dir_ / "calls.txt");
    for (std::size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(all.substr(start, end - start));
    }
    return lines;
  }
  void Finish(ExternalAccountLogin& login) {
    login.WaitForLogin();
    sim_.runUntilIdle();
  }

  platform::sim::SimDesktop sim_;
  std::thread::id ui_thread_ = std::this_thread::get_id();
  fs::path probe_dir_, program_folder_, settings_file_;
  Events events_;
};

TEST_F(ExternalAccountLoginTest, ResponseTakesEachValueUpToTheNextAmpersand) {
  const std::string long_token(300, 't');
  const struct {
    const char* name;
    std::u16string address;
    std::string response;
  } cases[] = {
      {"appId then token", u"veltrion://login?appId=A1&token=T1&x=y",
       R"({"appId" :"A1","appName" :"Lumadoc","token" :"T1"})"},
      {"token last runs to the end", u"veltrion://login?appId=A1&token=T=2",
       R"({"appId" :"A1","appName" :"Lumadoc","token" :"T=2"})"},
      {"no token", u"veltrion://login?appId=A1", R"({"appId" :"A1","appName" :"Lumadoc","token" :""})"},
      // Whatever the provider put there stays inside the JSON string.
      {"quote and backslash", u"x?appId=a\"b&token=c\\\"}",
       R"({"appId" :"a\"b","appName" :"Lumadoc","token" :"c\\\"}"})"},
      {"cut at 255 units", u"x?token=" + std::u16string(300, u't'),
       R"({"appId" :"","appName" :"Lumadoc","token" :")" + long_token.substr(0, 255) + "\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExternalAccountLogin::ResponseText(c.address), c.response);
  }
}

TEST_F(ExternalAccountLoginTest, TestFlagIsALeadingNumberAboveZero) {
  const struct {
    const char* content;
    bool flag;
  } cases[] = {{"1", true}, {"  +7 days", true}, {"0", false}, {"-3", false}, {"abc", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    vt::test::writeFile(program_folder_ / "lumadoc_test.txt", c.content);
    EXPECT_EQ(ExternalAccountLogin::ReadTestFlag(program_folder_), c.flag);
  }
  fs::remove(program_folder_ / "lumadoc_test.txt");
  EXPECT_FALSE(ExternalAccountLogin::ReadTestFlag(program_folder_));
}

TEST_F(ExternalAccountLoginTest, TimestampIsUtc) {
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  EXPECT_EQ(ExternalAccountLogin::Timestamp(1700000000), "2023-11-14T22:13:20+0000");
  unsetenv("TZ");
  tzset();
}

TEST_F(ExternalAccountLoginTest, SignedInLoginPostsBothEventsAfterTheLibraryReturns) {
  HWND owner = platform::CreateWindowEx(0, "login", "login", 0, 0, 0, 10, 10, nullptr, {});
  Answer("1\nveltrion://login?appId=Answered&token=Tok9");
  vt::test::writeFile(program_folder_ / "lumadoc_test.txt", "1");
  vt::test::writeFile(probe_dir_ / "hold", "");
  auto login = MakeLogin(VT_ACCTLINK_PROBE_LIBRARY, owner);

  ASSERT_TRUE(login->Start(1));
  // The user interface goes on while the user signs in; a second request
  // meanwhile is ignored.
  EXPECT_FALSE(login->Start(1));
  sim_.runUntilIdle();
  EXPECT_TRUE(events_.empty());
  vt::test::writeFile(probe_dir_ / "release", "");
  Finish(*login);

  EXPECT_EQ(events_,
            (Events{{"SetThirdPartLoginData", R"({"lumadoc_login" :"true"})"},
                    {"msg_thirdpartloginrespond", R"({"appId" :"Answered","appName" :"Lumadoc","token" :"Tok9"})"}}));
  std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  const std::string prefix = "03663140|company|4.0.1|";
  ASSERT_EQ(calls[0].rfind(prefix, 0), 0u) << calls[0];
  EXPECT_EQ(calls[0].substr(prefix.size() + 24),  // after the time stamp
            "|61886|veltrion://start?appId=AppId42&appName=Lumadoc|" +
                std::to_string(reinterpret_cast<std::uintptr_t>(owner)) + "|true");
  platform::DestroyWindow(owner);
}

TEST_F(ExternalAccountLoginTest, ALoginWithoutSignInEndsWithTheFailureEventAndItsReason) {
  // Another provider type never calls the library and raises nothing.
  {
    auto login = MakeLogin(VT_ACCTLINK_PROBE_LIBRARY);
    EXPECT_FALSE(login->Start(2));
    sim_.runUntilIdle();
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(events_.empty());
  }
  const struct {
    const char* name;
    int answer;
    bool settings_exist;
    const char* event_text;
    const char* log_line;
  } cases[] = {
      {"refused", 0, true, R"({"appName" :"Lumadoc","reason" :"refused"})", "external login refused"},
      {"no settings", 2, false, R"({"appName" :"Lumadoc","reason" :"not_configured"})",
       "external login is not configured: no acctlink.json"},
      {"settings without a provider", 2, true, R"({"appName" :"Lumadoc","reason" :"not_configured"})",
       "external login is not configured: acctlink.json names no provider"},
      {"timed out", 3, true, R"({"appName" :"Lumadoc","reason" :"timed_out"})", "external login timed out"},
      {"failed", 4, true, R"({"appName" :"Lumadoc","reason" :"failed"})", "external login failed"},
      {"an answer the library does not name", 9, true, R"({"appName" :"Lumadoc","reason" :"failed"})",
       "external login failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    fs::remove(probe_dir_ / "calls.txt");
    if (c.settings_exist)
      vt::test::writeFile(settings_file_, "{}");
    else
      fs::remove(settings_file_);
    const std::string log_before = vt::test::readFile(GeneralLogPath());
    // The library writes an answer address even so: without a sign-in it
    // never reaches the pages.
    Answer(std::to_string(c.answer) + "\nveltrion://login?appId=A&token=T");
    auto login = MakeLogin(VT_ACCTLINK_PROBE_LIBRARY);
    ASSERT_TRUE(login->Start(1));
    Finish(*login);
    EXPECT_EQ(events_, (Events{{"msg_thirdpartloginfail", c.event_text}}));
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_TRUE(Calls()[0].ends_with("|0|false"));  // no owner window, no test file
    const std::string new_lines = vt::test::readFile(GeneralLogPath()).substr(log_before.size());
    EXPECT_NE(new_lines.find(c.log_line), std::string::npos) << new_lines;
  }
}

TEST_F(ExternalAccountLoginTest, MissingLibraryIsLookedForAgainAtTheNextRequest) {
  const fs::path library = program_folder_ / "libacctlink.so";
  auto login = MakeLogin(library);
  // A login that cannot start says so at once.
  EXPECT_FALSE(login->Start(1));
  sim_.runUntilIdle();
  EXPECT_EQ(events_, (Events{{"msg_thirdpartloginfail", R"({"appName" :"Lumadoc","reason" :"unavailable"})"}}));
  events_.clear();
  fs::copy_file(VT_ACCTLINK_LIBRARY, library);
  vt::test::writeFile(platform::ConfigHome() / "Veltrion" / "acctlink.json",
                      R"({"canned_answer":{"appId":"Demo","token":"x&y"}})");
  ASSERT_TRUE(login->Start(1));
  Finish(*login);
  // The real library quotes the "&" of the token.
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[1].second, R"({"appId" :"Demo","appName" :"Lumadoc","token" :"x%26y"})");
}

// The library is meant to end within "timeout_ms"; one that does not is
// given up on the virtual clock, and its late answer never reaches a page.
TEST_F(ExternalAccountLoginTest, ALibraryThatDoesNotAnswerInTimeEndsAsTimedOut) {
  vt::test::writeFile(settings_file_, R"({"application_id":"AppId42","timeout_ms":2000})");
  Answer("1\nveltrion://login?appId=A&token=T");
  vt::test::writeFile(probe_dir_ / "hold", "");
  auto login = MakeLogin(VT_ACCTLINK_PROBE_LIBRARY);
  ASSERT_TRUE(login->Start(1));
  sim_.advance(2000 + ExternalAccountLogin::kWatchdogGraceMs - 1);
  EXPECT_TRUE(events_.empty());
  EXPECT_FALSE(login->Start(1));  // still running
  sim_.advance(1);
  EXPECT_EQ(events_, (Events{{"msg_thirdpartloginfail", R"({"appName" :"Lumadoc","reason" :"timed_out"})"}}));

  const std::size_t log_before = vt::test::readFile(GeneralLogPath()).size();
  vt::test::writeFile(probe_dir_ / "release", "");
  for (int i = 0; i < 1000; ++i) {
    if (vt::test::readFile(GeneralLogPath()).find("after its time-out: dropped", log_before) != std::string::npos)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  sim_.runUntilIdle();
  EXPECT_EQ(events_.size(), 1u);
  EXPECT_NE(vt::test::readFile(GeneralLogPath()).find("after its time-out: dropped", log_before), std::string::npos);
  // The next login starts afresh.
  fs::remove(probe_dir_ / "hold");
  ASSERT_TRUE(login->Start(1));
  Finish(*login);
  ASSERT_EQ(events_.size(), 3u);
  EXPECT_EQ(events_[2].first, "msg_thirdpartloginrespond");
}

TEST_F(ExternalAccountLoginTest, EventsOfALoginOutlivingItsOwnerAreDropped) {
  Answer("1\nveltrion://login?appId=A&token=T");
  vt::test::writeFile(probe_dir_ / "hold", "");
  auto login = MakeLogin(VT_ACCTLINK_PROBE_LIBRARY);
  ASSERT_TRUE(login->Start(1));
  login.reset();  // quitting does not wait for the user
  vt::test::writeFile(probe_dir_ / "release", "");
  for (int i = 0; i < 400 && Calls().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  sim_.runUntilIdle();
  EXPECT_TRUE(events_.empty());
}

}  // namespace
