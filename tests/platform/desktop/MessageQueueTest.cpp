// Messages between threads: sends that are answered, sends that time out on
// the virtual clock, and what happens to messages of dead windows.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/desktop/DesktopApi.h"
#include "platform/sim/SimDesktop.h"
#include "platform/desktop/DesktopTestSupport.h"

using namespace platform;
using vt::test::Recorder;

namespace {

// User-range ids: the doubler answers only kAsk; kDone is posted just so the owner's GetMessage
// has something to return.
constexpr UINT kAsk = WM_USER + 1;
constexpr UINT kDone = WM_USER + 2;

// Each test gets a fresh SimDesktop and Recorder; `ui` is the thread that builds the fixture,
// creates the windows and pumps them.
struct MessageQueueTest : ::testing::Test {
  sim::SimDesktop sim;
  Recorder recorder;
  std::thread::id ui = std::this_thread::get_id();

  // A message-only window on this thread that doubles what it is asked and
  // notes the thread it ran on.
  HWND makeDoubler(std::atomic<bool>* ran_on_ui = nullptr) {
    // `[=, this]` copies the ran_on_ui pointer into the handler. Other messages return nullopt and
    // go to DefWindowProc; a kAsk with wparam 21 answers 42.
    return CreateMessageWindow("doubler", recorder.proc([=, this](HWND, UINT msg, WPARAM w, LPARAM) {
      if (msg != kAsk) return std::optional<LRESULT>();
      if (ran_on_ui) *ran_on_ui = std::this_thread::get_id() == ui;
      return std::optional<LRESULT>(static_cast<LRESULT>(w * 2));
    }));
  }

