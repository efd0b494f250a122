#include "core/CrashDump.h"

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/os/Paths.h"

// Everything the signal handler touches is prepared before a crash, in plain
// static buffers: no allocation, no locale, no stdio inside the handler.
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

struct Context {
  char folder[PATH_MAX];
  char prefix[PATH_MAX];  // folder + "/" + stem + "_" + tag + "_"
  long utc_offset_seconds;
  bool folder_ok;
};

Context g_context;
std::once_flag g_context_once;
std::atomic<bool> g_box_pending{true};
std::atomic<CrashDump::BoxHook> g_box_hook{nullptr};
std::atomic<long> g_handler_thread{0};
alignas(16) char g_alt_stack[64 * 1024];

void copyString(char* out, size_t size, const std::string& value) {
  size_t n = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
}

void buildContext() {
  const std::filesystem::path folder = platform::ProgramFolder() / CrashDump::kFolderName;
  std::string stem = platform::ExecutablePath().stem().string();
  if (stem.empty()) stem = "veltrion";
  copyString(g_context.folder, sizeof g_context.folder, folder.string());
  copyString(g_context.prefix, sizeof g_context.prefix,
             (folder / (stem + "_" + CrashDump::kVersionTag + "_")).string());
  std::time_t now = std::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  g_context.utc_offset_seconds = local.tm_gmtoff;
  g_context.folder_ok = ::mkdir(g_context.folder, 0755) == 0 || errno == EEXIST;
  // backtrace() loads its unwinder on first use; do that now, not in the
  // handler.
  void* frames[2];
  ::backtrace(frames, 2);
}

const Context& context() {
  std::call_once(g_context_once, buildContext);
  return g_context;
}

// A small async-signal-safe text writer over a file descriptor.
class SafeWriter {
 public:
  explicit SafeWriter(int fd) : fd_(fd) {}
  ~SafeWriter() { flush(); }
  SafeWriter& text(const char* s) {
    while (*s != '\0') put(*s++);
    return *this;
  }
  SafeWriter& dec(long long value) {
    char digits[24];
    int n = 0;
    unsigned long long v = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    if (value < 0) put('-');
    while (n > 0) put(digits[--n]);
    return *this;
  }
  SafeWriter& hex(unsigned long long value) {
    text("0x");
    for (int shift = 60; shift >= 0; shift -= 4) put("0123456789abcdef"[(value >> shift) & 0xf]);
    return *this;
  }
  void flush() {
    size_t done = 0;
    while (done < used_) {
      ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
      if (n <= 0 && errno != EINTR) break;
      if (n > 0) done += static_cast<size_t>(n);
    }
    used_ = 0;
  }

 private:
  void put(char c) {
    if (used_ == sizeof buffer_) flush();
    buffer_[used_++] = c;
  }
  int fd_;
  char buffer_[512];
  size_t used_ = 0;
};

// Local calendar time from the epoch seconds and the offset taken at start
// (localtime_r may take a lock, which a crashed thread could be holding).
void localCalendar(long long epoch, long offset, int& month, int& day, int& hour, int& minute, int& second) {
  long long t = epoch + offset;
  long long days = t / 86400;
  long long secs = t % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  hour = static_cast<int>(secs / 3600);
  minute = static_cast<int>(secs / 60 % 60);
  second = static_cast<int>(secs % 60);
  // Civil date from day count (proleptic Gregorian).
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
}

void two(char*& p, int value) {
  *p++ = static_cast<char>('0' + value / 10 % 10);
  *p++ = static_cast<char>('0' + value % 10);
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "signal";
  }
}

