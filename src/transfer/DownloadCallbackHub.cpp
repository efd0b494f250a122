/*
 * Queues library-thread download events for the window's thread, posting one wake message until
 * Take empties the queue. Consecutive progress of one task is merged, and Detach drops window and
 * queue so later pushes fail.
 */
#include "transfer/DownloadCallbackHub.h"

#include <utility>

#include "platform/desktop/DesktopApi.h"

namespace transfer {

DownloadCallbackHub::DownloadCallbackHub(HWND window, UINT wake_message)
    : window_(window), wake_message_(wake_message) {}

bool DownloadCallbackHub::Push(DownloadEvent event) {
  std::lock_guard lock(mutex_);
  if (!window_) return false;
  // Progress comes often; only the latest of a task is worth drawing.
  if (event.kind == DownloadEvent::Kind::kProgress && !events_.empty() &&
      events_.back().kind == DownloadEvent::Kind::kProgress && events_.back().task_id == event.task_id) {
    events_.back() = std::move(event);
  } else {
    events_.push_back(std::move(event));
  }
  // A post never waits for the receiving thread.
  if (!wake_pending_) wake_pending_ = platform::PostMessage(window_, wake_message_, 0, 0);
  return true;
}

std::deque<DownloadEvent> DownloadCallbackHub::Take() {
  std::lock_guard lock(mutex_);
  wake_pending_ = false;
  return std::exchange(events_, {});
}

void DownloadCallbackHub::Detach() {
  std::lock_guard lock(mutex_);
  window_ = nullptr;
  events_.clear();
}

bool DownloadCallbackHub::IsAttached() const {
  std::lock_guard lock(mutex_);
  return window_ != nullptr;
}

}  // namespace transfer
