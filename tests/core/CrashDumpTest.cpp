#include "core/CrashDump.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <signal.h>
#include <sys/auxv.h>
#include <ucontext.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>

#include "platform/os/Paths.h"
#include "platform/os/ThreadSignalStack.h"
#include "support/SelfChild.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// The clock the crash handler reads. time() reads a coarse copy of it that
// can lag by a tick, so a dump written just after a second began could
// seem to come from after the test's "after".
std::time_t preciseNow() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

std::set<std::string> dumpNamesBetween(const std::string& stem, std::time_t from, std::time_t to) {
  std::set<std::string> names;
  for (std::time_t t = from; t <= to; ++t) {
    struct tm local {};
    ::localtime_r(&t, &local);
    names.insert(
        CrashDump::DumpFileName(stem, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec));
  }
  return names;
}

size_t occurrences(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// Recurses until the thread's stack is gone; the frame's buffer and the use
// of the result after the call keep it a real recursion.
__attribute__((noinline)) int overflow(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == INT_MAX) return frame[0];
  return overflow(depth + 1) + frame[0];
}

std::vector<fs::path> dumpsIn(const fs::path& folder) {
  std::vector<fs::path> dumps;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) dumps.push_back(entry.path());
  return dumps;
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
  if (how == "overflow_on_thread") {
    platform::ThreadSignalStack::StartThread([] { overflow(0); }).join();
  }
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
               {"abort", SIGABRT, "signal: 6 (SIGABRT)"},
               // The handler needs a stack of its own on that thread too.
               {"overflow_on_thread", SIGSEGV, "signal: 11 (SIGSEGV)"}};
  const std::string stem = vt::test::selfExecutable().stem().string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const fs::path program = vt::test::makeTempDir("crash");
    const fs::path stderr_file = program.parent_path() / (std::string(c.how) + "_stderr.txt");
    const std::time_t before = preciseNow();
    platform::ExitStatus status =
        vt::test::runSelfTest("CrashChild.DISABLED_Crash",
                              {{"VT_CRASH", c.how}, {"VELTRION_PROGRAM_DIR", program.string()}}, stderr_file.string());
    const std::time_t after = preciseNow();
    EXPECT_TRUE(status.signaled);
    EXPECT_EQ(status.signal, c.signal);

    std::vector<fs::path> dumps;
    for (const auto& entry : fs::directory_iterator(program / "error_dump")) dumps.push_back(entry.path());
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumpNamesBetween(stem, before, after).count(dumps[0].filename().string()), 1u) << dumps[0].filename();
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

// A fault inside the dynamic loader may leave its lock taken by the failing
// thread; the handler then leaves out the backtrace, whose unwinder asks
// the loader for the module list.
TEST(CrashDump, FaultInsideTheLoaderLeavesOutTheBacktrace) {
  struct Search {
    std::uintptr_t base;
    std::uintptr_t code = 0;
  } search{static_cast<std::uintptr_t>(::getauxval(AT_BASE))};
  ASSERT_NE(search.base, 0u);
  ::dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_addr != s->base) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0) s->code = info->dlpi_addr + ph.p_vaddr + 16;
        }
        return 1;
      },
      &search);
  ASSERT_NE(search.code, 0u);
  CrashDump::SetBoxHook([](const char*, const char*) {});
  const fs::path folder = CrashDump::DumpFolder();
  struct Case {
    std::uintptr_t pc;
    bool backtrace_expected;
  } cases[] = {{search.code, false}, {reinterpret_cast<std::uintptr_t>(&dumpsIn), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backtrace_expected);
    std::error_code ec;
    for (const fs::path& old : dumpsIn(folder)) fs::remove(old, ec);
    ucontext_t uc{};
#if defined(__x86_64__)
    uc.uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(c.pc);
#elif defined(__aarch64__)
    uc.uc_mcontext.pc = c.pc;
#endif
    ASSERT_TRUE(CrashDump::WriteDump(SIGSEGV, nullptr, &uc));
    const std::vector<fs::path> dumps = dumpsIn(folder);
    ASSERT_EQ(dumps.size(), 1u);
    const std::string dump = vt::test::readFile(dumps[0]);
    EXPECT_EQ(dump.find("  #0 0x") != std::string::npos, c.backtrace_expected) << dump.substr(0, 2000);
    EXPECT_EQ(dump.find("inside the dynamic loader") != std::string::npos, !c.backtrace_expected);
  }
  CrashDump::SetBoxHook(nullptr);
}

// The handler never enters the loader to resolve a call: every symbol is
// bound when the program loads.
TEST(CrashDump, ProgramIsLinkedWithImmediateBinding) {
  bool now = false;
  for (const ElfW(Dyn)* d = _DYNAMIC; d->d_tag != DT_NULL; ++d) {
    if (d->d_tag == DT_BIND_NOW) now = true;
    if (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_BIND_NOW) != 0) now = true;
    if (d->d_tag == DT_FLAGS_1 && (d->d_un.d_val & DF_1_NOW) != 0) now = true;
  }
  EXPECT_TRUE(now);
}
