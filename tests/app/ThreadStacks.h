#pragma once
// Every thread's stack of a process and of all its descendants (the
// engine's web and network processes), as gdb prints them: what a test
// shows when a client start stalls, to see where each thread waits.
#include <sys/types.h>

#include <string>
#include <vector>

namespace vt::test {

class ThreadStacks {
 public:
  // `root` and its descendants, parents first.
  static std::vector<pid_t> ProcessTree(pid_t root);
  // "thread apply all bt" of each process of the tree, with its command
  // line; a note instead when gdb is missing or may not attach.
  static std::string Capture(pid_t root);
};

}  // namespace vt::test
