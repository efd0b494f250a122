/*
 * Starts the configured opener with the address as its last argument. It returns once the process
 * has started, not once the page is shown, and the opener's exit status is never examined.
 */
#include "siblings/acctlink/BrowserOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

extern char** environ;

bool BrowserOpener::Open(const std::vector<std::string>& opener, const std::string& address, std::string* error) {
  if (opener.empty()) {
    if (error) *error = "no opener configured";
    return false;
  }
  // Copied so that argv can point at writable strings, as posix_spawnp's signature asks.
  std::vector<std::string> arguments = opener;
  arguments.push_back(address);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int result = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (result != 0) {
    if (error) *error = "cannot start the opener: " + std::string(std::strerror(result));
    return false;
  }
  std::thread([pid] {
    int status = 0;
    // Retries when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}
