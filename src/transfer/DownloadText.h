#pragma once
// The texts of the download tool: sizes as the rows show them and every
// row state's words in both interface languages.
// Thread rules: pure functions; any thread.
#include <cstdint>
#include <string>

namespace transfer {

// A row's state as the download library and the history report it.
enum DownloadTaskState : std::int32_t {
  kTaskIdle = 0,
  kTaskRunning = 1,
  kTaskFinished = 2,
  kTaskNetworkFailure = -1,  // also a history row whose file is gone
  kTaskTerminated = -2,
  kTaskFileFailure = -3,
  kTaskFolderFailure = -4,
};

class DownloadText {
 public:
  // "1023B", "1.00KB", "1.00MB"; no larger unit.
  static std::string FormatFileSize(double bytes);
  // The failure text of a negative state, with the error code appended
  // when it is above 0.
  static std::string FailureText(std::int32_t state, std::int32_t network_code, std::int32_t error_code, bool english);
  // Fixed texts by key: "stop", "stop_tip", "delete", "delete_tip",
  // "downloaded", "not_found", "open_failed", "no_downloads",
  // "duplicate_caption", "downloading_suffix", "exists_prefix",
  // "exists_question", "folder_title". Empty for an unknown key.
  static std::string Text(const std::string& key, bool english);
  // "暂无下载项" / "共有%d个下载项目", and the selected path after two blanks.
  static std::string StatusBar(std::size_t task_count, const std::string& selected_path, bool english);
};

}  // namespace transfer
