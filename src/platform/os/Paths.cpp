#include "platform/os/Paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace platform {
namespace {

// An environment value only counts when it is an absolute path: the XDG
// rules say relative values are invalid and must be ignored.
bool absoluteEnv(const char* name, fs::path& out) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return false;
  out = value;
  return true;
}

fs::path homeFolder() {
  fs::path home;
  if (absoluteEnv("HOME", home)) return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return "/";
}

fs::path xdgOrDefault(const char* name, const char* under_home) {
  fs::path value;
  if (absoluteEnv(name, value)) return value;
  return homeFolder() / under_home;
}

// Creates `dir` with mode 0700 when missing (its parent must exist: nothing
// is created in a shared folder on our behalf). An existing entry must be a
// real folder (not a link) owned by us that nobody else could ever write
// into: a folder open to other writers may already hold their files (a
// planted socket or lock), so it is refused rather than tightened. A folder
// that others could only read is tightened to 0700. The checks run on the
// opened folder itself, so a swap between check and use changes nothing.
bool ensurePrivateFolder(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 022) == 0;
  if (ok && (st.st_mode & 0777) != 0700) ok = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return ok;
}

// Without XDG_RUNTIME_DIR (no login session: cron, su, ssh without
// systemd): a folder of ours in /tmp. /tmp is shared, so the name may have
// been taken by someone else first; ensurePrivateFolder then refuses it.
fs::path fallbackRuntimeFolder() { return fs::path("/tmp") / ("veltrion-runtime-" + std::to_string(::getuid())); }

}  // namespace

fs::path ExecutablePath() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

namespace {

std::mutex g_program_folder_mutex;
fs::path g_program_folder;  // guarded by g_program_folder_mutex; empty: not handed over

}  // namespace

void SetProgramFolder(const fs::path& folder) {
  std::lock_guard<std::mutex> lock(g_program_folder_mutex);
  g_program_folder = folder.is_absolute() ? folder : fs::path();
}

fs::path ProgramFolder() {
  {
    std::lock_guard<std::mutex> lock(g_program_folder_mutex);
    if (!g_program_folder.empty()) return g_program_folder;
  }
  fs::path value;
  if (absoluteEnv("VELTRION_PROGRAM_DIR", value)) return value;
  return ExecutablePath().parent_path();
}

fs::path HomeFolder() { return homeFolder(); }

fs::path DataHome() { return xdgOrDefault("XDG_DATA_HOME", ".local/share"); }
fs::path ConfigHome() { return xdgOrDefault("XDG_CONFIG_HOME", ".config"); }
fs::path CacheHome() { return xdgOrDefault("XDG_CACHE_HOME", ".cache"); }
fs::path StateHome() { return xdgOrDefault("XDG_STATE_HOME", ".local/state"); }

fs::path RuntimeFolder() {
  fs::path dir;
  if (!absoluteEnv("XDG_RUNTIME_DIR", dir)) {
    dir = fallbackRuntimeFolder();
  } else {
    // The session normally made it; a redirected one may need its parents.
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
  }
  if (!ensurePrivateFolder(dir)) return {};
  return dir;
}

std::string KernelObjectPrefix() {
  std::string prefix = "veltrion_" + std::to_string(::getuid()) + "_";
  if (const char* extra = std::getenv("VELTRION_KOBJ_PREFIX")) {
    for (const char* p = extra; *p != '\0'; ++p) {
      // Shared-memory and semaphore names allow no slash after the first.
      prefix += (*p == '/') ? '_' : *p;
    }
  }
  return prefix;
}

}  // namespace platform
