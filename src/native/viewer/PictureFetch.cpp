/*
 * Wraps one libnetfetch fetch. RequestHead and StartDownload hand the library a callback record
 * and UTF-16 copies of the strings, and count each accepted task in outstanding_. The static
 * callbacks run on library threads with the entry as context and turn states, progress and the
 * head text into messages to the window. Send blocks the calling thread until the window handles
 * the message or the timeout passes, while progress is only posted. Detach clears window_ under
 * the mutex and reports whether outstanding_ has reached zero.
 */
#include "native/viewer/PictureFetch.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/desktop/DesktopApi.h"
#include "platform/os/Utf16.h"

namespace native {

namespace {
constexpr std::size_t kHeadTextLimit = 4096;
}

// The head record has no progress handler and the download record no notice handler, so each task
// reports only through its own callbacks.
PictureFetch::PictureFetch(HWND window, std::string url) : url_(std::move(url)), window_(window) {
  head_callbacks_ = {this, &PictureFetch::OnHeadStatus, nullptr, &PictureFetch::OnNotice};
  download_callbacks_ = {this, &PictureFetch::OnStatus, &PictureFetch::OnProgress, nullptr};
}

bool PictureFetch::RequestHead(const PictureFetchEntryPoints& library) {
  if (!library.get_http_head) return false;
  // Kept in a member, so the pointer given to the library stays valid as long as the entry lives.
  head_url16_ = platform::Utf8ToUtf16(url_);
  // Counted before the call, since a callback may come before it returns; a zero return means the
  // library refused, and the count is taken back.
  ++outstanding_;
  if (library.get_http_head(&head_callbacks_, head_url16_.c_str()) != 0) return true;
  --outstanding_;
  return false;
}

bool PictureFetch::StartDownload(const PictureFetchEntryPoints& library) {
  if (!library.add_download_task) return false;
  url16_ = platform::Utf8ToUtf16(url_);
  folder16_ = platform::Utf8ToUtf16(save_folder);
  name16_ = platform::Utf8ToUtf16(file_name);
  ++outstanding_;
  if (library.add_download_task(&download_callbacks_, url16_.c_str(), name16_.c_str(), folder16_.c_str(), 1) != 0) {
    return true;
  }
  --outstanding_;
  return false;
}

std::string PictureFetch::HeadText() const {
  std::lock_guard lock(mutex_);
  return head_text_;
}

std::int64_t PictureFetch::ContentLength(const std::string& head) {
  static constexpr std::string_view kName = "content-length:";
  // Only the head's characters are lowered, since the pattern is already lower case; the first
  // match wins.
  auto it = std::search(head.begin(), head.end(), kName.begin(), kName.end(),
                        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  if (it == head.end()) return 0;
  const std::size_t at = static_cast<std::size_t>(it - head.begin()) + kName.size();
  // strtoll skips the spaces after the colon: "Content-Length: 2048" gives 2048, and a missing or
  // negative number gives 0.
  const long long value = std::strtoll(head.c_str() + at, nullptr, 10);
  return value > 0 ? value : 0;
}

bool PictureFetch::Detach() {
  std::lock_guard lock(mutex_);
  window_ = nullptr;
  // Callbacks that read window_ after this see null and send nothing.
  return outstanding_.load() == 0;
}

void PictureFetch::Send(UINT message, LPARAM lparam) {
  HWND window;
  {
    std::lock_guard lock(mutex_);
    window = window_;
  }
  // The message is sent outside the lock, so a window handler that calls HeadText or Detach cannot
  // block on mutex_.
  if (!window) return;
  LRESULT ignored = 0;
  // wParam is the entry itself, so the window can tell its fetches apart.
  platform::SendMessageTimeout(window, message, reinterpret_cast<WPARAM>(this), lparam, platform::SMTO_BLOCK,
                               kSendTimeoutMs, &ignored);
}

void PictureFetch::OnHeadStatus(void* context, std::int32_t state, std::int32_t, std::int32_t) {
  auto* self = static_cast<PictureFetch*>(context);
  // A running state says nothing yet; only an end state counts the head task down.
  if (state == NETFETCH_STATE_RUNNING) return;
  // The head itself came through the notice; only a request that got no
  // head at all ends the fetch here.
  if (state != NETFETCH_STATE_FINISHED) self->Send(kStatusMessage, state);
  --self->outstanding_;
}

void PictureFetch::OnStatus(void* context, std::int32_t state, std::int32_t, std::int32_t) {
  auto* self = static_cast<PictureFetch*>(context);
  self->Send(kStatusMessage, state);
  // Every state is forwarded, but only an end state ends the task.
  if (state != NETFETCH_STATE_RUNNING) --self->outstanding_;
}

std::int32_t PictureFetch::OnProgress(void* context, _tagDownloadProgress* progress) {
  auto* self = static_cast<PictureFetch*>(context);
  std::lock_guard lock(self->mutex_);
  // Posted under the lock, so Detach cannot clear window_ between the check and the post.
  if (self->window_ && progress) {
    platform::PostMessage(self->window_, kProgressMessage, reinterpret_cast<WPARAM>(self), progress->percent);
  }
  return 0;
}

void PictureFetch::OnNotice(void* context, const char16_t* text) {
  auto* self = static_cast<PictureFetch*>(context);
  {
    std::lock_guard lock(self->mutex_);
    std::u16string_view view = text ? std::u16string_view(text) : std::u16string_view();
    // Cut to 4096 UTF-16 units before the conversion.
    if (view.size() > kHeadTextLimit) view = view.substr(0, kHeadTextLimit);
    self->head_text_ = platform::Utf16ToUtf8(view);
  }
  self->Send(kHeadMessage, 0);
}

}  // namespace native
