#include "platform/os/ThreadSignalStack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace {

std::size_t stackSize() {
  const long minimum = ::sysconf(_SC_MINSIGSTKSZ);
  std::size_t size = ThreadSignalStack::kMinimumSize;
  if (minimum > 0 && static_cast<std::size_t>(minimum) * 4 > size) size = static_cast<std::size_t>(minimum) * 4;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

// Owns the mapping of one thread's signal stack; unmapped as the thread
// ends, after the stack has been switched off for it.
class OwnedStack {
 public:
  ~OwnedStack() {
    if (mapping_ == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_ONSTACK) != 0) return;  // in use: keep
    ::sigaltstack(&off, nullptr);
    ::munmap(mapping_, mapped_size_);
  }
  bool set_up() {
    if (mapping_ != nullptr) return true;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
        current.ss_size >= ThreadSignalStack::kMinimumSize) {
      return true;  // someone else's, large enough
    }
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t size = stackSize();
    void* mapping =
        ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return false;
    // The lowest page stays inaccessible: a handler that overruns its stack
    // faults instead of writing into whatever lies below.
    ::mprotect(mapping, page, PROT_NONE);
    stack_t alt{};
    alt.ss_sp = static_cast<char*>(mapping) + page;
    alt.ss_size = size;
    if (::sigaltstack(&alt, nullptr) != 0) {
      ::munmap(mapping, size + page);
      return false;
    }
    mapping_ = mapping;
    mapped_size_ = size + page;
    return true;
  }

 private:
  void* mapping_ = nullptr;
  std::size_t mapped_size_ = 0;
};

}  // namespace

bool ThreadSignalStack::EnsureForThisThread() {
  thread_local OwnedStack stack;
  return stack.set_up();
}

}  // namespace platform
