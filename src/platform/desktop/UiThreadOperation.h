#pragma once
// The door through which any thread gets work done on a manager's
// user-interface thread. The manager owns one of these; it owns a hidden
// message-only window on the thread that constructed it.
//
// Sent form (run, call): the operation is queued under the lock and
// message 9112 naming it is sent to the window with a time-out (15,000 ms
// by default); the window procedure takes that operation from the queue and
// runs it while the caller waits. On the owning thread the send is a direct
// call through the same path. If the owning thread does not take the
// message in time, the operation is withdrawn and never runs, so it may
// safely refer to the caller's stack.
//
// Posted form (post): the operation is registered under a ticket and
// message 9113 carrying the ticket is posted. The window procedure runs the
// operation only if the ticket is still registered then; unregister()
// before delivery means it never runs. The message carries a number, never
// a pointer, so nothing dangles whatever happens first.
//
// Thread rules: construct and destroy on the user-interface thread (the
// destructor drops every queued and registered operation unrun); run, call,
// post, unregister and isRegistered from any thread while the object lives.
// Operations run on the user-interface thread without the lock held, so they
// may use this object again.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <type_traits>

#include "platform/desktop/Messages.h"

namespace platform {

inline constexpr UINT kUiOperationSentMessage = 9112;
inline constexpr UINT kUiOperationPostedMessage = 9113;
inline constexpr UINT kUiOperationSendTimeoutMs = 15000;

class UiThreadOperation {
 public:
  using Ticket = std::uint64_t;

  UiThreadOperation();
  ~UiThreadOperation();
  UiThreadOperation(const UiThreadOperation&) = delete;
  UiThreadOperation& operator=(const UiThreadOperation&) = delete;

  // The hidden window; null when it could not be created (no Desktop).
  HWND window() const { return window_; }

  // Sent form: true when the operation ran on the user-interface thread;
  // false when there is no window or the time-out passed before it started
  // (it then never runs).
  bool run(std::function<void()> operation, UINT timeout_ms = kUiOperationSendTimeoutMs);

  // Sent form with a result; empty when the operation did not run.
  template <class F>
  auto call(F&& function, UINT timeout_ms = kUiOperationSendTimeoutMs) -> std::optional<std::invoke_result_t<F&>> {
    std::optional<std::invoke_result_t<F&>> result;
    if (!run([&] { result.emplace(function()); }, timeout_ms)) return std::nullopt;
    return result;
  }

  // Posted form: the ticket of the registered operation, 0 when it could not
  // be posted (no window).
  Ticket post(std::function<void()> operation);
  // True when the operation was still registered: it will not run.
  bool unregister(Ticket ticket);
  bool isRegistered(Ticket ticket) const;

 private:
  LRESULT handleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

  HWND window_ = nullptr;
  mutable std::mutex mutex_;
  Ticket next_ticket_ = 1;
  std::deque<std::pair<Ticket, std::function<void()>>> queued_;  // sent form
  std::map<Ticket, std::function<void()>> registered_;           // posted form
};

}  // namespace platform
