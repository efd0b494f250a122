#pragma once
// Shows the crash box from inside the crash handler: the box is a program
// of ours (veltrion-crashbox, a plain GTK message box) started as a process
// of its own, since nothing of the crashed process's toolkit may run in a
// signal handler. Show() is a CrashDump box hook.
//
// Show() does only async-signal-safe work: _Fork, then in the child
// setsid, an unblocked signal mask, every inherited descriptor above
// standard error closed (the box must not keep the crashed instance's
// sockets and locks, or a restart would find the old instance still
// there) and execve of the prepared program with
//   <program> <title> <text>
// The crashed process does not wait for the box: it ends at once, so its
// threads stop touching user data and a new instance can start while the
// box is still on the screen.
//
// Thread rules: Prepare once at start, before the hook is installed; Show
// from the crash handler (any thread).
#include <filesystem>

class CrashBoxLauncher {
 public:
  static constexpr const char* kProgramName = "veltrion-crashbox";

  // The box program by full path (normally the program folder joined with
  // kProgramName). False when the path does not fit the prepared buffer;
  // Show then does nothing.
  static bool Prepare(const std::filesystem::path& program);

  // Starts the box program with the title and text; does not wait.
  static void Show(const char* text, const char* title);
};
