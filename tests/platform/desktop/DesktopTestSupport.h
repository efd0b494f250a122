#pragma once
// A window that writes down every message it gets, for tests of the
// desktop core on the sim desktop.
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/desktop/DesktopApi.h"

namespace vt::test {

struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
};

// Answers a message itself, or nullopt to leave it to DefWindowProc.
using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

class Recorder {
 public:
  WindowProc proc(Handler handler = {}) {
    return [this, handler](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(Seen{hwnd, msg, wparam, lparam});
      }
      if (handler) {
        if (std::optional<LRESULT> answer = handler(hwnd, msg, wparam, lparam)) return *answer;
      }
      return platform::DefWindowProc(hwnd, msg, wparam, lparam);
    };
  }

  // The messages of `hwnd` among `wanted`, in arrival order.
  std::vector<UINT> messages(HWND hwnd, const std::vector<UINT>& wanted) const {
    std::vector<UINT> out;
    for (const Seen& s : all()) {
      if (s.hwnd != hwnd) continue;
      for (UINT w : wanted) {
        if (s.msg == w) out.push_back(s.msg);
      }
    }
    return out;
  }

  // Every arrival of one message, any window.
  std::vector<Seen> of(UINT msg) const {
    std::vector<Seen> out;
    for (const Seen& s : all()) {
      if (s.msg == msg) out.push_back(s);
    }
    return out;
  }

  std::vector<Seen> all() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
};

inline HWND makePopup(Recorder& recorder, RECT rect = {100, 100, 500, 400}, DWORD style = WS_POPUP | WS_VISIBLE,
                      DWORD ex_style = 0, HWND owner = nullptr, Handler handler = {}) {
  return platform::CreateWindowEx(ex_style, "test", "t", style, rect.left, rect.top, rect.width(), rect.height(), owner,
                                  recorder.proc(std::move(handler)));
}

// Spins (yielding) until `condition` holds; used only to wait for another
// thread to reach a blocking call, never to let time pass.
inline void waitFor(const std::function<bool()>& condition) {
  while (!condition()) std::this_thread::yield();
}

}  // namespace vt::test
