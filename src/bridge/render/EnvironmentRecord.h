#pragma once
// The environment facts a render process answers pages with: run
// environment and network from "debug.txt" in the program folder (string
// values "runenv" and "network" of its JSON object; empty when the file is
// missing or does not parse), the disk serial, the OS name, the bits, and
// the current workspace (empty at start). Thread rules: a plain value,
// owned by the render process's state (render thread).
#include <filesystem>
#include <string>

#include "bridge/render/SystemFacts.h"

namespace bridge {

struct EnvironmentRecord {
  std::string run_environment;
  std::string network;
  std::string disk_serial;
  std::string os_name;
  int bits = 32;
  std::string current_workspace;

  static constexpr const char* kDebugFile = "debug.txt";

  // Filled from `program_folder` and the machine.
  static EnvironmentRecord Load(const std::filesystem::path& program_folder, const SystemFactRoots& roots = {});
  // Takes "runenv" and "network" from the text of "debug.txt"; false (and
  // `record` unchanged) when it is not a JSON object.
  static bool ReadDebugText(const std::string& text, EnvironmentRecord& record);
};

}  // namespace bridge
