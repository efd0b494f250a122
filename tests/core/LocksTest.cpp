/*
 * Tests the lock types from ZRAudioLocks. ZRAutoLock guards a ZRMutex for one scope and traces
 * each step into the general log. Separate ZRMutexEx objects all share one named, process-shared
 * recursive mutex. Cross-process cases re-run this test binary as a child running a DISABLED_ test
 * and drive it step by step through named events prefixed "locks_". The fixture unlinks those
 * events and the mutex name after each test, so later runs start without leftovers.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <future>
#include <stdexcept>

#include "core/Log.h"
#include "core/LogTestSupport.h"
#include "core/locks/ZRAudioLocks.h"
#include "platform/os/NamedEvent.h"
#include "platform/os/Paths.h"
#include "platform/os/SharedRecursiveMutex.h"
#include "support/SelfChild.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using platform::NamedEvent;

namespace {

std::vector<std::string> generalLogLinesDuring(const std::function<void()>& action) {
  const fs::path log = GeneralLogPath();  // the first call's set-up happens before we measure
  // Only bytes appended after this size are parsed, so lines written by earlier tests in the
  // process do not count.
  const size_t before = vt::test::readFile(log).size();
  action();
  return vt::test::logMessages(vt::test::readFile(log).substr(before));
}

// Whether another thread of this process could take the named mutex now.
bool freeForAnotherThread() {
  // A separate thread is needed: the mutex is recursive, so try_lock on a thread that already
  // holds it would succeed.
  return std::async(std::launch::async,
                    [] {
                      platform::SharedRecursiveMutex probe(ZRMutexEx::kName);
                      if (!probe.try_lock()) return false;
                      probe.unlock();
                      return true;
                    })
      .get();
}

// Every call opens a new handle, so parent and child meet on the same event by name alone.
std::unique_ptr<NamedEvent> event(const std::string& name) { return NamedEvent::Open("locks_" + name); }

class ZRMutexExTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* name : {"ready", "release", "half", "release2", "free", "exit"}) {
      NamedEvent::Unlink(std::string("locks_") + name);
    }
    platform::SharedRecursiveMutex::Unlink(ZRMutexEx::kName);
  }
};

}  // namespace

TEST(ZRAutoLock, TracesEveryStepInTheGeneralLog) {
  ZRMutex mutex;
  // The guard lives only inside the lambda, so both the lock and the unlock fall within the
  // measured window.
  auto lines = generalLogLinesDuring([&] { ZRAutoLock guard(&mutex); });
  EXPECT_EQ(lines, (std::vector<std::string>{"before lock", "after lock", "before unlock", "after unlock"}));
}

TEST(ZRAutoLock, NullGuardDoesNothingAndWritesNothing) {
  auto lines = generalLogLinesDuring([] { ZRAutoLock guard(nullptr); });
  EXPECT_TRUE(lines.empty());
}

TEST(ZRAutoLock, UnlocksWhenAnExceptionPasses) {
  ZR_Audio::ZRMutex mutex;
  try {
    ZR_Audio::ZRAutoLock guard(&mutex);
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  // Another thread taking the lock proves the guard released it during unwinding; the 20-second
  // bound fails the test instead of hanging it.
  auto other = std::async(std::launch::async, [&] {
    mutex.lock();
    mutex.unlock();
  });
  EXPECT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST_F(ZRMutexExTest, SeparateObjectsAreOneLockReentrantForTheOwningThread) {
  ZRMutexEx players, list;
  // The cross-object checks below only make sense if the objects share the named mutex.
  ASSERT_TRUE(players.shared());
  list.lock();
  players.lock();  // nested on the same thread: must not deadlock
  EXPECT_FALSE(freeForAnotherThread());
  players.unlock();
  EXPECT_FALSE(freeForAnotherThread()) << "still held once";
  list.unlock();
  EXPECT_TRUE(freeForAnotherThread());
}

// Child: takes ZRMutexEx through two objects, then lets go step by step as
// the parent says.
TEST(ZRMutexExChild, DISABLED_HoldTwiceAndReleaseInSteps) {
  ZRMutexEx a, b;
  a.lock();
  b.lock();
  // "ready" tells the parent that both locks are held; the parent then releases them one step at a
  // time.
  event("ready")->Set();
  // A bounded wait keeps the child from hanging forever if the parent fails before signalling.
  ASSERT_TRUE(event("release")->Wait(20000));
  b.unlock();
  event("half")->Set();
  ASSERT_TRUE(event("release2")->Wait(20000));
  a.unlock();
  event("free")->Set();
  // The child stays alive until the parent has finished probing, so the parent's checks do not
  // race with its exit.
  event("exit")->Wait(20000);
}

TEST(ZRMutexExChild, DISABLED_HoldUntilKilled) {
  ZRMutexEx a;
  a.lock();
  event("ready")->Set();
  // The lock is never released here; the parent ends this child with SIGKILL while it still holds
  // the mutex.
  event("exit")->Wait(30000);
}

TEST_F(ZRMutexExTest, ExcludesAnotherProcessUntilFullyReleased) {
  auto ready = event("ready"), half = event("half"), free_event = event("free");
  auto child = vt::test::spawnSelfTest("ZRMutexExChild.DISABLED_HoldTwiceAndReleaseInSteps");
  ASSERT_TRUE(child);
  ASSERT_TRUE(ready->Wait(20000));
  // This probe has never held the mutex, so a failed try_lock means the child holds it.
  platform::SharedRecursiveMutex probe(ZRMutexEx::kName);
  EXPECT_FALSE(probe.try_lock());
  event("release")->Set();
  ASSERT_TRUE(half->Wait(20000));
  EXPECT_FALSE(probe.try_lock()) << "held once more by the child";
  event("release2")->Set();
  ASSERT_TRUE(free_event->Wait(20000));
  EXPECT_TRUE(probe.try_lock());
  probe.unlock();
  event("exit")->Set();
  EXPECT_EQ(child->Wait().code, 0);
}

TEST_F(ZRMutexExTest, OwnerThatDiesHoldingItDoesNotBlockOthers) {
  auto ready = event("ready");
  auto child = vt::test::spawnSelfTest("ZRMutexExChild.DISABLED_HoldUntilKilled");
  ASSERT_TRUE(child);
  ASSERT_TRUE(ready->Wait(20000));
  EXPECT_FALSE(freeForAnotherThread());
  // SIGKILL gives the child no chance to unlock; "signaled" confirms it died that way.
  child->Kill(SIGKILL);
  EXPECT_TRUE(child->Wait().signaled);
  ZRMutexEx mine;
  // The test expects the lock to be taken within 20 seconds, even though its previous owner never
  // released it.
  auto taken = std::async(std::launch::async, [&] {
    mine.lock();
    mine.unlock();
  });
  EXPECT_EQ(taken.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}
