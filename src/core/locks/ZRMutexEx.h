#pragma once
// The session-wide lock: every ZRMutexEx in every process of this user is the
// one named mutex "ZRMutexEx". It is re-entrant for the owning thread, also
// across separate ZRMutexEx objects (a thread holding one may take another),
// waits without time-out, and is taken over when its owner dies holding it.
// Thread rules: any thread; the owner unlocks as often as it locked.
#include "core/locks/ZRMutexBase.h"
#include "platform/os/SharedRecursiveMutex.h"

class ZRMutexEx : public ZRMutexBase {
 public:
  static constexpr const char* kName = "ZRMutexEx";

  ZRMutexEx();
  ZRMutexEx(const ZRMutexEx&) = delete;
  ZRMutexEx& operator=(const ZRMutexEx&) = delete;

  void lock() override;
  void unlock() override;
  // False when the shared object could not be opened and the lock only
  // excludes threads of this process.
  bool shared() const;

 private:
  platform::SharedRecursiveMutex mutex_;
};
