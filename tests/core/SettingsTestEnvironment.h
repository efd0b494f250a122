#pragma once
// Points the program folder and the XDG data and config homes at fresh
// folders for one test and restores the previous values afterwards, so that
// cases sharing one process never see each other's files.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/TestEnvironment.h"

namespace vt::test {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }

 private:
  void remember(const std::string& name) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Fresh program, data and config folders.
struct FreshUserHome {
  FreshUserHome() {
    root = makeTempDir("home");
    program = root / "program";
    data_home = root / "data";
    config_home = root / "config";
    std::filesystem::create_directories(program);
    env.set("VELTRION_PROGRAM_DIR", program.string());
    env.set("XDG_DATA_HOME", data_home.string());
    env.set("XDG_CONFIG_HOME", config_home.string());
  }
  ScopedEnv env;
  std::filesystem::path root, program, data_home, config_home;
};

}  // namespace vt::test
