#pragma once
// One picture being fetched by the viewer (`_tagURLInfo`): the URL, where
// the file goes, the response head, and the callback records handed to
// libnetfetch.so. The head request and the download have a record each, so
// that the head request's own end is never taken for the end of the
// download that follows it.
//
// The library's threads call the static callbacks; they reach the viewer
// only through its window: the head and the end of a task are sent (the
// thread waits until the window has handled them), progress is posted.
// Detach cuts the link: later callbacks do nothing, and an entry whose
// tasks are still running is kept alive until the process ends.
//
// Thread rules: the fields below the lock are the library threads'; the
// rest belong to the window's thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/WindowTypes.h"
#include "siblings/netfetch/netfetch.h"

namespace native {

struct PictureFetchEntryPoints {
  netfetch_get_http_head_fn get_http_head = nullptr;
  netfetch_add_task_fn add_download_task = nullptr;
};

class PictureFetch {
 public:
  // Messages to the window (wParam: the entry).
  static constexpr UINT kStatusMessage = 1124;    // lParam: the state
  static constexpr UINT kHeadMessage = 1125;      // the head is in head_text
  static constexpr UINT kProgressMessage = 1126;  // lParam: percent
  static constexpr UINT kSendTimeoutMs = 15000;

  PictureFetch(HWND window, std::string url);
  PictureFetch(const PictureFetch&) = delete;
  PictureFetch& operator=(const PictureFetch&) = delete;

  const std::string& Url() const { return url_; }
  std::string save_folder;
  std::string file_name;
  std::string full_path;
  bool running = false;
  std::int64_t expected_length = 0;

  // Starts the head request / the download; false when the library
  // refused (nothing will be reported then).
  bool RequestHead(const PictureFetchEntryPoints& library);
  bool StartDownload(const PictureFetchEntryPoints& library);
  // The head text the library reported (copied, at most 4096 characters).
  std::string HeadText() const;
  // The number after the head's first "Content-Length:" (any case); 0
  // when there is none.
  static std::int64_t ContentLength(const std::string& head);

  // No more messages to the window. True when no task is running, so the
  // entry may be freed; false when the caller must leave it alive.
  bool Detach();
  bool Busy() const { return outstanding_.load() > 0; }

 private:
  static void OnHeadStatus(void* context, std::int32_t state, std::int32_t, std::int32_t);
  static void OnStatus(void* context, std::int32_t state, std::int32_t, std::int32_t);
  static std::int32_t OnProgress(void* context, _tagDownloadProgress* progress);
  static void OnNotice(void* context, const char16_t* text);
  void Send(UINT message, LPARAM lparam);

  std::string url_;
  std::u16string head_url16_, url16_, folder16_, name16_;
  _tagCallBackInfo head_callbacks_{};
  _tagCallBackInfo download_callbacks_{};
  std::atomic<int> outstanding_{0};
  mutable std::mutex mutex_;
  HWND window_;  // null once detached
  std::string head_text_;
};

}  // namespace native