void writeRegisters(SafeWriter& out, const void* ucontext) {
  if (ucontext == nullptr) {
    out.text("registers: none\n");
    return;
  }
  const auto* uc = static_cast<const ucontext_t*>(ucontext);
  out.text("registers:\n");
#if defined(__x86_64__)
  static const struct {
    const char* name;
    int index;
  } kRegs[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
               {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
               {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
               {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO}};
  for (const auto& reg : kRegs) {
    out.text("  ").text(reg.name).text(" = ").hex(static_cast<unsigned long long>(uc->uc_mcontext.gregs[reg.index])).text("\n");
  }
#elif defined(__aarch64__)
  for (int i = 0; i < 31; ++i) out.text("  x").dec(i).text(" = ").hex(uc->uc_mcontext.regs[i]).text("\n");
  out.text("  sp = ").hex(uc->uc_mcontext.sp).text("\n");
  out.text("  pc = ").hex(uc->uc_mcontext.pc).text("\n");
  out.text("  pstate = ").hex(uc->uc_mcontext.pstate).text("\n");
#else
  (void)uc;
  out.text("  (not recorded on this architecture)\n");
#endif
}

void copyFile(SafeWriter& out, int to_fd, const char* path) {
  int in = ::open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  out.flush();
  char chunk[1024];
  for (;;) {
    ssize_t n = ::read(in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    ssize_t w = ::write(to_fd, chunk, static_cast<size_t>(n));
    (void)w;
  }
  ::close(in);
}

void defaultBox(const char* text, const char* title) {
  SafeWriter out(STDERR_FILENO);
  out.text(title).text("\n").text(text).text("\n");
}

void onFatalSignal(int sig, siginfo_t* info, void* ucontext) {
  const long self = ::syscall(SYS_gettid);
  long expected = 0;
  if (g_handler_thread.compare_exchange_strong(expected, self)) {
    CrashDump::WriteDump(sig, info, ucontext);
  } else if (expected != self) {
    // Another thread is writing the dump; it ends the process when done.
    struct timespec pause {1, 0};
    for (int i = 0; i < 30; ++i) ::nanosleep(&pause, nullptr);
  }
  // Default action again: the process ends by this signal, as it would have
  // without us (a fault re-executes and faults again; a sent signal is
  // raised once more).
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(sig);
}

}  // namespace

bool CrashDump::Install() {
  const Context& ctx = context();
  stack_t alt {};
  alt.ss_sp = g_alt_stack;
  alt.ss_size = sizeof g_alt_stack;
  ::sigaltstack(&alt, nullptr);
  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kFatalSignals) ::sigaction(sig, &action, nullptr);
  return ctx.folder_ok;
}

void CrashDump::SetBoxHook(BoxHook hook) { g_box_hook.store(hook); }

std::string CrashDump::DumpFolder() { return context().folder; }

std::string CrashDump::DumpFileName(const std::string& executable_stem, int month, int day, int hour, int minute,
                                    int second) {
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d", month, day, hour, minute, second);
  return executable_stem + "_" + kVersionTag + "_" + stamp + ".dmp";
}

bool CrashDump::WriteDump(int signal_number, const siginfo_t* info, const void* ucontext) {
  const Context& ctx = context();
  if (!ctx.folder_ok) return false;

  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  int month, day, hour, minute, second;
  localCalendar(now.tv_sec, ctx.utc_offset_seconds, month, day, hour, minute, second);
  char path[PATH_MAX + 32];
  size_t prefix_length = std::strlen(ctx.prefix);
  std::memcpy(path, ctx.prefix, prefix_length);
  char* p = path + prefix_length;
  two(p, month);
  two(p, day);
  two(p, hour);
  two(p, minute);
  two(p, second);
  std::memcpy(p, ".dmp", 5);

  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  {
    SafeWriter out(fd);
    out.text("Veltrion crash dump\nversion: ").text(kVersionTag).text("\n");
    out.text("time: ").dec(now.tv_sec).text(" (epoch seconds)\n");
    out.text("pid: ").dec(::getpid()).text("\ntid: ").dec(::syscall(SYS_gettid)).text("\n");
    out.text("signal: ").dec(signal_number).text(" (").text(signalName(signal_number)).text(")\n");
    if (info != nullptr) {
      out.text("code: ").dec(info->si_code).text("\n");
      out.text("address: ").hex(reinterpret_cast<std::uintptr_t>(info->si_addr)).text("\n");
    }
    writeRegisters(out, ucontext);
    out.text("backtrace:\n");
    out.flush();
    void* frames[64];
    int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    out.text("memory map:\n");
    copyFile(out, fd, "/proc/self/maps");
  }
  ::close(fd);

  if (g_box_pending.exchange(false)) {
    BoxHook hook = g_box_hook.load();
    (hook != nullptr ? hook : defaultBox)(kBoxText, kBoxTitle);
  }
  return true;
}
