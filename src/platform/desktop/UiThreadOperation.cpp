/*
 * Runs operations from any thread on the thread owning a hidden message window. run queues the
 * operation under a ticket and sends that ticket; post registers it in a map and posts the ticket.
 * handleMessage takes the ticket's entry out under mutex_ and runs it unlocked, so withdrawn or
 * unregistered entries never run.
 */
#include "platform/desktop/UiThreadOperation.h"

#include "platform/desktop/DesktopApi.h"

namespace platform {

UiThreadOperation::UiThreadOperation() {
  // Messages to this window reach handleMessage; if creation fails, window_ stays null and every
  // later run or post fails at once.
  window_ = CreateMessageWindow("UiThreadOperation", [this](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return handleMessage(hwnd, msg, wparam, lparam);
  });
}

UiThreadOperation::~UiThreadOperation() {
  if (window_) DestroyWindow(window_);
  std::lock_guard lock(mutex_);
  queued_.clear();
  registered_.clear();
}

bool UiThreadOperation::run(std::function<void()> operation, UINT timeout_ms) {
  Ticket ticket = 0;
  {
    std::lock_guard lock(mutex_);
    if (!window_) return false;
    // Both forms draw from one counter starting at 1, so 0 never names an operation and post can
    // return it for failure.
    ticket = next_ticket_++;
    queued_.emplace_back(ticket, std::move(operation));
  }
  LRESULT ran = 0;
  const bool delivered = SendMessageTimeout(window_, kUiOperationSentMessage, ticket, 0, SMTO_BLOCK, timeout_ms, &ran);
  if (!delivered) {
    // Not taken in time: the message was withdrawn, so drop the operation too.
    std::lock_guard lock(mutex_);
    std::erase_if(queued_, [ticket](const auto& entry) { return entry.first == ticket; });
    return false;
  }
  return ran == 1;
}

UiThreadOperation::Ticket UiThreadOperation::post(std::function<void()> operation) {
  Ticket ticket = 0;
  {
    std::lock_guard lock(mutex_);
    if (!window_) return 0;
    ticket = next_ticket_++;
    registered_.emplace(ticket, std::move(operation));
  }
  // A failed post would leave the operation registered with no message to run it, so it is removed
  // again.
  if (!PostMessage(window_, kUiOperationPostedMessage, ticket, 0)) {
    unregister(ticket);
    return 0;
  }
  return ticket;
}

bool UiThreadOperation::unregister(Ticket ticket) {
  std::lock_guard lock(mutex_);
  return registered_.erase(ticket) > 0;
}

bool UiThreadOperation::isRegistered(Ticket ticket) const {
  std::lock_guard lock(mutex_);
  return registered_.count(ticket) > 0;
}

LRESULT UiThreadOperation::handleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != kUiOperationSentMessage && msg != kUiOperationPostedMessage) {
    return DefWindowProc(hwnd, msg, wparam, lparam);
  }
  std::function<void()> operation;
  {
    std::lock_guard lock(mutex_);
    if (msg == kUiOperationSentMessage) {
      // The message names its own operation: with several senders at once,
      // the first queued one may belong to a caller whose message comes later.
      for (auto it = queued_.begin(); it != queued_.end(); ++it) {
        if (it->first == wparam) {
          operation = std::move(it->second);
          queued_.erase(it);
          break;
        }
      }
    } else {
      auto it = registered_.find(wparam);
      if (it != registered_.end()) {
        operation = std::move(it->second);
        registered_.erase(it);
      }
    }
  }
  // An absent entry was withdrawn or unregistered first; returning 0 makes ran differ from 1, so
  // run reports false.
  if (!operation) return 0;
  operation();
  return 1;
}

}  // namespace platform
