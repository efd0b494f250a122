// How many crash points of an install the program survives: the real
// updater is killed (SIGKILL) after each step of the install in turn, and
// after each the next start must find one version, whole, and run it. One
// more point: a new version that dies before confirming its health, with
// the updater gone, must be rolled back at its second start.
// Figure: update_crash_points_survived, "survived/tried".
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "update/InstallDrill.h"

int main() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vt-bench-crash-XXXXXX").string();
  const std::filesystem::path folder = ::mkdtemp(pattern.data());
  install_drill::Drill drill(folder / "drill", VT_APPLYUPD_PROGRAM);
  int tried = 0;
  int survived = 0;
  for (int step = 1; step <= install_drill::kLastStep; ++step) {
    const install_drill::Outcome outcome = drill.CrashAfter(step);
    ++tried;
    const bool ok = outcome.killed && outcome.whole && outcome.client_ran;
    survived += ok ? 1 : 0;
    std::printf("# killed after step %d: %s, version %s%s\n", step, ok ? "survived" : "LOST",
                outcome.version.empty() ? "none" : outcome.version.c_str(), outcome.detail.c_str());
  }
  // Dies before confirming at its first start; the second start rolls back.
  ++tried;
  bool rolled_back = false;
  if (drill.Prepare() && drill.RunUpdater(9).signaled) {
    const bool first_new = drill.NextStart(/*confirm=*/false).version == "2";
    const install_drill::Outcome second = drill.NextStart();
    rolled_back = first_new && second.version == "1" && second.client_ran;
  }
  survived += rolled_back ? 1 : 0;
  std::printf("# unconfirmed new version at its second start: %s\n", rolled_back ? "rolled back" : "LOST");
  std::printf("update_crash_points_survived: %d/%d\n", survived, tried);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
