// The door to the user-interface thread: sent operations run there and
// answer, or time out and never run; posted operations run only while they
// are still registered.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "platform/desktop/DesktopApi.h"
#include "platform/desktop/DesktopTestSupport.h"
#include "platform/desktop/UiThreadOperation.h"
#include "platform/sim/SimDesktop.h"

using namespace platform;

namespace {

struct UiThreadOperationTest : ::testing::Test {
  sim::SimDesktop sim;
  std::thread::id ui = std::this_thread::get_id();
  std::unique_ptr<UiThreadOperation> door = std::make_unique<UiThreadOperation>();
};

TEST_F(UiThreadOperationTest, SentOperationRunsOnTheOwnerThreadAndReturnsItsResult) {
  ASSERT_NE(door->window(), nullptr);
  std::promise<std::optional<std::thread::id>> ran_on;
  std::thread caller([&] {
    ran_on.set_value(door->call([] { return std::this_thread::get_id(); }));
    PostThreadMessage(ui, WM_USER, 0, 0);  // wakes the loop below
  });
  MSG msg;
  ASSERT_EQ(GetMessage(&msg), 1);  // handles message 9112 while waiting
  caller.join();
  EXPECT_EQ(msg.message, WM_USER);
  EXPECT_EQ(ran_on.get_future().get(), std::optional(ui));

  // On the owner thread itself the operation runs at once.
  EXPECT_EQ(door->call([] { return 5; }), std::optional(5));
}

TEST_F(UiThreadOperationTest, SentOperationThatTimesOutNeverRuns) {
  bool ran = false;
  std::promise<bool> outcome;
  std::thread caller([&] {
    int on_callers_stack = 3;
    outcome.set_value(door->run([&] { ran = on_callers_stack == 3; }));
  });
  vt::test::waitFor([&] { return sim.desktop().waitingCount(ui) > 0; });
  sim.clock().advanceBy(kUiOperationSendTimeoutMs);
  EXPECT_FALSE(outcome.get_future().get());
  caller.join();  // the caller's stack is gone now
  sim.runUntilIdle();
  EXPECT_FALSE(ran);
  // The door still works for the next caller.
  EXPECT_TRUE(door->run([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST_F(UiThreadOperationTest, PostedOperationRunsOnlyWhileRegistered) {
  std::vector<int> ran;
  UiThreadOperation::Ticket kept = 0, dropped = 0;
  std::thread([&] {
    kept = door->post([&] { ran.push_back(1); });
    dropped = door->post([&] { ran.push_back(2); });
  }).join();
  ASSERT_NE(kept, 0u);
  ASSERT_NE(dropped, 0u);
  EXPECT_TRUE(door->unregister(dropped));
  EXPECT_FALSE(door->unregister(dropped));
  EXPECT_TRUE(door->isRegistered(kept));
  sim.runUntilIdle();
  EXPECT_EQ(ran, std::vector<int>{1});
  EXPECT_FALSE(door->isRegistered(kept)) << "an operation runs once and is gone";
  EXPECT_FALSE(door->unregister(kept));
}

TEST_F(UiThreadOperationTest, OperationsPendingWhenTheDoorCloses) {
  bool ran = false;
  door->post([&] { ran = true; });
  door.reset();
  sim.runUntilIdle();
  EXPECT_FALSE(ran);

  // Without a Desktop there is no window: every call fails and nothing runs.
  Desktop::install(nullptr);
  UiThreadOperation orphan;
  EXPECT_EQ(orphan.window(), nullptr);
  EXPECT_FALSE(orphan.run([&] { ran = true; }));
  EXPECT_EQ(orphan.post([&] { ran = true; }), 0u);
  EXPECT_FALSE(ran);
}

}  // namespace
