// Timers on the virtual clock: each fires at its own due time, in due
// order, re-armed while it lives; killing one (even from another timer's
// handler) stops it at once.
#include <gtest/gtest.h>

#include "platform/desktop/DesktopApi.h"
#include "platform/desktop/DesktopTestSupport.h"
#include "platform/sim/SimDesktop.h"

using namespace platform;

namespace {

// One WM_TIMER arrival: virtual time in ms and timer id; defaulted equality lets whole vectors be
// compared.
struct Tick {
  std::int64_t at_ms;
  UINT_PTR id;
  friend bool operator==(const Tick&, const Tick&) = default;
};

// Lets gtest print Ticks readably when a comparison fails.
void PrintTo(const Tick& tick, std::ostream* out) { *out << "{" << tick.at_ms << "ms #" << tick.id << "}"; }

struct TimerTest : ::testing::Test {
  sim::SimDesktop sim;
  vt::test::Recorder recorder;
  std::vector<Tick> ticks;
  // Optional hook run after each tick is recorded, so a test can kill timers from inside a
  // handler.
  std::function<void(HWND, UINT_PTR)> on_tick;

  HWND makeWindow() {
    // WM_TIMER's wparam carries the timer id; GetTickCount64 reads the virtual clock, so times are
    // exact.
    return CreateMessageWindow("timers", recorder.proc([this](HWND hwnd, UINT msg, WPARAM id, LPARAM) {
      if (msg != WM_TIMER) return std::optional<LRESULT>();
      ticks.push_back(Tick{GetTickCount64(), id});
      if (on_tick) on_tick(hwnd, id);
      return std::optional<LRESULT>(0);
    }));
  }
};

TEST_F(TimerTest, TimersFireAtTheirDueTimesInDueOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<UINT_PTR, UINT>> timers;  // id, period
    std::int64_t advance_ms;
    std::vector<Tick> expected;
  };
  // Case one: both due at 300, timer 1 fires first because it was set first. Case two: six 15 ms
  // ticks up to 90, then the watch at 100. Case three: a 1 ms period becomes 10, so 25 ms gives
  // ticks at 10 and 20. Case four: 499 stops one short of 500.
  const std::vector<Case> cases = {
      {"different periods, tie at 300 in the order set",
       {{1, 100}, {2, 150}},
       300,
       {{100, 1}, {150, 2}, {200, 1}, {300, 1}, {300, 2}}},
      {"a 15 ms slide step beside a 100 ms watch",
       {{101, 15}, {100, 100}},
       100,
       {{15, 101}, {30, 101}, {45, 101}, {60, 101}, {75, 101}, {90, 101}, {100, 100}}},
      {"periods below the minimum are raised to 10 ms", {{7, 1}}, 25, {{10, 7}, {20, 7}}},
      {"not yet due", {{5, 500}}, 499, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ticks.clear();
    HWND hwnd = makeWindow();
    const std::int64_t start = GetTickCount64();
    for (auto [id, period] : c.timers) ASSERT_EQ(SetTimer(hwnd, id, period), id);
    sim.advance(c.advance_ms);
    // Shifted to times relative to when the timers were set, matching the expected tables.
    for (Tick& tick : ticks) tick.at_ms -= start;
    EXPECT_EQ(ticks, c.expected);
    DestroyWindow(hwnd);
  }
}

// Timer 1 fires at 50 and 100, timer 2 at 80; after killing 1 at 100 only timer 2 continues, at
// 160 (240 lies beyond 200).
TEST_F(TimerTest, KillTimerStopsOneAndLeavesTheOthers) {
  HWND hwnd = makeWindow();
  SetTimer(hwnd, 1, 50);
  SetTimer(hwnd, 2, 80);
  sim.advance(100);
  EXPECT_TRUE(KillTimer(hwnd, 1));
  EXPECT_FALSE(KillTimer(hwnd, 1)) << "already gone";
  sim.advance(100);
  EXPECT_EQ(ticks, (std::vector<Tick>{{50, 1}, {80, 2}, {100, 1}, {160, 2}}));
}

// Both are due at 100; timer 1, set first, fires first and kills 2, so 2 never fires, not even at
// 100.
TEST_F(TimerTest, ATimerKilledInsideAnotherHandlerDoesNotFireEvenWhenDueAtTheSameTime) {
  HWND hwnd = makeWindow();
  SetTimer(hwnd, 1, 100);
  SetTimer(hwnd, 2, 100);
  on_tick = [](HWND hwnd, UINT_PTR id) {
    if (id == 1) KillTimer(hwnd, 2);
  };
  sim.advance(250);
  EXPECT_EQ(ticks, (std::vector<Tick>{{100, 1}, {200, 1}}));
}

// Setting it again at 60 moves its next due time to 160; the handler then kills it, so it fires
// once.
TEST_F(TimerTest, SettingATimerAgainRestartsItsPeriodAndATimerCanStopItself) {
  HWND hwnd = makeWindow();
  SetTimer(hwnd, 1, 100);
  sim.advance(60);
  SetTimer(hwnd, 1, 100);  // restarts from 60
  on_tick = [](HWND hwnd, UINT_PTR id) { KillTimer(hwnd, id); };
  sim.advance(500);
  EXPECT_EQ(ticks, (std::vector<Tick>{{160, 1}}));
}

// SetTimer from a thread that does not own the window answers 0; destroying the window removes its
// timers, leaving this thread nothing due.
TEST_F(TimerTest, TimersDieWithTheirWindowAndOtherThreadsCannotSetThem) {
  HWND hwnd = makeWindow();
  SetTimer(hwnd, 1, 100);
  UINT_PTR from_other_thread = 1;
  std::thread([&] { from_other_thread = SetTimer(hwnd, 2, 10); }).join();
  EXPECT_EQ(from_other_thread, 0u);
  DestroyWindow(hwnd);
  EXPECT_FALSE(sim.desktop().nextTimerDueMs(std::this_thread::get_id()).has_value());
  sim.advance(1000);
  EXPECT_TRUE(ticks.empty());
}

}  // namespace
