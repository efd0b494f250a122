// The external-account login on the real desktop: a person clicks the demo
// panel's sign-in button, libacctlink.so (from the program folder, with its
// settings file answering at once) signs in, and the answer reaches the
// start page, whose login data changes, and the panel shows it. Without
// settings the login ends at once with the failure event, and the panel
// says it is not configured.
#include <filesystem>
#include <optional>

#include "app/AppE2eFixture.h"
#include "app/X11Windows.h"
#include "platform/os/Paths.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

namespace vt::test {
namespace {

namespace fs = std::filesystem;

class ExternalLoginE2eTest : public AppE2eTest {
 protected:
  // Installs the library, starts the client and clicks the panel's
  // sign-in button with the pointer.
  void ClickSignIn() {
    fs::copy_file(fs::path(VT_PROGRAM_BUILD_DIR) / "libacctlink.so", platform::ProgramFolder() / "libacctlink.so",
                  fs::copy_options::overwrite_existing);
    LaunchAndWaitForMainPanel();
    std::optional<X11Window> window;
    ASSERT_TRUE(WaitUntil([&] { return (window = FindViewableWindow(first_->pid(), "Veltrion")).has_value(); },
                          kPageTimeoutMs));
    EXPECT_EQ(Eval("start", "appMgr.GetThirdPartLoginData()"), "");
    const Json::Value box = Eval("main",
                                 "(function () { var b = document.querySelector('[data-action=externalLogin]');"
                                 " b.scrollIntoView(); var r = b.getBoundingClientRect();"
                                 " return [r.left + r.width / 2, r.top + r.height / 2]; })()");
    ASSERT_TRUE(box.isArray());
    input().MoveTo(window->x + box[0].asInt(), window->y + box[1].asInt());
    input().Press(1);
    input().Release(1);
  }
};

TEST_F(ExternalLoginE2eTest, WithoutSettingsTheLoginEndsAtOnceWithTheFailureEvent) {
  fs::remove(platform::ConfigHome() / "Veltrion" / "acctlink.json");
  ClickSignIn();
  EXPECT_TRUE(EvalBecomes("main",
                          "document.getElementById('externalLoginResult').textContent.indexOf("
                          "'not signed in, not configured') >= 0",
                          true, kPageTimeoutMs));
  const Json::Value failures = Eval("start",
                                    "startState.events.filter(function (e) { return /ThirdPart|thirdpart/"
                                    ".test(e.name); }).map(function (e) { return [e.name, e.args[0], e.time]; })");
  ASSERT_TRUE(failures.isArray());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0][0].asString(), "msg_thirdpartloginfail");
  EXPECT_EQ(failures[0][1].asString(), R"({"appName" :"Lumadoc","reason" :"not_configured"})");
  // From the click's command to the event in the start page.
  const Json::Value started = Eval("main", "window.externalLoginStartedAt");
  ASSERT_TRUE(started.isNumeric());
  EXPECT_LT(failures[0][2].asDouble() - started.asDouble(), 1000.0);
  EXPECT_EQ(Eval("start", "appMgr.GetThirdPartLoginData()"), "");
  EXPECT_NE(
      readFile(platform::ProgramFolder() / "Veltrion.log").find("external login is not configured: no acctlink.json"),
      std::string::npos);
  Screenshot("not-configured");
}

// Every way a login can end without a sign-in shows in the panel, one
// click after another in the same client (the library reads its settings
// at each login).
TEST_F(ExternalLoginE2eTest, ThePanelShowsEachOutcome) {
  const fs::path settings = platform::ConfigHome() / "Veltrion" / "acctlink.json";
  writeFile(settings, R"({"canned_answer":{"signed_in":false}})");
  ClickSignIn();
  const Json::Value box = Eval("main",
                               "(function () { var r = document.querySelector('[data-action=externalLogin]')"
                               ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];"
                               " })()");
  const std::optional<X11Window> window = FindViewableWindow(first_->pid(), "Veltrion");
  ASSERT_TRUE(box.isArray() && window);
  const struct {
    const char* settings;  // null: none
    const char* panel;
  } cases[] = {
      {R"({"canned_answer":{"signed_in":false}})", "not signed in, refused"},
      // Nobody comes back to the listener within the time-out.
      {R"({"authorize_url":"https://127.0.0.1:9/a","token_url":"https://127.0.0.1:9/t","opener":["true"],)"
       R"("timeout_ms":300})",
       "not signed in, timed out"},
      {nullptr, "not signed in, not configured"},
      {R"({"canned_answer":{"appId":"A","token":"t"}})", "signed in: appId A, appName Lumadoc, token t"},
  };
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.panel);
    if (c.settings)
      writeFile(settings, c.settings);
    else
      fs::remove(settings);
    if (!first) {
      Eval("main", "document.getElementById('externalLoginResult').textContent = '', 0");
      input().MoveTo(window->x + box[0].asInt(), window->y + box[1].asInt());
      input().Press(1);
      input().Release(1);
    }
    first = false;
    EXPECT_TRUE(EvalBecomes(
        "main",
        "document.getElementById('externalLoginResult').textContent.indexOf('" + std::string(c.panel) + "') >= 0", true,
        kPageTimeoutMs))
        << Screenshot("outcome");
  }
}

TEST_F(ExternalLoginE2eTest, SignInButtonBringsTheAnswerToTheStartPageAndThePanel) {
  writeFile(platform::ConfigHome() / "Veltrion" / "acctlink.json",
            R"({"canned_answer":{"appId":"DemoApp","token":"e2e-token"}})");
  ClickSignIn();

  EXPECT_TRUE(EvalBecomes("main",
                          "document.getElementById('externalLoginResult').textContent.indexOf("
                          "'signed in: appId DemoApp, appName Lumadoc, token e2e-token') >= 0",
                          true, kPageTimeoutMs));
  EXPECT_EQ(Eval("start", "appMgr.GetThirdPartLoginData()"), "{\"lumadoc_login\" :\"true\"}");
  EXPECT_EQ(Eval("start",
                 "startState.events.filter(function (e) { return /ThirdPart|thirdpart/.test(e.name); })"
                 ".map(function (e) { return e.name; }).join(',')"),
            "SetThirdPartLoginData,msg_thirdpartloginrespond");
  Screenshot("signed-in");
}

}  // namespace
}  // namespace vt::test
