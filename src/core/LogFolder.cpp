/*
 * Decides the folder for log files: the program folder when this process may write to it,
 * otherwise a per-user state folder. The choice is made once per process and then kept.
 */
#include "core/LogFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/Paths.h"

std::filesystem::path LogFolder::For(const std::filesystem::path& program_folder) {
  // access() checks against the real user ID, so the program folder is used only when the person
  // running the program may write to it.
  if (::access(program_folder.c_str(), W_OK) == 0) return program_folder;
  return StateFolder();
}

std::filesystem::path LogFolder::StateFolder() {
  const std::filesystem::path state = platform::StateHome() / kStateFolderName;
  std::error_code ec;
  std::filesystem::create_directories(state, ec);
  ::chmod(state.c_str(), 0700);
  return state;
}

const std::filesystem::path& LogFolder::Path() {
  // The program folder at the first call decides the result, and every later call returns that
  // same path.
  static const std::filesystem::path folder = For(platform::ProgramFolder());
  return folder;
}
