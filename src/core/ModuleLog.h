#pragma once
// A per-module log file beside the executable ("tmp.txt", "autoupdate.txt",
// "AgoraCallBack.txt"): the full path is built once, on first use, from the
// program folder of that moment and kept for the life of the process; every
// line goes through LogToFile (same format and 1 MiB rule).
// Thread rules: Write may be called from any thread; the path is built under
// std::call_once. The three named writers live until process exit.
#include <mutex>
#include <string>

class ModuleLog {
 public:
  explicit ModuleLog(std::string file_name);
  ModuleLog(const ModuleLog&) = delete;
  ModuleLog& operator=(const ModuleLog&) = delete;

  // Same answers as LogToFile: 0 written, -1 not written.
  int Write(const std::string& message);
  // printf-style form; longer than 4,095 bytes or empty: nothing written, -1.
  int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const std::string& Path();

 private:
  std::string file_name_;
  std::once_flag path_once_;
  std::string path_;
};

// "tmp.txt": the enterprise-change notification.
ModuleLog& TmpTxtLog();
// "autoupdate.txt": the updater.
ModuleLog& AutoUpdateLog();
// "AgoraCallBack.txt": the signaling callback receiver.
ModuleLog& AgoraCallBackLog();
