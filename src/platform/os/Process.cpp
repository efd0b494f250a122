/*
 * Starts programs with posix_spawn or posix_spawnp from copied arguments and an environment built
 * from the parent's plus overrides, with the working folder and output files set as spawn file
 * actions. Wait blocks and WaitFor polls waitpid, and both cache the decoded ExitStatus in
 * status_, so the child is reaped once and later calls answer from the cache.
 */
#include "platform/os/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform {
namespace {

// Any raw value that is neither a normal exit nor a death by signal keeps the defaults: exited and
// signaled false, code -1.
ExitStatus decode(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) {
    status.exited = true;
    status.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    status.signaled = true;
    status.signal = WTERMSIG(raw);
  }
  return status;
}

// Keeps each parent entry whose key is not overridden, then appends the overrides that carry a
// value, so a nullopt override drops the variable: a parent with PATH=/bin and LANG=C, given
// {LANG: "de", HOME: nullopt}, yields PATH=/bin and LANG=de.
std::vector<std::string> childEnvironment(const SpawnOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    std::string key = entry.substr(0, entry.find('='));
    if (options.environment.count(key) == 0) env.push_back(std::move(entry));
  }
  for (const auto& [key, value] : options.environment) {
    if (value) env.push_back(key + "=" + *value);
  }
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::unique_ptr<Process> Process::Spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty() || argv[0].empty()) return nullptr;
  std::vector<std::string> args = argv;
  std::vector<std::string> env = childEnvironment(options);
  std::vector<char*> arg_ptrs = pointers(args);
  std::vector<char*> env_ptrs = pointers(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.working_folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_folder.c_str());
  }
  // Appended, so successive children add to one log rather than truncating it.
  const int flags = O_WRONLY | O_CREAT | O_APPEND;
  if (!options.stdout_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdout_file.c_str(), flags, 0600);
  }
  if (!options.stderr_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderr_file.c_str(), flags, 0600);
  }
  // The child starts with default signal handling and an empty mask, not
  // with whatever the calling thread had blocked or ignored.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int rc = options.search_path
               ? ::posix_spawnp(&pid, args[0].c_str(), &actions, &attr, arg_ptrs.data(), env_ptrs.data())
               : ::posix_spawn(&pid, args[0].c_str(), &actions, &attr, arg_ptrs.data(), env_ptrs.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return nullptr;
  return std::make_unique<Process>(pid);
}

Process::Process(pid_t pid) : pid_(pid) {}

Process::~Process() = default;

ExitStatus Process::Wait() {
  if (status_) return *status_;
  int raw = 0;
  pid_t rc;
  while ((rc = ::waitpid(pid_, &raw, 0)) < 0 && errno == EINTR) {
  }
  // Any other waitpid failure is cached as the default status, exited false and code -1.
  status_ = rc == pid_ ? decode(raw) : ExitStatus{};
  return *status_;
}

std::optional<ExitStatus> Process::WaitFor(int timeout_ms) {
  if (status_) return status_;
  // Polls with a short sleep: no SIGCHLD handler is ours to install, and
  // pidfd would tie us to newer kernels than some users run.
  struct timespec start {};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int raw = 0;
    pid_t rc = ::waitpid(pid_, &raw, WNOHANG);
    if (rc == pid_) {
      status_ = decode(raw);
      return status_;
    }
    if (rc < 0 && errno != EINTR) {
      status_ = ExitStatus{};
      return status_;
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds are combined so that a negative nanosecond difference still works
    // out: a start at 5.900 s and a now of 6.100 s give 1000 - 800 = 200 ms.
    long elapsed_ms = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    // Checked only after one poll, so a timeout of 0 or less still reaps a child that has already
    // ended.
    if (elapsed_ms >= timeout_ms) return std::nullopt;
    struct timespec pause {
      0, 2 * 1000 * 1000
    };
    ::nanosleep(&pause, nullptr);
  }
}

bool Process::Kill(int signal_number) {
  // Once the child is reaped, its pid may belong to another process, so no signal is sent.
  if (status_) return false;
  return ::kill(pid_, signal_number) == 0;
}

}  // namespace platform
