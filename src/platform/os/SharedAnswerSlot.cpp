#include "platform/os/SharedAnswerSlot.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "platform/os/SharedMemoryRegion.h"

namespace platform {
namespace {
constexpr unsigned kLayoutTag = 0x534c5432;  // "SLT2": the number beside the rectangle
}  // namespace

struct SharedAnswerSlot::Data {
  pthread_mutex_t lock;
  std::atomic<std::uint64_t> request_counter;
  bool flag;
  SharedRect rect;
  std::int32_t number;
  std::uint64_t generation;
};

namespace {

class SlotLock {
 public:
  explicit SlotLock(pthread_mutex_t* mutex) : mutex_(mutex) {
    if (pthread_mutex_lock(mutex_) == EOWNERDEAD) pthread_mutex_consistent(mutex_);
  }
  ~SlotLock() { pthread_mutex_unlock(mutex_); }

 private:
  pthread_mutex_t* mutex_;
};

}  // namespace

std::unique_ptr<SharedAnswerSlot> SharedAnswerSlot::Open(const std::string& name) {
  auto region = SharedMemoryRegion::Open(name, sizeof(Data), kLayoutTag, [](void* p) {
    auto* d = new (p) Data{};
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&d->lock, &attr);
    pthread_mutexattr_destroy(&attr);
  });
  if (!region) return nullptr;
  return std::make_unique<SharedAnswerSlot>(std::move(region));
}

bool SharedAnswerSlot::Unlink(const std::string& name) { return SharedMemoryRegion::Unlink(name); }

SharedAnswerSlot::SharedAnswerSlot(std::shared_ptr<SharedMemoryRegion> region) : region_(std::move(region)) {}
SharedAnswerSlot::~SharedAnswerSlot() = default;

SharedAnswerSlot::Data* SharedAnswerSlot::data() const { return static_cast<Data*>(region_->payload()); }

void SharedAnswerSlot::SetBool(bool value, std::uint64_t generation) {
  SlotLock lock(&data()->lock);
  data()->flag = value;
  data()->generation = generation;
}

void SharedAnswerSlot::SetRect(const SharedRect& rect, std::uint64_t generation, std::int32_t number) {
  SlotLock lock(&data()->lock);
  data()->rect = rect;
  data()->number = number;
  data()->generation = generation;
}

bool SharedAnswerSlot::GetBool() const { return Read().flag; }
SharedRect SharedAnswerSlot::GetRect() const { return Read().rect; }

SlotAnswer SharedAnswerSlot::Read() const {
  SlotLock lock(&data()->lock);
  return SlotAnswer{data()->flag, data()->rect, data()->number, data()->generation};
}

std::uint64_t SharedAnswerSlot::NextGeneration() {
  // Drawn at random, not counted: whoever can send a waiting call's message
  // (any trusted page) answers with the number it carries, so a number one
  // could predict would let a page answer another window's call.
  // The count still goes into the draw, so two calls never share a number
  // even if the random source fails.
  const std::uint64_t count = data()->request_counter.fetch_add(1, std::memory_order_relaxed) + 1;
  std::uint64_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) random = 0;
  // 53 bits: the number travels as a double.
  constexpr std::uint64_t kMask = (std::uint64_t{1} << 53) - 1;
  std::uint64_t g = ((random << 20) ^ count) & kMask;
  if (g == 0) g = count & kMask ? count & kMask : 1;
  return g;
}

std::optional<SlotAnswer> SharedAnswerSlot::ReadAnswerFor(std::uint64_t generation) const {
  SlotAnswer answer = Read();
  if (generation == 0 || answer.generation != generation) return std::nullopt;
  return answer;
}

}  // namespace platform
