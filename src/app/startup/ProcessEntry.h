#pragma once
// The entry of every process of the executable: the steps every process
// takes before its role is known, then either the engine's sub-process
// role or the browser process (BrowserProcessStartup).
//
//   1. crash dumps (fatal-signal handler, "error_dump")
//   2. process privileges: nothing to do here
//   3. the program folder (its access list: nothing to do here)
//   4. the language flag from "language_flag.txt"
//   5. "WORKDIR" = the program folder, for this process and its children
//   6. the updater holder (a completely downloaded package is installed
//      by the browser process once it holds the single instance)
//   7. the engine's sub-process entry: a sub-process ends with the
//      engine's exit code
//   8. the login data (LoginDataHandOff), then BrowserProcessStartup
//
// Exit codes: a sub-process the engine's; a later start while one runs 1;
// the browser process 0 after its tear-down or after handing a waiting
// package to the updater, 2 when it could not start.
// Thread rules: the process's main thread.
#include <vector>

#include "app/startup/PlatformBackend.h"
#include "app/startup/StartupParts.h"

class ProcessEntry {
 public:
  static constexpr const char* kWorkDirVariable = "WORKDIR";

  // `argv` is writable: the login data's argument is blanked once read
  // (LoginDataHandOff).
  static int Run(int argc, char* const* argv, PlatformBackend& backend, StartupParts parts);
};
