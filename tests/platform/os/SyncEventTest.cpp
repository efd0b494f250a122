/*
 * Tests named events and the shared answer slot, which carries a bool and a rectangle between
 * processes tagged with a call generation. The fixture opens an event and a slot named after the
 * current test and unlinks both in TearDown. In the cross-process test, the parent takes a
 * generation and spawns the child reader with it. It writes the rectangle and bool under that
 * generation and sets the event last. The child waits, reads the answer for its own generation and
 * resets the event.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "platform/os/NamedEvent.h"
#include "platform/os/SharedAnswerSlot.h"
#include "support/SelfChild.h"

using platform::NamedEvent;
using platform::SharedAnswerSlot;
using platform::SharedRect;

namespace {

// Fresh event and slot names per test, removed afterwards.
class SyncFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Putting the test's name into both names keeps the tests from sharing kernel objects.
    event_name_ = std::string("Global\\sync_") + info->name();
    slot_name_ = std::string("slot_") + info->name();
    event_ = NamedEvent::Open(event_name_);
    slot_ = SharedAnswerSlot::Open(slot_name_);
    ASSERT_TRUE(event_);
    ASSERT_TRUE(slot_);
  }
  void TearDown() override {
    NamedEvent::Unlink(event_name_);
    SharedAnswerSlot::Unlink(slot_name_);
  }
  std::string event_name_, slot_name_;
  std::unique_ptr<NamedEvent> event_;
  std::unique_ptr<SharedAnswerSlot> slot_;
};

}  // namespace

// Child: the render side of a waiting call. Waits for the event, takes the
// answer of its own generation, resets the event.
TEST(SyncChild, DISABLED_ReadAnswer) {
  auto event = NamedEvent::Open(std::getenv("VT_EVENT"));
  auto slot = SharedAnswerSlot::Open(std::getenv("VT_SLOT"));
  ASSERT_TRUE(event && slot);
  ASSERT_TRUE(event->Wait(20000));
  // VT_GEN carries the generation as decimal text, which is parsed back to uint64.
  auto answer = slot->ReadAnswerFor(std::stoull(std::getenv("VT_GEN")));
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->flag);
  EXPECT_EQ(answer->rect, (SharedRect{10, 20, 300, 400}));
  event->Reset();
}

TEST_F(SyncFixture, AnswerSetInOneProcessIsReadInAnotherAfterTheEvent) {
  // The generation is taken before the spawn so it can reach the child through its environment.
  const std::uint64_t generation = slot_->NextGeneration();
  auto child = vt::test::spawnSelfTest(
      "SyncChild.DISABLED_ReadAnswer",
      {{"VT_EVENT", event_name_}, {"VT_SLOT", slot_name_}, {"VT_GEN", std::to_string(generation)}});
  ASSERT_TRUE(child);
  slot_->SetRect({10, 20, 300, 400}, generation);
  slot_->SetBool(true, generation);
  // The event is set only after both values are written, so the woken child finds a complete
  // answer.
  event_->Set();
  platform::ExitStatus status = child->Wait();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
  EXPECT_FALSE(event_->IsSet()) << "the reader resets the manual-reset event";
}

TEST_F(SyncFixture, StaleAnswerIsRefused) {
  const std::uint64_t timed_out_call = slot_->NextGeneration();
  const std::uint64_t current_call = slot_->NextGeneration();
  EXPECT_NE(timed_out_call, current_call);
  // The answer to the earlier call arrives late.
  slot_->SetBool(true, timed_out_call);
  // The late answer is tagged with timed_out_call, so it does not satisfy current_call.
  EXPECT_FALSE(slot_->ReadAnswerFor(current_call).has_value());
  // Plain writes carry no generation and never count as anyone's answer.
  slot_->SetBool(false);
  EXPECT_FALSE(slot_->ReadAnswerFor(current_call).has_value());
  // Generation 0 never matches an answer.
  EXPECT_FALSE(slot_->ReadAnswerFor(0).has_value());
  slot_->SetBool(false, current_call);
  auto answer = slot_->ReadAnswerFor(current_call);
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->flag);
}

// Whoever knows a call's number can answer it: the numbers must not follow
// from the ones seen before, and must fit a double exactly.
TEST_F(SyncFixture, GenerationsAreUnguessableDistinctAndFitADouble) {
  std::set<std::uint64_t> seen;
  std::uint64_t previous = slot_->NextGeneration();
  int steps_of_one = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t g = slot_->NextGeneration();
    EXPECT_NE(g, 0u);
    // Up to 2^53 every integer has an exact double, so a generation survives a round trip through
    // a double.
    EXPECT_LE(g, std::uint64_t{1} << 53);
    EXPECT_TRUE(seen.insert(g).second) << g;
    if (g == previous + 1) ++steps_of_one;
    previous = g;
  }
  // A counter would step by one on every one of the 1000 draws; fewer than 5 such steps are
  // allowed.
  EXPECT_LT(steps_of_one, 5);
}

TEST_F(SyncFixture, SlotStartsEmptyAndKeepsValuesAcrossOpens) {
  EXPECT_FALSE(slot_->GetBool());
  // A new slot reads as false and a default SharedRect.
  EXPECT_EQ(slot_->GetRect(), SharedRect{});
  slot_->SetRect({-5, 6, 7, 8});
  auto again = SharedAnswerSlot::Open(slot_name_);
  // A second Open of the same name sees the stored rectangle; the opened region is shared, not
  // reset.
  EXPECT_EQ(again->GetRect(), (SharedRect{-5, 6, 7, 8}));
}

TEST_F(SyncFixture, ManualResetEventStaysSetUntilReset) {
  EXPECT_FALSE(event_->Wait(0));
  event_->Set();
  EXPECT_TRUE(event_->Wait(0));
  EXPECT_TRUE(event_->Wait(0)) << "manual reset: waking does not clear it";
  event_->Reset();
  EXPECT_FALSE(event_->IsSet());
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event_->Wait(30));
  // Wait(30) must really block for at least 30 ms before it returns false.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST_F(SyncFixture, SetWakesEveryWaiter) {
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      auto own = NamedEvent::Open(event_name_);
      // -1 waits with no time limit. Each thread opens its own handle, so the wake must reach
      // other handles too.
      if (own->Wait(-1)) ++woken;
    });
  }
  // Some waiters may start waiting only after Set; because the event stays set, they still wake.
  event_->Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 3);
}
