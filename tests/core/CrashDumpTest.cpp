#include "core/CrashDump.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>

#include "platform/os/Paths.h"
#include "support/SelfChild.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> dumpNamesBetween(const std::string& stem, std::time_t from, std::time_t to) {
  std::set<std::string> names;
  for (std::time_t t = from; t <= to; ++t) {
    struct tm local {};
    ::localtime_r(&t, &local);
    names.insert(CrashDump::DumpFileName(stem, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                         local.tm_sec));
  }
  return names;
}

size_t occurrences(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

}  // namespace

// Child: sets up crash dumps as every process does first, then fails.
TEST(CrashChild, DISABLED_Crash) {
  ASSERT_TRUE(CrashDump::Install());
  const std::string how = std::getenv("VT_CRASH");
  if (how == "raise") ::raise(SIGSEGV);
  if (how == "fault") {
    volatile std::uintptr_t unmapped = 16;
    *reinterpret_cast<volatile int*>(unmapped) = 1;
  }
  if (how == "abort") std::abort();
}

TEST(CrashDump, NameFollowsTheFixedPattern) {
  EXPECT_EQ(CrashDump::DumpFileName("Veltrion", 11, 13, 14, 5, 9), "Veltrion_6.0.3_20161113_1113140509.dmp");
}

TEST(CrashDump, CrashingProcessLeavesItsDumpShowsTheBoxOnceAndDiesByTheSignal) {
  struct Case {
    const char* how;
    int signal;
    const char* signal_line;
  } cases[] = {{"raise", SIGSEGV, "signal: 11 (SIGSEGV)"},
               {"fault", SIGSEGV, "signal: 11 (SIGSEGV)"},
               {"abort", SIGABRT, "signal: 6 (SIGABRT)"}};
  const std::string stem = vt::test::selfExecutable().stem().string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const fs::path program = vt::test::makeTempDir("crash");
    const fs::path stderr_file = program.parent_path() / (std::string(c.how) + "_stderr.txt");
    const std::time_t before = std::time(nullptr);
    platform::ExitStatus status = vt::test::runSelfTest(
        "CrashChild.DISABLED_Crash", {{"VT_CRASH", c.how}, {"VELTRION_PROGRAM_DIR", program.string()}},
        stderr_file.string());
    const std::time_t after = std::time(nullptr);
    EXPECT_TRUE(status.signaled);
    EXPECT_EQ(status.signal, c.signal);

    std::vector<fs::path> dumps;
    for (const auto& entry : fs::directory_iterator(program / "error_dump")) dumps.push_back(entry.path());
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumpNamesBetween(stem, before, after).count(dumps[0].filename().string()), 1u)
        << dumps[0].filename();
    const std::string dump = vt::test::readFile(dumps[0]);
    EXPECT_NE(dump.find(c.signal_line), std::string::npos);
    EXPECT_NE(dump.find("registers:"), std::string::npos);
    EXPECT_NE(dump.find("backtrace:"), std::string::npos);
    EXPECT_EQ(fs::status(dumps[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    const std::string err = vt::test::readFile(stderr_file);
    EXPECT_EQ(occurrences(err, CrashDump::kBoxText), 1u);
    EXPECT_EQ(occurrences(err, CrashDump::kBoxTitle), 1u);
  }
}

namespace {
int g_boxes = 0;
std::string g_box_text, g_box_title;
void countingBox(const char* text, const char* title) {
  ++g_boxes;
  g_box_text = text;
  g_box_title = title;
}
}  // namespace

TEST(CrashDump, BoxIsShownOnlyOncePerProcessEvenIfTheFilterRunsAgain) {
  CrashDump::SetBoxHook(countingBox);
  EXPECT_TRUE(CrashDump::WriteDump(SIGSEGV, nullptr, nullptr));
  EXPECT_TRUE(CrashDump::WriteDump(SIGBUS, nullptr, nullptr));
  CrashDump::SetBoxHook(nullptr);
  EXPECT_EQ(g_boxes, 1);
  EXPECT_EQ(g_box_text, "十分抱歉，桌面端异常退出了，请联系Veltrion程序猿，帮忙处理异常:(");
  EXPECT_EQ(g_box_title, "Veltrion桌面端挂了!");
  EXPECT_EQ(CrashDump::DumpFolder(), (platform::ProgramFolder() / "error_dump").string());
}
