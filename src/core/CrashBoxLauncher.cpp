#include "core/CrashBoxLauncher.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstring>

extern char** environ;

namespace {

// Filled before any crash; the handler only reads it.
char g_program[PATH_MAX];

void closeInheritedDescriptors() {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0) return;
#endif
  for (int fd = 3; fd < 65536; ++fd) ::close(fd);
}

}  // namespace

bool CrashBoxLauncher::Prepare(const std::filesystem::path& program) {
  const std::string text = program.string();
  if (text.empty() || text.size() >= sizeof g_program) {
    g_program[0] = '\0';
    return false;
  }
  std::memcpy(g_program, text.c_str(), text.size() + 1);
  return true;
}

void CrashBoxLauncher::Show(const char* text, const char* title) {
  if (g_program[0] == '\0') return;
  // _Fork, unlike fork, runs no fork handlers: the crashed process's locks
  // are never touched.
  const pid_t child = ::_Fork();
  if (child != 0) return;  // the parent (or a failed fork) goes on ending
  ::setsid();              // away from the crashed client's terminal job and its signals
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  closeInheritedDescriptors();
  char* const argv[] = {g_program, const_cast<char*>(title), const_cast<char*>(text), nullptr};
  ::execve(g_program, argv, environ);
  ::_exit(127);
}
