#pragma once
// The client executable on the real desktop, as a person runs it: each test
// gets a desktop of its own (an Xvfb display with the openbox window
// manager; see desktop_options()), and the fixture installs the client into
// the test's program folder the way it ships: the executable, its
// web-process extension in "webext/" beside it, and the demo web client as
// the loose "ui" folder (served in place of webkvfs.dat) with a probe script
// in each page that reports to a loopback ProbeServer and runs the scripts
// the test queues. The client starts from that folder with the test's
// scratch XDG folders and nothing else of the test's: it finds everything
// from where its executable lies. The test process's own DISPLAY names the
// private desktop during the test, so X helpers reach it.
#include <gtest/gtest.h>
#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

#include "app/DesktopInput.h"
#include "app/PrivateDesktop.h"
#include "app/ProbeServer.h"
#include "platform/os/Process.h"

namespace vt::test {

class AppE2eTest : public ::testing::Test {
 protected:
#if defined(__SANITIZE_THREAD__)
  // The client and its web processes run several times slower under
  // ThreadSanitizer.
  static constexpr int kPageTimeoutMs = 120000;
#else
  static constexpr int kPageTimeoutMs = 30000;
#endif

  void SetUp() override;
  void TearDown() override;

  // The desktop the test runs on; override for another kind.
  virtual DesktopOptions desktop_options() const { return {}; }
  // Real input and the screen of the test's desktop.
  DesktopInput& input() { return *input_; }
  // Saves the screen as `name`.png in the folder of screenshots (printed on
  // failure; VT_E2E_SHOTS or /tmp/veltrion-e2e-shots) and answers the path.
  std::string Screenshot(const std::string& name);

  // Starts veltrion with `arguments`; null when it could not be spawned.
  std::unique_ptr<platform::Process> Launch(const std::vector<std::string>& arguments = {});
  // Launches the first instance and waits until the start page and the
  // main panel have loaded.
  void LaunchAndWaitForMainPanel();

  // Records of the probe.
  Json::Value WaitForRecord(const std::string& page, const std::string& kind, const std::string& name = {},
                            int timeout_ms = kPageTimeoutMs);
  // Runs `script` in the page `page` ("start", "main", "chat") and answers
  // its value (null on a time-out or a script error, which fails the test).
  Json::Value Eval(const std::string& page, const std::string& script);
  // Waits until Eval(page, script) gives `expected`.
  bool EvalBecomes(const std::string& page, const std::string& script, const Json::Value& expected,
                   int timeout_ms = kPageTimeoutMs);

  // Ends the first instance if it still runs; answers its exit status.
  std::optional<platform::ExitStatus> WaitForExit(int timeout_ms);

  ProbeServer probe_;
  std::unique_ptr<platform::Process> first_;
  PrivateDesktop desktop_;
  std::unique_ptr<DesktopInput> input_;
  std::string outer_display_;
};

}  // namespace vt::test