  // waitingCount(ui) > 0 means a message for the ui thread is pending, so the sender is already
  // inside its blocking call before the test advances the clock or pumps.
  void waitForPendingSend() {
    vt::test::waitFor([&] { return sim.desktop().waitingCount(ui) > 0; });
  }
};

TEST_F(MessageQueueTest, SendAcrossThreadsIsHandledOnTheOwnerThreadAndAnswered) {
  std::atomic<bool> ran_on_ui{false};
  HWND hwnd = makeDoubler(&ran_on_ui);
  LRESULT answer = 0;
  std::thread sender([&] {
    answer = SendMessage(hwnd, kAsk, 21, 0);
    PostMessage(hwnd, kDone, 0, 0);  // lets the owner's GetMessage return
  });
  MSG msg;
  // The sent kAsk is handled inside this call; it returns 1 only for the posted kDone, never for
  // the send itself.
  ASSERT_EQ(GetMessage(&msg), 1);  // handles the sent message while waiting
  sender.join();
  EXPECT_EQ(msg.message, kDone);
  EXPECT_EQ(answer, 42);
  EXPECT_TRUE(ran_on_ui);
}

TEST_F(MessageQueueTest, SendTimeoutFailsOnlyOnceTheVirtualDeadlineHasPassed) {
  struct Case {
    std::int64_t advance_ms;
    bool succeeds;
  };
  // Deadline is 15000 ms: 14999 leaves the send pending so pumping answers it; 15000 reaches the
  // deadline exactly and fails; 60000 is well past.
  for (Case c : {Case{14999, true}, Case{15000, false}, Case{60000, false}}) {
    SCOPED_TRACE(c.advance_ms);
    // Cleared so the never-delivered check sees only this iteration's messages.
    recorder.clear();
    HWND hwnd = makeDoubler();
    std::promise<std::pair<bool, LRESULT>> outcome;
    std::thread sender([&] {
      LRESULT result = 0;
      bool ok = SendMessageTimeout(hwnd, kAsk, 5, 0, SMTO_BLOCK, 15000, &result);
      outcome.set_value({ok, result});
    });
    // Waiting first ensures the clock moves only after the send has started waiting.
    waitForPendingSend();
    sim.clock().advanceBy(c.advance_ms);
    if (!c.succeeds) {
      // The sender gives up by itself, without the owner ever pumping.
      EXPECT_EQ(outcome.get_future().get().first, false);
      sender.join();
      // Pumping after the timeout shows the abandoned send is dropped rather than delivered late.
      sim.runUntilIdle();
      EXPECT_TRUE(recorder.of(kAsk).empty()) << "a timed-out message must never be delivered";
    } else {
      auto future = outcome.get_future();
      sim.runUntilIdle();
      auto [ok, result] = future.get();
      sender.join();
      EXPECT_TRUE(ok);
      // 5 doubled is 10.
      EXPECT_EQ(result, 10);
    }
    DestroyWindow(hwnd);
  }
}

// The handler itself pushes the clock 20000 ms, past the 15000 ms deadline, yet the sender still
// gets ok with 7 because handling had begun.
TEST_F(MessageQueueTest, SendTimeoutWaitsForAHandlerThatHasAlreadyStarted) {
  // The deadline passes while the owner is handling the message: the sender
  // gets the answer instead of leaving the handler's result behind.
  HWND hwnd = CreateMessageWindow("slow", recorder.proc([&](HWND, UINT msg, WPARAM, LPARAM) {
    if (msg != kAsk) return std::optional<LRESULT>();
    sim.clock().advanceBy(20000);
    return std::optional<LRESULT>(7);
  }));
  bool ok = false;
  LRESULT result = 0;
  std::thread sender([&] { ok = SendMessageTimeout(hwnd, kAsk, 0, 0, SMTO_BLOCK, 15000, &result); });
  waitForPendingSend();
  sim.runUntilIdle();
  sender.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(result, 7);
}

TEST_F(MessageQueueTest, DestroyingTheTargetFailsAWaitingSenderAndDropsPostedMessages) {
  HWND hwnd = makeDoubler();
  ASSERT_TRUE(PostMessage(hwnd, kAsk, 1, 0));
  std::promise<bool> outcome;
  std::thread sender([&] {
    LRESULT result = 0;
    outcome.set_value(SendMessageTimeout(hwnd, kAsk, 2, 0, SMTO_BLOCK, 15000, &result));
  });
  // Two items are pending for the ui thread: the posted kAsk (wparam 1) and the sent one (wparam
  // 2).
  vt::test::waitFor([&] { return sim.desktop().waitingCount(ui) == 2; });
  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_FALSE(outcome.get_future().get());
  sender.join();
  sim.runUntilIdle();
  // Neither the posted nor the sent kAsk ever reaches the handler once the target is gone.
  EXPECT_TRUE(recorder.of(kAsk).empty());
  // The handle stays dead: posting fails and sending answers 0.
  EXPECT_FALSE(PostMessage(hwnd, kAsk, 3, 0));
  EXPECT_EQ(SendMessage(hwnd, kAsk, 3, 0), 0);
}

// Each thread blocks in SendMessage to the other; a blocked sender still handles sends aimed at
// it, so main gets 8+1=9 while the other thread waits for 50*2=100.
TEST_F(MessageQueueTest, TwoThreadsSendingToEachOtherBothGetAnswers) {
  HWND mine = makeDoubler();
  std::promise<HWND> theirs_ready;
  std::atomic<LRESULT> theirs_got{0};
  std::thread other([&] {
    Recorder other_recorder;
    HWND theirs = CreateMessageWindow("other", other_recorder.proc([](HWND, UINT msg, WPARAM w, LPARAM) {
      return msg == kAsk ? std::optional<LRESULT>(static_cast<LRESULT>(w + 1)) : std::nullopt;
    }));
    theirs_ready.set_value(theirs);
    theirs_got = SendMessage(mine, kAsk, 50, 0);  // blocks while we send to it
    MSG msg;
    while (GetMessage(&msg) > 0) DispatchMessage(&msg);  // until WM_QUIT
    DestroyWindow(theirs);
  });
  HWND theirs = theirs_ready.get_future().get();
  EXPECT_EQ(SendMessage(theirs, kAsk, 8, 0), 9);
  // Waits until the other thread's send is pending here (or already answered) so runUntilIdle has
  // it to handle.
  vt::test::waitFor([&] { return theirs_got != 0 || sim.desktop().waitingCount(ui) > 0; });
  sim.runUntilIdle();
  // The answer is stored on the other thread after its SendMessage returns, so it may lag the
  // pump.
  vt::test::waitFor([&] { return theirs_got != 0; });
  EXPECT_EQ(theirs_got, 100);
  // The quit ends the other thread's loop so it can destroy its window and be joined.
  PostThreadMessage(sim.desktop().windowThread(theirs), WM_QUIT, 0, 0);
  other.join();
}

// Three posts with wparam 1, 2, 3 then quit code 4; RunMessageLoop dispatches them in post order
// and returns the code.
TEST_F(MessageQueueTest, PostedMessagesArriveInOrderAndQuitEndsTheLoopWithItsCode) {
  HWND hwnd = makeDoubler();
  for (WPARAM i = 1; i <= 3; ++i) PostMessage(hwnd, WM_USER + 10, i, 0);
  PostQuitMessage(4);
  EXPECT_EQ(RunMessageLoop(), 4);
  std::vector<WPARAM> order;
  for (auto& seen : recorder.of(WM_USER + 10)) order.push_back(seen.wparam);
  EXPECT_EQ(order, (std::vector<WPARAM>{1, 2, 3}));
}

TEST_F(MessageQueueTest, ModalLoopRunsUntilDoneAndPassesQuitOnToTheOuterLoop) {
  bool done = false;
  HWND hwnd = CreateMessageWindow("modal", recorder.proc([&](HWND, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_USER + 20) done = true;
    return std::optional<LRESULT>();
  }));
  PostMessage(hwnd, WM_USER + 21, 0, 0);
  PostMessage(hwnd, WM_USER + 20, 0, 0);
  PostMessage(hwnd, WM_USER + 22, 0, 0);
  // The loop handles 21, then 20 sets done, and it returns before taking 22 off the queue.
  EXPECT_TRUE(RunModalLoop([&] { return done; }));
  EXPECT_EQ(recorder.of(WM_USER + 21).size(), 1u);
  EXPECT_TRUE(recorder.of(WM_USER + 22).empty()) << "the modal loop stops as soon as it is done";

  PostQuitMessage(9);
  // A quit makes the modal loop return false and leaves the quit for the outer loop, which first
  // dispatches the still-queued 22 and then returns 9.
  EXPECT_FALSE(RunModalLoop([] { return false; }));
  EXPECT_EQ(RunMessageLoop(), 9) << "the quit must reach the outer loop";
  EXPECT_EQ(recorder.of(WM_USER + 22).size(), 1u);
}

}  // namespace
