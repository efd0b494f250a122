#pragma once
// A mutex shared by every process of this user under one name, re-entrant
// for the thread that owns it (also across several objects of the same name
// in one process), waiting without time-out. It lives in shared memory as a
// process-shared, recursive, robust pthread mutex: when the owner dies while
// holding it, the next locker takes it over instead of waiting forever.
// Thread rules: any thread may lock; the thread that locked must unlock.
// Objects are cheap to make: the region is mapped once per process.
#include <chrono>
#include <memory>
#include <string>

namespace platform {

class SharedMemoryRegion;

class SharedRecursiveMutex {
 public:
  explicit SharedRecursiveMutex(const std::string& name);
  ~SharedRecursiveMutex();
  SharedRecursiveMutex(const SharedRecursiveMutex&) = delete;
  SharedRecursiveMutex& operator=(const SharedRecursiveMutex&) = delete;

  // False when the shared object could not be opened; lock and unlock then
  // fall back to a process-local recursive mutex so callers keep working.
  bool shared() const;
  void lock();
  bool try_lock();
  // False when the lock stayed taken for `timeout`: a holder that stopped
  // without dying must not block every other process for good.
  bool try_lock_for(std::chrono::milliseconds timeout);
  void unlock();

  static bool Unlink(const std::string& name);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
