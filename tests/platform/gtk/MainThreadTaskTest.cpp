// Work for GTK and WebKit posted from other threads runs on the thread of
// the default main context, in the order it was posted.
#include "platform/gtk/common/MainThreadTask.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::gtk {
namespace {

class MainThreadTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MarkMainThread();
    RunPending();
  }
  void TearDown() override { RunPending(); }

  // Iterates the default context the way the GTK loop does, until
  // `done` holds or two seconds pass.
  template <typename Done>
  bool IterateUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    return done();
  }
  static void RunPending() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  void Record(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    order_.push_back(what);
  }
  std::vector<std::string> Order() {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_;
  }

  std::mutex mutex_;
  std::vector<std::string> order_;
};

// The main thread is between iterations (it owns no context) while the
// worker posts: the task still waits for the main thread.
TEST_F(MainThreadTaskTest, TaskFromAWorkerRunsOnTheMainThreadEvenWhileItIsIdle) {
  const std::thread::id main_thread = std::this_thread::get_id();
  std::thread::id ran_on;
  bool ran = false;
  std::thread worker([&] {
    PostToMainThread([&] {
      ran_on = std::this_thread::get_id();
      ran = true;
    });
  });
  worker.join();
  EXPECT_FALSE(ran) << "the task ran before the main thread iterated";
  ASSERT_TRUE(IterateUntil([&] { return ran; }));
  EXPECT_EQ(ran_on, main_thread);
}

TEST_F(MainThreadTaskTest, TasksRunInTheOrderPostedFromEveryThread) {
  std::thread worker([&] {
    PostToMainThread([&] { Record("worker 1"); });
    PostToMainThread([&] { Record("worker 2"); });
  });
  worker.join();
  // Earlier tasks are waiting: this one queues behind them.
  PostToMainThread([&] { Record("main 1"); });
  EXPECT_TRUE(Order().empty());
  ASSERT_TRUE(IterateUntil([&] { return Order().size() == 3; }));
  // A task posted from inside a task waits for the ones after it.
  std::thread second([&] {
    PostToMainThread([&] {
      Record("worker 3");
      PostToMainThread([&] { Record("nested"); });
    });
    PostToMainThread([&] { Record("worker 4"); });
  });
  second.join();
  ASSERT_TRUE(IterateUntil([&] { return Order().size() == 6; }));
  EXPECT_EQ(Order(), (std::vector<std::string>{"worker 1", "worker 2", "main 1", "worker 3", "worker 4", "nested"}));
}

TEST_F(MainThreadTaskTest, OnAnIdleMainThreadPostRunsAtOnceAndQueueWaitsForTheLoop) {
  PostToMainThread([&] { Record("posted"); });
  EXPECT_EQ(Order(), std::vector<std::string>{"posted"});
  QueueOnMainThread([&] { Record("queued"); });
  EXPECT_EQ(Order().size(), 1u);
  ASSERT_TRUE(IterateUntil([&] { return Order().size() == 2; }));
}

}  // namespace
}  // namespace platform::gtk
