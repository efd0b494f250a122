/*
 * Keeps the event as one 32-bit atomic word in a shared memory region: 1 means set, 0 means clear.
 * Set stores 1 and then wakes every futex waiter; Wait sleeps on the word while it reads 0 and
 * looks again after each wakeup, signal or timeout. The initializer handed to
 * SharedMemoryRegion::Open constructs the word as 0, matching a new event that starts clear.
 */
#include "platform/os/NamedEvent.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

#include "platform/os/SharedMemoryRegion.h"

namespace platform {
namespace {

constexpr unsigned kLayoutTag = 0x45564e31;  // "EVN1"
using Word = std::atomic<std::uint32_t>;
static_assert(sizeof(Word) == sizeof(std::uint32_t));

Word* asWord(void* p) { return static_cast<Word*>(p); }

// Shared (not private) futex operations: waiters live in other processes.
long futexWait(Word* word, std::uint32_t expected, const struct timespec* relative) {
  return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT, expected, relative, nullptr, 0);
}
void futexWakeAll(Word* word) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

std::int64_t monotonicMs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

std::unique_ptr<NamedEvent> NamedEvent::Open(const std::string& name) {
  auto region = SharedMemoryRegion::Open(name, sizeof(Word), kLayoutTag, [](void* p) { new (p) Word(0); });
  if (!region) return nullptr;
  return std::make_unique<NamedEvent>(std::move(region));
}

bool NamedEvent::Unlink(const std::string& name) { return SharedMemoryRegion::Unlink(name); }

NamedEvent::NamedEvent(std::shared_ptr<SharedMemoryRegion> region)
    : region_(std::move(region)), word_(region_->payload()) {}

NamedEvent::~NamedEvent() = default;

void NamedEvent::Set() {
  asWord(word_)->store(1, std::memory_order_release);
  futexWakeAll(asWord(word_));
}

// Reset wakes nobody: sleepers stay asleep until the next Set.
void NamedEvent::Reset() { asWord(word_)->store(0, std::memory_order_release); }

bool NamedEvent::IsSet() const { return asWord(word_)->load(std::memory_order_acquire) != 0; }

bool NamedEvent::Wait(int timeout_ms) {
  Word* word = asWord(word_);
  // With a negative timeout the deadline is never read and the futex wait gets no limit.
  const std::int64_t deadline = timeout_ms < 0 ? 0 : monotonicMs() + timeout_ms;
  while (word->load(std::memory_order_acquire) == 0) {
    struct timespec remaining {};
    const struct timespec* limit = nullptr;
    if (timeout_ms >= 0) {
      // Example: 1500 ms left gives tv_sec 1 and tv_nsec 500000000.
      std::int64_t left = deadline - monotonicMs();
      if (left <= 0) return false;
      remaining.tv_sec = static_cast<time_t>(left / 1000);
      remaining.tv_nsec = static_cast<long>((left % 1000) * 1000000);
      limit = &remaining;
    }
    // The kernel returns at once when the word is no longer 0, so a Set landing between the load
    // and this call is not missed.
    futexWait(word, 0, limit);  // EAGAIN, EINTR, ETIMEDOUT: look again
  }
  return true;
}

}  // namespace platform
