/*
 * Builds the download tool's display strings from a fixed table of Chinese and English texts keyed
 * by name. Text looks a key up and picks the language; FailureText and StatusBar combine table
 * entries and fill the first "%d" of a pattern with a number through WithNumber. FormatFileSize
 * formats a byte count in units of 1024.
 */
#include "transfer/DownloadText.h"

#include <cstdio>
#include <map>
#include <utility>

namespace transfer {

namespace {

std::string Printf(const char* format, double value) {
  char buffer[64];
  // snprintf writes at most the buffer's size, cutting a longer result short instead of writing
  // past it.
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

std::string WithNumber(const std::string& pattern, std::int32_t number) {
  // Only the first "%d" is replaced, and a pattern without one comes back unchanged:
  // ("Error：%d...", 5) gives "Error：5...".
  const auto at = pattern.find("%d");
  if (at == std::string::npos) return pattern;
  return pattern.substr(0, at) + std::to_string(number) + pattern.substr(at + 2);
}

// Chinese, English.
const std::map<std::string, std::pair<const char*, const char*>>& Texts() {
  // A function-local static, built once on the first call; initialization of such statics is
  // thread-safe in C++11, which the header's any-thread rule relies on.
  static const std::map<std::string, std::pair<const char*, const char*>> texts = {
      {"stop", {"停止", "Stop"}},
      {"stop_tip", {"停止下载", "Stop download"}},
      {"delete", {"删除", "Delete"}},
      {"delete_tip", {"删除下载记录", "Deleted download history"}},
      {"downloaded", {"下载完成", "Downloaded"}},
      {"not_found", {"文件未找到", "File not found"}},
      {"open_failed", {"文件不存在，打开失败。", "File does not exist, open failed."}},
      {"no_downloads", {"暂无下载项", "No downloads"}},
      {"count", {"共有%d个下载项目", "A total of %d downloads"}},
      {"duplicate_caption", {"重复下载警告", "download repeated warn!"}},
      {"downloading_suffix", {" 已在下载中。", "Already downloading..."}},
      {"exists_prefix", {"该文件已保存在：", "File Already exist:"}},
      {"exists_question", {"\n是否需要删除并重新下载？", "\nNeed to delete for redownloading?"}},
      {"folder_title", {"请选择下载保存文件夹：", "请选择下载保存文件夹："}},
      {"failed", {"下载失败，请重试！", "Download failed, Please try again!"}},
      {"folder_failed", {"创建文件夹失败。", "Create folder failed..."}},
      {"file_failed", {"文件创建失败。", "Create file failed..."}},
      {"terminated", {"下载被终止。", "Download is terminated..."}},
      {"network", {"网络异常：%d", "Network anomaly：%d"}},
      {"error", {"错误：%d。", "Error：%d..."}},
  };
  return texts;
}

}  // namespace

std::string DownloadText::FormatFileSize(double bytes) {
  // Thresholds are powers of 1024: 1023 gives "1023B", 1536 gives "1.50KB", 1048576 gives
  // "1.00MB"; larger sizes stay in MB.
  if (bytes < 1024) return Printf("%.0fB", bytes);
  if (bytes < 1048576) return Printf("%.02fKB", bytes / 1024);
  return Printf("%.02fMB", bytes / 1048576);
}

std::string DownloadText::Text(const std::string& key, bool english) {
  const auto found = Texts().find(key);
  // An unknown key yields an empty string, so callers that append it add nothing.
  if (found == Texts().end()) return {};
  return english ? found->second.second : found->second.first;
}

std::string DownloadText::FailureText(std::int32_t state, std::int32_t network_code, std::int32_t error_code,
                                      bool english) {
  std::string text;
  // The default case covers every other state, positive ones included, with the generic failure
  // text.
  switch (state) {
    case kTaskFolderFailure: text = Text("folder_failed", english); break;
    case kTaskFileFailure: text = Text("file_failed", english); break;
    case kTaskTerminated: text = Text("terminated", english); break;
    // State -1 with network code 404 in English gives "Network anomaly：404".
    case kTaskNetworkFailure: text = WithNumber(Text("network", english), network_code); break;
    default: text = Text("failed", english); break;
  }
  // Zero or negative error codes add nothing; error 12 in English appends "Error：12...", giving
  // e.g. "Create file failed...Error：12...".
  if (error_code > 0) text += WithNumber(Text("error", english), error_code);
  return text;
}

std::string DownloadText::StatusBar(std::size_t task_count, const std::string& selected_path, bool english) {
  // Three tasks in English give "A total of 3 downloads"; zero tasks use the separate
  // "no_downloads" text.
  std::string text = task_count == 0 ? Text("no_downloads", english)
                                     : WithNumber(Text("count", english), static_cast<std::int32_t>(task_count));
  // An empty path adds nothing, not even the two blanks.
  if (!selected_path.empty()) text += "  " + selected_path;
  return text;
}

}  // namespace transfer
