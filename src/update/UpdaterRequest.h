#pragma once
// What the client asks of the updater program, and how it is passed: the
// argument vector [updater, mode, JSON], started without a shell.
//   mode 0 (restart): {"ExeName", "Pid", "Sleep", "WorkDir"}
//   mode 1 (install): {"Busy", "CurrentVersion", "ExeName", "Kind", "Pid",
//                      "UpdateName", "WebDir"?, "WorkDir"}
// "Kind" ("application" or "web") and "CurrentVersion" (the version of that
// kind that runs now) bind the install: the package's signed manifest must
// name the same kind and a newer version.
// "HealthMs" (optional): how long the new version has to confirm its health.
// "StopAfterStep" (optional, tests only): the updater kills itself with
// SIGKILL after that step of the install, to prove every step recoverable.
// "Pid" is the client process the updater waits for; "UpdateName" the
// package, whose signature lies beside it (PackageVerifier::SignaturePathOf).
// "WebDir", only for a web package of a system-wide installation: the
// user's own web folder the package goes to instead of the program folder.
// Keys are written in sorted order, compactly.
// Thread rules: a plain value.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

struct UpdaterRequest {
  enum class Mode { kRestart = 0, kInstall = 1 };

  Mode mode = Mode::kRestart;
  std::string exe_name;         // the client executable to start afterwards
  std::string work_dir;         // the program folder, no trailing slash
  std::string update_name;      // the package (install only)
  std::string web_dir;          // install only: the per-user web folder, or empty
  pid_t pid = 0;                // the client to wait for (0: none)
  int sleep_seconds = 2;        // restart only, when there is no pid to wait for
  std::string kind;             // install only: "application" or "web"
  std::string current_version;  // install only
  int health_ms = 0;            // 0: the updater's default
  int stop_after_step = 0;      // 0: none

  std::string ToJson() const;
  std::vector<std::string> ToArgv(const std::string& updater_path) const;
  // From the updater's own argv (argv[1] mode, argv[2] JSON).
  static std::optional<UpdaterRequest> FromArgv(int argc, char** argv);
};
