#pragma once
// Starting programs: posix_spawn with an argument vector, never a shell, so
// no argument can change what runs. The child gets the parent's environment
// with the given overrides.
// Thread rules: Spawn from any thread. A Process object belongs to one
// thread at a time; Wait/WaitFor reap the child exactly once.
#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ExitStatus {
  bool exited = false;  // ended through exit(); `code` holds its value
  int code = -1;
  bool signaled = false;  // ended by a signal; `signal` holds it
  int signal = 0;
};

struct SpawnOptions {
  // Look the program up in PATH when argv[0] has no slash.
  bool search_path = false;
  // Working folder of the child; empty: the parent's.
  std::string working_folder;
  // Variables set (or, with nullopt, removed) in the child's environment.
  std::map<std::string, std::optional<std::string>> environment;
  // Redirect the child's standard output / error to these files (appended,
  // created 0600); empty: inherited.
  std::string stdout_file;
  std::string stderr_file;
};

class Process {
 public:
  // Starts argv[0] with `argv`. Null when it could not be started.
  static std::unique_ptr<Process> Spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

  explicit Process(pid_t pid);
  // Does not wait: a child still running is left to run (and is reaped by
  // nobody; call Wait when the exit matters).
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // Blocks until the child ends.
  ExitStatus Wait();
  // Waits at most `timeout_ms`; nullopt when it still runs.
  std::optional<ExitStatus> WaitFor(int timeout_ms);
  bool Kill(int signal_number);

 private:
  pid_t pid_;
  std::optional<ExitStatus> status_;
};

}  // namespace platform
