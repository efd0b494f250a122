/*
 * Tests a named mutex three ways: its "already existed" report within one process, its report
 * under racing threads, and its lock ownership across processes. For the cross-process test, this
 * test binary is run again as a child, filtered to the disabled child test. The child gets the
 * mutex name, whether to lock it and a ready-event name through environment variables. It creates
 * the mutex, optionally locks it, sets the ready event and then blocks until killed. The parent
 * checks that the child's hold is visible, then that killing the child frees both the lock and the
 * name.
 */
#include "platform/os/NamedMutex.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/os/NamedEvent.h"
#include "support/SelfChild.h"

namespace {

// Returns an empty string for an unset variable, so callers can compare with "1" or append a
// suffix without checking for null.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

// Child: holds the named mutex (owned when VT_LOCK=1), says so through the
// ready event, then waits to be killed.
TEST(NamedMutexChild, DISABLED_HoldUntilKilled) {
  bool existed = true;
  auto mutex = platform::NamedMutex::Create(env("VT_MUTEX"), &existed);
  ASSERT_TRUE(mutex);
  if (env("VT_LOCK") == "1") mutex->lock();
  auto ready = platform::NamedEvent::Open(env("VT_READY"));
  ASSERT_TRUE(ready);
  ready->Set();
  // Nobody ever sets the "_never" event, so this Wait lasts until its 30 s limit or until the
  // parent's SIGKILL. The parent unlinks this event afterwards.
  auto never = platform::NamedEvent::Open(env("VT_READY") + "_never");
  never->Wait(30000);
}

TEST(NamedMutex, AlreadyExistedWhileAnyHandleLivesInThisProcess) {
  bool existed = true;
  auto first = platform::NamedMutex::Create("single_local", &existed);
  ASSERT_TRUE(first);
  EXPECT_FALSE(existed);
  auto second = platform::NamedMutex::Create("single_local", &existed);
  ASSERT_TRUE(second);
  EXPECT_TRUE(existed);
  // The name only disappears once both handles are dropped, so the third Create again reports that
  // it came first.
  first.reset();
  second.reset();
  auto third = platform::NamedMutex::Create("single_local", &existed);
  EXPECT_FALSE(existed);
}

TEST(NamedMutex, ConcurrentCreatorsSeeExactlyOneFirst) {
  constexpr int kThreads = 8;
  std::vector<std::unique_ptr<platform::NamedMutex>> handles(kThreads);
  // -1 marks a thread that never stored a result. Each thread writes only its own index, so no
  // lock is needed.
  std::vector<int> existed(kThreads, -1);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Every thread spins on go so that all eight call Create as nearly together as possible.
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      bool e = false;
      handles[i] = platform::NamedMutex::Create("single_race", &e);
      existed[i] = e ? 1 : 0;
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  int firsts = 0;
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(handles[i]);
    firsts += existed[i] == 0;
  }
  // Exactly one creator may see existed == false. Two would mean two instances each believe they
  // are alone.
  EXPECT_EQ(firsts, 1);
}

TEST(NamedMutex, AnotherProcessHoldsItUntilItDies) {
  const std::string name = "single_cross";
  const std::string ready_name = "ready_single_cross";
  auto ready = platform::NamedEvent::Open(ready_name);
  ASSERT_TRUE(ready);
  auto child = vt::test::spawnSelfTest("NamedMutexChild.DISABLED_HoldUntilKilled",
                                       {{"VT_MUTEX", name}, {"VT_LOCK", "1"}, {"VT_READY", ready_name}});
  ASSERT_TRUE(child);
  // The parent probes only after the child reports that it holds the lock; otherwise this
  // process's try_lock could win the race.
  ASSERT_TRUE(ready->Wait(20000));

  bool existed = false;
  auto mine = platform::NamedMutex::Create(name, &existed);
  ASSERT_TRUE(mine);
  EXPECT_TRUE(existed);
  EXPECT_FALSE(mine->try_lock()) << "the child owns it";

  // A crashed instance must not block the next start.
  child->Kill(SIGKILL);
  EXPECT_TRUE(child->Wait().signaled);
  // The killed child never unlocked, yet the lock must be acquirable again.
  EXPECT_TRUE(mine->try_lock());
  mine->unlock();
  mine.reset();
  auto next = platform::NamedMutex::Create(name, &existed);
  ASSERT_TRUE(next);
  EXPECT_FALSE(existed);
  platform::NamedEvent::Unlink(ready_name);
  platform::NamedEvent::Unlink(ready_name + "_never");
}
