#pragma once
// One browser process per user. The first start holds the named mutex
// "oskerfield" until the last step of its tear-down; a later start finds
// the name taken, asks the running instance to come forward through its
// "#oskerfield#" channel (message 0x52C, nothing else: the later start's
// own command line never travels) and ends. A mutex that cannot be made
// counts as "no other instance", so a broken runtime folder never keeps
// the program from starting.
//
// Thread rules: main thread; Claim once, Release at the end.
#include <memory>

#include "platform/WindowTypes.h"

namespace platform {
class NamedMutex;
}

class SingleInstance {
 public:
  static constexpr const char* kMutexName = "oskerfield";
  // The running instance's message window: a user-only socket here.
  static constexpr const char* kWindowName = "#oskerfield#";
  // "Come forward", posted with wParam 0 and lParam 0.
  static constexpr UINT kComeForwardMessage = 0x52C;
  static constexpr int kNotifyTimeoutMs = 3000;

  enum class Outcome { kFirstInstance, kAnotherRunning };

  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Creates the mutex. kAnotherRunning when another process already held
  // it (this object then holds nothing); otherwise the mutex is kept.
  Outcome Claim();
  // Closes the mutex: a new start becomes the first instance again.
  void Release();
  bool held() const { return mutex_ != nullptr; }

  // A later start: posts "come forward" to the running instance. False when
  // its window was not found (or did not take the message).
  static bool NotifyRunningInstance();

 private:
  std::unique_ptr<platform::NamedMutex> mutex_;
};
