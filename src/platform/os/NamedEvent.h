#pragma once
// A named manual-reset event shared by every process of this user (the sync
// event of the waiting bridge calls). Set wakes every waiter and stays set
// until Reset. It is a futex word in shared memory, so a process that dies
// while waiting or signalling leaves nothing stuck.
// Thread rules: every call is safe from any thread and process; the object
// must outlive calls made on it.
#include <memory>
#include <string>

namespace platform {

class SharedMemoryRegion;

class NamedEvent {
 public:
  // Opens or creates the event (created non-signalled). Null on failure.
  static std::unique_ptr<NamedEvent> Open(const std::string& name);
  static bool Unlink(const std::string& name);

  explicit NamedEvent(std::shared_ptr<SharedMemoryRegion> region);
  ~NamedEvent();

  void Set();
  void Reset();
  bool IsSet() const;
  // Waits until the event is set or `timeout_ms` passed (negative: no
  // limit). True when the event was set.
  bool Wait(int timeout_ms);

 private:
  std::shared_ptr<SharedMemoryRegion> region_;
  void* word_;
};

}  // namespace platform
