/*
 * Gives each module its own log file in the folder LogFolder chooses, and sends every line through
 * LogToFile. Printf formats into a fixed stack buffer before calling Write, which builds the file
 * path on first use.
 */
#include "core/ModuleLog.h"

#include "core/LogFolder.h"

#include <cstdarg>
#include <cstdio>

#include "core/Log.h"
#include "platform/os/Paths.h"

ModuleLog::ModuleLog(std::string file_name) : file_name_(std::move(file_name)) {}

const std::string& ModuleLog::Path() {
  // The path is joined once, on the first call from any thread. Every later call returns that same
  // string.
  std::call_once(path_once_, [this] { path_ = (LogFolder::Path() / file_name_).string(); });
  return path_;
}

int ModuleLog::Write(const std::string& message) { return LogToFile(Path(), message); }

int ModuleLog::Printf(const char* format, ...) {
  char buffer[kLogMessageBufferBytes];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // vsnprintf returns the length the text would have had. A 5,000-byte message therefore gives
  // 5,000, which is at least the 4,096-byte buffer, so it is dropped rather than cut short.
  if (length <= 0 || length >= kLogMessageBufferBytes) return -1;
  return Write(std::string(buffer, static_cast<size_t>(length)));
}

ModuleLog& TmpTxtLog() {
  // The writer is created on the heap and never deleted, so it stays usable during static
  // destruction at exit.
  static ModuleLog* log = new ModuleLog("tmp.txt");  // lives until exit
  return *log;
}

ModuleLog& AutoUpdateLog() {
  static ModuleLog* log = new ModuleLog("autoupdate.txt");
  return *log;
}

ModuleLog& AgoraCallBackLog() {
  static ModuleLog* log = new ModuleLog("AgoraCallBack.txt");
  return *log;
}
