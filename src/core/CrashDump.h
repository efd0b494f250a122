#pragma once
// Crash dumps. Install() is the first step of every process: it creates the
// folder "error_dump" in the program folder and installs a handler for the
// fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS).
// On such a signal the handler writes one dump file
//   error_dump/<executable name without extension>_6.0.3_20161113_<MMDDhhmmss>.dmp
// (local time of the crash, no year) holding the signal, the fault address,
// the registers, a backtrace and the memory map; shows the crash box once
// per process through the box hook; then restores the default action and
// raises the signal again, so the process ends exactly as it would have.
// Two processes failing within the same second write the same name (the
// later one wins).
//
// The backtrace is a list of bare return addresses (the memory map places
// them); when the fault lies inside the dynamic loader it is left out, as
// the unwinder would have to ask the loader.
//
// Thread rules: Install and SetBoxHook from any thread, normally once at
// start; Install prepares everything the handler uses, which sets up
// nothing itself. The handler runs on the failing thread, on that thread's
// alternate signal stack (platform::ThreadSignalStack: Install gives one to
// its own thread, and every thread the program starts gets one), so a stack
// overflow on any of them still dumps. A box hook runs inside that signal
// handler: it must restrict itself to async-signal-safe calls (write,
// posix_spawn of a helper, ...).
#include <signal.h>

#include <string>

class CrashDump {
 public:
  using BoxHook = void (*)(const char* text, const char* title);

  static constexpr const char* kFolderName = "error_dump";
  static constexpr const char* kVersionTag = "6.0.3_20161113";
  static constexpr const char* kBoxText = "十分抱歉，桌面端异常退出了，请联系Veltrion程序猿，帮忙处理异常:(";
  static constexpr const char* kBoxTitle = "Veltrion桌面端挂了!";

  // Creates the dump folder (an existing one is fine) and installs the
  // handler. False when the folder could not be made (the handler is still
  // installed; a crash then writes no file and shows no box).
  // `executable_stem` names the dumps in place of this process's own
  // executable: a web process runs WebKit's executable, yet it is one of
  // the program's render processes and its dumps carry the program's name.
  // Only the first Install of a process fixes the name.
  static bool Install(const std::string& executable_stem = {});

  // Replaces the box (null: the default, which writes title and text to
  // standard error).
  static void SetBoxHook(BoxHook hook);

  // The filter itself, without ending the process: writes the dump for
  // `signal_number` and, the first time in the process, shows the box.
  // `info` and `ucontext` may be null. Answers whether a dump was written.
  static bool WriteDump(int signal_number, const siginfo_t* info, const void* ucontext);

  // The folder dumps go to (fixed on first use).
  static std::string DumpFolder();

  // The file name for an executable stem and a local time.
  static std::string DumpFileName(const std::string& executable_stem, int month, int day, int hour, int minute,
                                  int second);
};
