// The periodic passes run on the virtual clock: no test here sleeps.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/sim/VirtualClock.h"
#include "update/AutoUpdate.h"
#include "update/UpdateTestKit.h"

namespace {

using update_test::ReadFile;
using update_test::TempTree;
using update_test::WriteFile;

// Counts the passes instead of asking a server.
class CountingUpdate : public AutoUpdate {
 public:
  using AutoUpdate::AutoUpdate;
  ~CountingUpdate() override { Shutdown(); }
  void Run() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++passes_;
    changed_.notify_all();
  }
  // Waits until the delay thread has taken `count` passes and armed the
  // next deadline (or gave up on a stop).
  void AwaitPasses(int count, std::int64_t next_at_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return passes_ >= count; });
    lock.unlock();
    while (NextPassAtMs() != next_at_ms) std::this_thread::yield();
  }
  int passes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return passes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int passes_ = 0;
};

class AutoUpdateDelayTest : public ::testing::Test {
 protected:
  void Start(const std::string& config) {
    WriteFile(tree_.root() / "app" / "cfgfn.txt", config);
    engine_.Init({tree_.root() / "app" / "veltrion", tree_.root() / "app", tree_.root() / "data"});
    clock_.setAdvanceListener([this] { engine_.WakeDelayThread(); });
    engine_.StartUpdateThread();
  }
  void TearDown() override {
    engine_.Stop();
    clock_.setAdvanceListener({});
  }

  TempTree tree_;
  platform::sim::VirtualClock clock_{1000};
  CountingUpdate engine_{clock_};
};

TEST_F(AutoUpdateDelayTest, PassesFollowTheConfiguredDelay) {
  // A spread of 1 makes every draw 0: each wait is exactly the base.
  Start(R"({"delay_base":"600","delay_beta":"1"})");
  EXPECT_EQ(engine_.NextPassAtMs(), 1000 + 600 * 1000);
  clock_.advanceBy(600 * 1000 - 1);
  EXPECT_EQ(engine_.passes(), 0);
  clock_.advanceBy(1);
  engine_.AwaitPasses(1, 1000 + 2 * 600 * 1000);
  clock_.advanceBy(600 * 1000);
  engine_.AwaitPasses(2, 1000 + 3 * 600 * 1000);
  EXPECT_EQ(engine_.passes(), 2);
  // The delay lines are written whatever "log" says.
  const std::string log = ReadFile(tree_.root() / "app" / "autoupdate.txt");
  EXPECT_NE(log.find("Delay: 600 second"), std::string::npos);
  EXPECT_NE(log.find("Delay<w>: 600 second"), std::string::npos);
}

TEST_F(AutoUpdateDelayTest, DefaultDelaysStayWithinBaseAndSpread) {
  Start("{}");
  const std::int64_t wait_ms = *engine_.NextPassAtMs() - 1000;
  EXPECT_GE(wait_ms, 1800 * 1000);
  EXPECT_LT(wait_ms, (1800 + 16200) * 1000);
}

TEST_F(AutoUpdateDelayTest, StopEndsTheWaitWithoutAPass) {
  Start(R"({"delay_base":"600","delay_beta":"1"})");
  engine_.Stop();
  clock_.advanceBy(3600 * 1000);
  EXPECT_EQ(engine_.passes(), 0);
  EXPECT_FALSE(engine_.NextPassAtMs());
}

}  // namespace
