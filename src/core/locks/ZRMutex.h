#pragma once
// A process-local lock, re-entrant for the thread that owns it (code such as
// the meeting logic takes its group lock again while holding it).
// Thread rules: any thread; the owner unlocks as often as it locked.
#include <mutex>

#include "core/locks/ZRMutexBase.h"

class ZRMutex : public ZRMutexBase {
 public:
  ZRMutex() = default;
  ZRMutex(const ZRMutex&) = delete;
  ZRMutex& operator=(const ZRMutex&) = delete;

  void lock() override;
  void unlock() override;

 private:
  std::recursive_mutex mutex_;
};
