#pragma once
// An alternate signal stack for each thread of ours, so that a fatal-signal
// handler can still run when a thread has used up its own stack (a stack
// overflow would otherwise fault again on the way into the handler, and the
// process would die without a dump). Signal stacks are per thread: the
// crash handler's installation covers only the thread that installs it;
// every thread the program starts gets its own through StartThread.
//
// The stack is mapped with a guard page below it and released when its
// thread ends. A thread that already has an enabled alternate stack (a
// sanitizer's) keeps it.
//
// Thread rules: EnsureForThisThread from the thread concerned; StartThread
// from any thread.
#include <cstddef>
#include <thread>
#include <utility>

namespace platform {

class ThreadSignalStack {
 public:
  static constexpr std::size_t kMinimumSize = 64 * 1024;

  // Gives the calling thread an alternate signal stack unless it has one.
  // False when none could be set up.
  static bool EnsureForThisThread();

  // std::thread whose body first sets up its signal stack. Every thread the
  // program starts goes through this.
  template <typename Body>
  static std::thread StartThread(Body&& body) {
    return std::thread([body = std::forward<Body>(body)]() mutable {
      EnsureForThisThread();
      body();
    });
  }
};

}  // namespace platform
