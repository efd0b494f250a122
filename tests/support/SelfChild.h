#pragma once
// Runs one test of this very test executable again in a child process (a
// real second process for cross-process tests). The child test is normally
// named DISABLED_... so that it only runs when asked for; it inherits the
// scratch folder and the kernel-object prefix of the parent, plus `env`.
// Header-only: needs vt_os linked (platform/os/Process.h).
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/os/Process.h"
#include "support/TestEnvironment.h"

namespace vt::test {

inline std::unique_ptr<platform::Process> spawnSelfTest(const std::string& test_name,
                                                        std::map<std::string, std::optional<std::string>> env = {},
                                                        const std::string& stderr_file = {}) {
  platform::SpawnOptions options;
  options.environment = std::move(env);
  options.stderr_file = stderr_file;
  return platform::Process::Spawn(
      {selfExecutable().string(), "--gtest_filter=" + test_name, "--gtest_also_run_disabled_tests"}, options);
}

// Spawns and waits; a child that could not start reports exited=false.
inline platform::ExitStatus runSelfTest(const std::string& test_name,
                                        std::map<std::string, std::optional<std::string>> env = {},
                                        const std::string& stderr_file = {}) {
  auto child = spawnSelfTest(test_name, std::move(env), stderr_file);
  if (!child) return {};
  return child->Wait();
}

}  // namespace vt::test
