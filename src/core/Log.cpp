/*
 * Appends time-stamped lines to log files, opening and closing the file for each line and writing
 * each line in one write call. The general log's path is fixed the first time GeneralLogPath is
 * asked: a path handed over by SetGeneralLogPath before then wins, and otherwise the log folder's
 * Veltrion.log is used. Once fixed, later hand-overs are refused. LogToFile_Ex formats into a
 * fixed stack buffer and appends to that general path.
 */
#include "core/Log.h"

#include "core/LogFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <atomic>
#include <mutex>

#include "platform/os/Paths.h"

namespace {

// The time stamp changes once a second; formatting it (localtime_r and
// snprintf) for every line would cost more than the write itself.
struct TimeStampCache {
  long long second = -1;
  char text[64] = {};
  int length = 0;
};

const char* currentTimeStamp(int& length) {
  // Per thread, so the cache needs no lock.
  thread_local TimeStampCache cache;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec != cache.second) {
    cache.length = FormatLogTime(now.tv_sec, cache.text, sizeof cache.text);
    cache.second = now.tv_sec;
  }
  length = cache.length;
  return cache.text;
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The log path another process handed over (a render process writes into
// the browser process's log); empty: the program folder's.
std::mutex g_handed_path_mutex;
std::string g_handed_path;  // guarded by g_handed_path_mutex
std::atomic<bool> g_path_fixed{false};

struct GeneralLog {
  std::string path;
  GeneralLog() {
    {
      std::lock_guard<std::mutex> lock(g_handed_path_mutex);
      path = g_handed_path;
    }
    // The chosen path is also noted in the runtime folder's tmp.log when a runtime folder exists.
    if (path.empty()) path = (LogFolder::Path() / "Veltrion.log").string();
    // From here on SetGeneralLogPath refuses any new path.
    g_path_fixed = true;
    std::filesystem::path runtime = platform::RuntimeFolder();
    if (!runtime.empty()) {
      const std::string note = (runtime / "tmp.log").string();
      LogToFile(note, "LogToFile_Ex Set LogFileName");
      LogToFile(note, path);
    }
  }
};

}  // namespace

int FormatLogTime(long long epoch_seconds, char* out, int out_size) {
  time_t t = static_cast<time_t>(epoch_seconds);
  struct tm local {};
  ::localtime_r(&t, &local);
  int n = std::snprintf(out, static_cast<size_t>(out_size), "%4d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  // snprintf reports the length it would have written; clamping to out_size - 1 keeps callers from
  // copying past what was stored.
  return n < out_size ? n : out_size - 1;
}

namespace {

int appendLine(const char* path, const char* message, size_t message_size) {
  if (path == nullptr || path[0] == '\0') return -1;
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  // The size rule looks at the open descriptor: one fstat instead of a
  // second lookup by name.
  struct stat st {};
  // A file already over the limit is emptied before the line is added, so the log starts over
  // instead of rotating.
  if (::fstat(fd, &st) == 0 && st.st_size > kLogFileLimitBytes) {
    if (::ftruncate(fd, 0) != 0) {
      ::close(fd);
      return -1;
    }
  }

  int stamp_length = 0;
  const char* stamp = currentTimeStamp(stamp_length);
  static constexpr char kOpen[] = "[ ";
  static constexpr char kClose[] = " ]    ";
  // Two bytes for "[ ", the stamp, six for " ]    ", the message and a newline: a 19-character
  // stamp and a 10-byte message give 38.
  const size_t total = 2 + static_cast<size_t>(stamp_length) + 6 + message_size + 1;

  // One write per line so that concurrent writers never interleave.
  char small[1024];
  std::string large;
  char* line = small;
  // Only lines longer than the stack buffer use the heap.
  if (total > sizeof small) {
    large.resize(total);
    line = large.data();
  }
  char* p = line;
  std::memcpy(p, kOpen, 2);
  p += 2;
  std::memcpy(p, stamp, static_cast<size_t>(stamp_length));
  p += stamp_length;
  std::memcpy(p, kClose, 6);
  p += 6;
  std::memcpy(p, message, message_size);
  p += message_size;
  *p = '\n';

  bool written = writeAll(fd, line, total);
  int closed = ::close(fd);
  return (written && closed == 0) ? 0 : -1;
}

}  // namespace

int LogToFile(const std::string& path, const std::string& message) {
  return appendLine(path.c_str(), message.data(), message.size());
}

bool SetGeneralLogPath(const std::string& path) {
  // Accepts only an absolute path, and only before the general path has been fixed.
  if (path.empty() || path[0] != '/' || g_path_fixed) return false;
  std::lock_guard<std::mutex> lock(g_handed_path_mutex);
  g_handed_path = path;
  return true;
}

const std::string& GeneralLogPath() {
  static const GeneralLog general;  // computed once, thread-safe
  return general.path;
}

int LogToFile_Ex(const char* /*category*/, const char* format, ...) {
  char buffer[kLogMessageBufferBytes];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // A vsnprintf error comes back as its negative value; an empty message writes no line and
  // returns 0.
  if (length <= 0) return length;
  // A message that did not fit is dropped whole rather than logged truncated.
  if (length >= kLogMessageBufferBytes) return -1;

  if (appendLine(GeneralLogPath().c_str(), buffer, static_cast<size_t>(length)) != 0) return -1;
  return length;
}
