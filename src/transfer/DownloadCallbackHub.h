#pragma once
// Where the download library's callbacks meet the user-interface thread.
// Library threads push what they report (a copy: the library's record is
// only valid during the call) and the hub posts one wake-up message to its
// window; the window's thread takes the events and acts on them. Nothing
// here ever waits for the user-interface thread, so no library thread can
// block on it while holding a lock, and the user-interface thread never
// waits for a library thread either.
//
// The owner detaches the hub when it goes away: later reports are dropped,
// no message is posted, and every running task is asked to stop. The hub
// itself is shared with the tasks' links, so it outlives its owner for as
// long as the library still reports.
//
// Thread rules: Push and Detach from any thread; Take on the window's
// thread.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "platform/WindowTypes.h"

namespace transfer {

struct DownloadEvent {
  enum class Kind { kStatus, kProgress, kNotice };
  Kind kind = Kind::kStatus;
  std::uint64_t task_id = 0;
  std::int32_t state = 0;
  std::int32_t network_code = 0;
  std::int32_t error_code = 0;
  double total_bytes = 0;
  double received_bytes = 0;
  std::int32_t percent = 0;
  std::string speed_text;
  std::string file_name;
  std::string full_path;
  std::string notice;
};

class DownloadCallbackHub {
 public:
  DownloadCallbackHub(HWND window, UINT wake_message);

  // False (the event dropped) once detached.
  bool Push(DownloadEvent event);
  std::deque<DownloadEvent> Take();
  void Detach();
  bool IsAttached() const;

 private:
  mutable std::mutex mutex_;
  HWND window_;
  UINT wake_message_;
  bool wake_pending_ = false;
  std::deque<DownloadEvent> events_;
};

}  // namespace transfer
