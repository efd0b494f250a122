#pragma once
// The scoped guard over a ZRMutexBase: locks on construction and unlocks on
// destruction (also when an exception passes), writing "before lock",
// "after lock", "before unlock" and "after unlock" to the general log around
// each step. A guard given a null lock does nothing and writes nothing.
// Thread rules: a guard lives on the stack of the thread that made it.
#include "core/locks/ZRMutexBase.h"

class ZRAutoLock {
 public:
  explicit ZRAutoLock(ZRMutexBase* mutex);
  ~ZRAutoLock();
  ZRAutoLock(const ZRAutoLock&) = delete;
  ZRAutoLock& operator=(const ZRAutoLock&) = delete;

 private:
  ZRMutexBase* mutex_;
};
