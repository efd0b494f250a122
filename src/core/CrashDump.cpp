#include "core/CrashDump.h"

#include "core/LogFolder.h"

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/auxv.h>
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
#include "platform/os/ThreadSignalStack.h"

// Everything the signal handler touches is prepared before a crash, in plain
// static buffers: no allocation, no locale, no stdio, no call into the
// dynamic loader and nothing set up on first use inside the handler. A
// crash may hit while the failing thread holds the allocator's or the
// loader's lock; anything that takes one of them again would hang the
// process instead of ending it. The program is linked with immediate
// binding (-z now), so no call from the handler goes through the loader to
// find its target either.
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

struct AddressRange {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
};

struct Context {
  char folder[PATH_MAX];
  char prefix[PATH_MAX];  // folder + "/" + stem + "_" + tag + "_"
  long utc_offset_seconds;
  bool folder_ok;
  // Where the dynamic loader's code is mapped: a fault there means the
  // loader's state (and maybe its lock) is broken, and the unwinder, which
  // asks the loader for the list of modules, is not run.
  AddressRange loader[4];
};

Context g_context;
std::once_flag g_context_once;
std::atomic<bool> g_context_ready{false};
std::atomic<bool> g_box_pending{true};
std::atomic<CrashDump::BoxHook> g_box_hook{nullptr};
std::atomic<long> g_handler_thread{0};
std::string g_stem_override;  // set by Install before the context is built

void copyString(char* out, size_t size, const std::string& value) {
  size_t n = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
}

// The executable segments of the program interpreter (the dynamic loader),
// found through its load address in the auxiliary vector.
void findLoader(AddressRange (&ranges)[4]) {
  struct Search {
    std::uintptr_t base;
    AddressRange* ranges;
  } search{static_cast<std::uintptr_t>(::getauxval(AT_BASE)), ranges};
  if (search.base == 0) return;
  ::dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_addr != s->base) return 0;
        int used = 0;
        for (int i = 0; i < info->dlpi_phnum && used < 4; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
          s->ranges[used].begin = info->dlpi_addr + ph.p_vaddr;
          s->ranges[used].end = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
          ++used;
        }
        return 1;
      },
      &search);
}

bool insideLoader(const Context& ctx, std::uintptr_t pc) {
  for (const AddressRange& range : ctx.loader) {
    if (pc >= range.begin && pc < range.end) return true;
  }
  return false;
}

std::uintptr_t faultingPc(const void* ucontext) {
  if (ucontext == nullptr) return 0;
  const auto* uc = static_cast<const ucontext_t*>(ucontext);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

void buildContext() {
  const std::filesystem::path folder = LogFolder::Path() / CrashDump::kFolderName;
  std::string stem = g_stem_override.empty() ? platform::ExecutablePath().stem().string() : g_stem_override;
  if (stem.empty()) stem = "veltrion";
  copyString(g_context.folder, sizeof g_context.folder, folder.string());
  copyString(g_context.prefix, sizeof g_context.prefix,
             (folder / (stem + "_" + CrashDump::kVersionTag + "_")).string());
  std::time_t now = std::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  g_context.utc_offset_seconds = local.tm_gmtoff;
  g_context.folder_ok = ::mkdir(g_context.folder, 0755) == 0 || errno == EEXIST;
  findLoader(g_context.loader);
  // backtrace() loads its unwinder on first use; do that now, not in the
  // handler.
  void* frames[2];
  ::backtrace(frames, 2);
  g_context_ready.store(true, std::memory_order_release);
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
  } kRegs[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP},    {"rax", REG_RAX}, {"rbx", REG_RBX},
               {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},    {"rdi", REG_RDI}, {"r8", REG_R8},
               {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11},    {"r12", REG_R12}, {"r13", REG_R13},
               {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO}};
  for (const auto& reg : kRegs) {
    out.text("  ")
        .text(reg.name)
        .text(" = ")
        .hex(static_cast<unsigned long long>(uc->uc_mcontext.gregs[reg.index]))
        .text("\n");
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

bool writeDumpFile(const Context& ctx, int signal_number, const siginfo_t* info, const void* ucontext);

void onFatalSignal(int sig, siginfo_t* info, void* ucontext) {
  const long self = ::syscall(SYS_gettid);
  long expected = 0;
  if (g_handler_thread.compare_exchange_strong(expected, self)) {
    // Install() prepared everything before the handler was set; nothing is
    // built here.
    if (g_context_ready.load(std::memory_order_acquire)) writeDumpFile(g_context, sig, info, ucontext);
  } else if (expected != self) {
    // Another thread is writing the dump; it ends the process when done.
    struct timespec pause {
      1, 0
    };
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

bool CrashDump::Install(const std::string& executable_stem) {
  if (!g_context_ready.load() && !executable_stem.empty() && executable_stem.find('/') == std::string::npos) {
    static std::once_flag stem_once;
    std::call_once(stem_once, [&] { g_stem_override = executable_stem; });
  }
  const Context& ctx = context();
  platform::ThreadSignalStack::EnsureForThisThread();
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
  return writeDumpFile(context(), signal_number, info, ucontext);
}

namespace {

bool writeDumpFile(const Context& ctx, int signal_number, const siginfo_t* info, const void* ucontext) {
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
    out.text("Veltrion crash dump\nversion: ").text(CrashDump::kVersionTag).text("\n");
    out.text("time: ").dec(now.tv_sec).text(" (epoch seconds)\n");
    out.text("pid: ").dec(::getpid()).text("\ntid: ").dec(::syscall(SYS_gettid)).text("\n");
    out.text("signal: ").dec(signal_number).text(" (").text(signalName(signal_number)).text(")\n");
    if (info != nullptr) {
      out.text("code: ").dec(info->si_code).text("\n");
      out.text("address: ").hex(reinterpret_cast<std::uintptr_t>(info->si_addr)).text("\n");
    }
    writeRegisters(out, ucontext);
    // Bare return addresses: naming them would ask the loader (dladdr).
    // The memory map below places each in its module for a reader with
    // the symbols.
    out.text("backtrace:\n");
    if (insideLoader(ctx, faultingPc(ucontext))) {
      out.text("  (not taken: the fault is inside the dynamic loader)\n");
    } else {
      out.flush();
      void* frames[64];
      const int count = ::backtrace(frames, 64);
      for (int i = 0; i < count; ++i) {
        out.text("  #").dec(i).text(" ").hex(reinterpret_cast<std::uintptr_t>(frames[i])).text("\n");
      }
    }
    out.text("memory map:\n");
    copyFile(out, fd, "/proc/self/maps");
  }
  ::close(fd);

  if (g_box_pending.exchange(false)) {
    CrashDump::BoxHook hook = g_box_hook.load();
    (hook != nullptr ? hook : defaultBox)(CrashDump::kBoxText, CrashDump::kBoxTitle);
  }
  return true;
}

}  // namespace
