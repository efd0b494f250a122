#pragma once
// How the login data reaches the browser process. The command line of a
// process can be read by every local account (/proc/<pid>/cmdline), so a
// launcher hands the data over through a pipe instead: it starts the client
// with the first argument "--logindata-fd=<n>", where <n> is an inherited
// descriptor from which the data is read to its end (at most kMaxBytes).
// The older form, the data itself as the first argument, still works for
// launchers that can do nothing else; its copy in the process's argument
// memory is blanked as soon as it has been read, which shortens the time it
// shows in /proc to the first moments of the start.
//
// Render processes never see it on a command line either: the engine hands
// it to them in the web extension's start data.
//
// Thread rules: the main thread, at start.
#include <cstddef>
#include <string>

class LoginDataHandOff {
 public:
  static constexpr const char* kDescriptorPrefix = "--logindata-fd=";
  static constexpr std::size_t kMaxBytes = 64 * 1024;

  // The login data for the first argument: read from the named descriptor
  // (which is closed afterwards; an unreadable one gives ""), or the
  // argument itself for any other text.
  static std::string Receive(const std::string& first_argument);

  // Overwrites the argument in place with zero bytes.
  static void Blank(char* argument);
};
