/*
 * Implements the instance window. Create makes the message window, opens the listening channel and
 * an eventfd, and only then starts a listener thread that polls both. On that thread, Deliver
 * turns each accepted message into a posted window message; copy-data texts go through a locked
 * queue, which is the only place the text crosses threads. On the user-interface thread,
 * HandleMessage takes one queued text per posted notice. Destroy wakes the listener through the
 * eventfd, joins it, closes the channel and descriptor, destroys the window and drops any texts
 * not yet handled; the destructor calls it too.
 */
#include "app/startup/InstanceWindow.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "bridge/browser/CJSMessageMgr.h"
#include "core/Log.h"
#include "app/startup/SingleInstance.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/os/ThreadSignalStack.h"

namespace {

constexpr const char* kLogCategory = "MainLogic";

// This is the default come-forward handler. A failure to reach the start window is only logged.
void RaiseActivateEvent() {
  if (!CJSMessageMgr::Instance().SendEventToStartWindow(InstanceWindow::kActivateEvent, {std::string()}))
    LogToFile_Ex(kLogCategory, "msg_onactivate: no start window to tell");
}

void DropCopyData(const std::string& text) {
  // The text may carry sign-in data: only its size is logged.
  LogToFile_Ex(kLogCategory, "copy-data of %zu bytes dropped: nothing receives it yet", text.size());
}

}  // namespace

// Both handlers start as the defaults, and the setters swap a null handler for a default one, so
// each handler is always callable.
InstanceWindow::InstanceWindow() : come_forward_(RaiseActivateEvent), copy_data_(DropCopyData) {}

InstanceWindow::~InstanceWindow() { Destroy(); }

void InstanceWindow::SetComeForwardHandler(ComeForwardHandler handler) {
  come_forward_ = handler ? std::move(handler) : ComeForwardHandler(RaiseActivateEvent);
}

void InstanceWindow::SetCopyDataHandler(CopyDataHandler handler) {
  copy_data_ = handler ? std::move(handler) : CopyDataHandler(DropCopyData);
}

bool InstanceWindow::Create() {
  // A second Create while the window exists does nothing and reports success.
  if (hwnd_) return true;
  hwnd_ = platform::CreateMessageWindow(
      SingleInstance::kWindowName, [this](HWND h, UINT m, WPARAM w, LPARAM l) { return HandleMessage(h, m, w, l); });
  if (!hwnd_) {
    LogToFile_Ex(kLogCategory, "instance window could not be created");
    return false;
  }
  server_ = platform::LocalChannelServer::Listen(SingleInstance::kWindowName);
  // The descriptor is non-blocking and close-on-exec, so programs started from here do not inherit
  // it.
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (!server_ || wake_fd_ < 0) {
    LogToFile_Ex(kLogCategory, "instance window: no listening socket, later starts will not find this one");
    // Destroy undoes the partial set-up: it resets the channel and destroys the window.
    Destroy();
    return false;
  }
  // The thread starts only once server_ and wake_fd_ are set, because Listen reads both without a
  // lock.
  listener_ = platform::ThreadSignalStack::StartThread([this] { Listen(); });
  return true;
}

void InstanceWindow::StopListening() {
  // When no thread was started, only the channel and the descriptor are cleaned up. A repeat call
  // finds both already gone.
  if (listener_.joinable()) {
    const std::uint64_t one = 1;
    // Writing to the eventfd makes it readable. poll then returns with the wake entry set, Listen
    // returns, and join can finish.
    if (write(wake_fd_, &one, sizeof one) < 0) LogToFile_Ex(kLogCategory, "instance window: wake failed");
    listener_.join();
  }
  server_.reset();  // removes the socket: later starts find nobody
  if (wake_fd_ >= 0) close(wake_fd_);
  wake_fd_ = -1;
}

void InstanceWindow::Destroy() {
  StopListening();
  if (hwnd_) {
    // hwnd_ is cleared before the destroy call, so Windows() is empty from here on.
    HWND hwnd = hwnd_;
    hwnd_ = nullptr;
    platform::DestroyWindow(hwnd);
  }
  std::lock_guard lock(queue_mutex_);
  // Texts still waiting are discarded without reaching the handler.
  copy_data_queue_.clear();
}

void InstanceWindow::Prepare(HWND /*platform_window*/) { Create(); }

std::vector<HWND> InstanceWindow::Windows() const {
  if (hwnd_ && platform::IsWindow(hwnd_)) return {hwnd_};
  return {};
}

void InstanceWindow::Listen() {
  // Entry 0 is the channel and entry 1 is the wake descriptor.
  pollfd fds[2] = {{server_->fd(), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  while (true) {
    fds[0].revents = fds[1].revents = 0;
    // poll waits with no timeout. An interrupted wait is retried, but any other error ends the
    // thread, and the window then stops receiving from the channel.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      LogToFile_Ex(kLogCategory, "instance window: poll failed (%d)", errno);
      return;
    }
    // The wake entry is checked first, so a stop request wins even while a sender is waiting.
    if (fds[1].revents) return;
    if (fds[0].revents) server_->ServePending([this](const platform::ChannelMessage& m) { return Deliver(m); });
  }
}

// Returns 1 when a window message was posted and 0 when it was refused or could not be posted;
// this value is handed back to ServePending.
std::int32_t InstanceWindow::Deliver(const platform::ChannelMessage& message) {
  HWND hwnd = hwnd_;  // set before the thread started, cleared only after it ended
  if (message.number == SingleInstance::kComeForwardMessage) {
    // The message carries nothing: whatever a sender added is not passed on.
    return platform::PostMessage(hwnd, SingleInstance::kComeForwardMessage, 0, 0) ? 1 : 0;
  }
  if (message.number == WM_COPYDATA) {
    {
      std::lock_guard lock(queue_mutex_);
      // The text is queued before the notice is posted, so it is already there when the notice
      // arrives. If the post fails, the text stays queued until a later notice takes it or Destroy
      // drops it.
      copy_data_queue_.push_back(message.text);
    }
    return platform::PostMessage(hwnd, kCopyDataQueuedMessage, 0, 0) ? 1 : 0;
  }
  LogToFile_Ex(kLogCategory, "instance window: message %u from process %d refused", message.number,
               static_cast<int>(message.sender_pid));
  return 0;
}

LRESULT InstanceWindow::HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == SingleInstance::kComeForwardMessage) {
    come_forward_();
    return 0;
  }
  if (msg == kCopyDataQueuedMessage) {
    std::string text;
    {
      std::lock_guard lock(queue_mutex_);
      // A notice that finds the queue empty does nothing.
      if (copy_data_queue_.empty()) return 0;
      text = std::move(copy_data_queue_.front());
      copy_data_queue_.pop_front();
    }
    // The handler runs outside the lock, so the listener can keep appending while the handler
    // works.
    copy_data_(text);
    return 0;
  }
  return platform::DefWindowProc(hwnd, msg, wparam, lparam);
}
