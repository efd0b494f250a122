#pragma once
// A named mutex shared by the processes of this user, with the "already
// existed" answer of a Windows CreateMutex: the single instance asks whether
// another process holds the name. It is a lock file "<name>.lock" (mode 0600)
// in the runtime folder with open-file-description locks: every holder keeps
// a shared lock on byte 0 (the "exists" mark), ownership is a write lock on
// byte 1. The kernel drops both when the holder closes or dies, so a crashed
// instance never blocks the next start.
// Thread rules: Create from any thread. One object may be used by several
// threads: Lock serialises them inside the process too; the thread that
// locked unlocks. Not re-entrant (see SharedRecursiveMutex for that).
#include <memory>
#include <mutex>
#include <string>

namespace platform {

class NamedMutex {
 public:
  // Creates or opens the mutex (not owned). `already_existed` is set when
  // another handle (this or another process) held the name before. Null
  // when the lock file cannot be made (callers treat that as "no other
  // instance", the safe reading for a start-up check).
  static std::unique_ptr<NamedMutex> Create(const std::string& name, bool* already_existed);

  explicit NamedMutex(int fd);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();

 private:
  int fd_;
  std::mutex threads_;
};

}  // namespace platform
