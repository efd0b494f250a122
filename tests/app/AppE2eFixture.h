#pragma once
// The client executable on the real desktop, as a person runs it: the
// fixture copies the demo web client (ui/) into the test's program folder
// (the loose "ui" folder is served in place of webkvfs.dat), adds a probe
// script to each page that reports to a loopback ProbeServer and runs the
// scripts the test queues, and starts the real veltrion as a child process
// on the X display of the test run (Xvfb under scripts/test), with the
// test's scratch XDG folders and the web-process extension of the build.
#include <gtest/gtest.h>
#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ProbeServer.h"
#include "platform/os/Process.h"

namespace vt::test {

class AppE2eTest : public ::testing::Test {
 protected:
  static constexpr int kPageTimeoutMs = 30000;

  void SetUp() override;
  void TearDown() override;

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
};

}  // namespace vt::test
