/*
 * Implements the scoped guard: the constructor locks the stored mutex and the destructor unlocks
 * it, each step logged.
 */
#include "core/locks/ZRAutoLock.h"

#include "core/Log.h"

ZRAutoLock::ZRAutoLock(ZRMutexBase* mutex) : mutex_(mutex) {
  if (mutex_ == nullptr) return;
  LogToFile_Ex("", "before lock");
  mutex_->lock();
  LogToFile_Ex("", "after lock");
}

ZRAutoLock::~ZRAutoLock() {
  if (mutex_ == nullptr) return;
  LogToFile_Ex("", "before unlock");
  mutex_->unlock();
  LogToFile_Ex("", "after unlock");
}
