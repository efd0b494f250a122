/*
 * Puts one robust, process-shared, recursive pthread mutex in a named SharedMemoryRegion that the
 * first opener initialises, and forwards lock, try_lock, try_lock_for and unlock to it. When the
 * region cannot be opened, every method uses the process-local recursive_timed_mutex in Impl
 * instead, and shared() tells which of the two is in use. The choice is made once, in the
 * constructor.
 */
#include "platform/os/SharedRecursiveMutex.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>
#include <mutex>

#include "platform/os/SharedMemoryRegion.h"

namespace platform {
namespace {

constexpr unsigned kLayoutTag = 0x524d5831;  // "RMX1"

void initRobustRecursive(void* where) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(static_cast<pthread_mutex_t*>(where), &attr);
  pthread_mutexattr_destroy(&attr);
}

}  // namespace

struct SharedRecursiveMutex::Impl {
  std::shared_ptr<SharedMemoryRegion> region;
  pthread_mutex_t* mutex = nullptr;
  std::recursive_timed_mutex local;  // used only when the region is missing
};

SharedRecursiveMutex::SharedRecursiveMutex(const std::string& name) : impl_(std::make_unique<Impl>()) {
  // initRobustRecursive runs only in a process that finds no ready mark, and a region of another
  // tag or size is refused.
  impl_->region = SharedMemoryRegion::Open(name, sizeof(pthread_mutex_t), kLayoutTag, initRobustRecursive);
  if (impl_->region) impl_->mutex = static_cast<pthread_mutex_t*>(impl_->region->payload());
}

SharedRecursiveMutex::~SharedRecursiveMutex() = default;

bool SharedRecursiveMutex::shared() const { return impl_->mutex != nullptr; }

void SharedRecursiveMutex::lock() {
  if (impl_->mutex == nullptr) {
    impl_->local.lock();
    return;
  }
  int rc;
  while ((rc = pthread_mutex_lock(impl_->mutex)) == EINTR) {
  }
  // The previous owner died holding it: what it guarded may be half done,
  // but the lock itself is ours now and usable again.
  if (rc == EOWNERDEAD) pthread_mutex_consistent(impl_->mutex);
}

bool SharedRecursiveMutex::try_lock() {
  if (impl_->mutex == nullptr) return impl_->local.try_lock();
  int rc = pthread_mutex_trylock(impl_->mutex);
  // A dead owner still hands over the lock, so this counts as taken, though the data it guarded
  // may be half written.
  if (rc == EOWNERDEAD) {
    pthread_mutex_consistent(impl_->mutex);
    return true;
  }
  return rc == 0;
}

bool SharedRecursiveMutex::try_lock_for(std::chrono::milliseconds timeout) {
  if (impl_->mutex == nullptr) return impl_->local.try_lock_for(timeout);
  // The robust process-shared mutex takes an absolute time of the real-time
  // clock.
  timespec until{};
  // A worked example: 1500 ms added to 10.700 s gives 11 s plus 1200 ms, which the carry turns
  // into 12.200 s. A negative timeout counts as 0.
  clock_gettime(CLOCK_REALTIME, &until);
  const long long ms = timeout.count() < 0 ? 0 : timeout.count();
  until.tv_sec += static_cast<time_t>(ms / 1000);
  until.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  int rc;
  while ((rc = pthread_mutex_timedlock(impl_->mutex, &until)) == EINTR) {
  }
  if (rc == EOWNERDEAD) {
    pthread_mutex_consistent(impl_->mutex);
    return true;
  }
  return rc == 0;
}

void SharedRecursiveMutex::unlock() {
  if (impl_->mutex == nullptr) {
    impl_->local.unlock();
    return;
  }
  // A recursive mutex is released only when the owning thread's lock count reaches zero.
  pthread_mutex_unlock(impl_->mutex);
}

bool SharedRecursiveMutex::Unlink(const std::string& name) { return SharedMemoryRegion::Unlink(name); }

}  // namespace platform
