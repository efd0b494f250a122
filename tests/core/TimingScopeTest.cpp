/*
 * Tests TimingScope, which on destruction appends "<label> Consuming <ms> ms" to the timing log
 * when the elapsed time read from its TimingClock is at least one second. FakeClock lets each case
 * set the elapsed time exactly. Each test runs in a fresh current folder because the log is opened
 * by its bare name.
 */
#include "core/TimingScope.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

class FakeClock : public TimingClock {
 public:
  std::int64_t NowMicros() const override { return now_micros; }
  std::int64_t now_micros = 5000000;
};

// The timing log is opened by its bare name: run each case in a fresh
// current folder.
class TimingScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    dir_ = vt::test::makeTempDir("timing");
    fs::current_path(dir_);
  }
  void TearDown() override { fs::current_path(old_cwd_); }
  fs::path old_cwd_, dir_;
};

}  // namespace

TEST_F(TimingScopeTest, OnlyScopesOfOneSecondOrMoreAreWrittenInMilliseconds) {
  struct Case {
    std::int64_t elapsed_us;
    const char* expected;
  } cases[] = {{900000, ""},
               {999999, ""},
               {1000000, "scope Consuming 1000.00 ms\n"},
               {1500000, "scope Consuming 1500.00 ms\n"},
               {62003456, "scope Consuming 62003.46 ms\n"}};
  // For example, 62003456 µs is 62003.456 ms, printed with two decimals as 62003.46; 999999 µs is
  // just under one second and writes nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elapsed_us);
    // Removing the log first leaves only this case's line, or nothing, to compare.
    fs::remove(dir_ / TimingScope::kFileName);
    FakeClock clock;
    {
      TimingScope scope("scope", clock);
      clock.now_micros += c.elapsed_us;
    }
    EXPECT_EQ(vt::test::readFile(dir_ / TimingScope::kFileName), c.expected);
  }
}

TEST_F(TimingScopeTest, LinesAreAppended) {
  FakeClock clock;
  for (const char* label : {"AudioMeeting::GetGrpInfo", "second"}) {
    TimingScope scope(label, clock);
    // Each pass destroys its scope at the end of the loop body, so the second line is appended
    // after the first.
    clock.now_micros += 2000000;
  }
  EXPECT_EQ(vt::test::readFile(dir_ / "TimeConsuming.log"),
            "AudioMeeting::GetGrpInfo Consuming 2000.00 ms\nsecond Consuming 2000.00 ms\n");
}
