#pragma once
// The abstract lock of the lock classes: lock, then unlock, in this slot
// order. Lower-case names make every lock usable with std::lock_guard too.
// Thread rules: the thread that locked unlocks.
class ZRMutexBase {
 public:
  virtual ~ZRMutexBase() = default;
  virtual void lock() = 0;
  virtual void unlock() = 0;
};
