/*
 * Hands an address to xdg-open only when it starts with a scheme. The address goes in as its own
 * argument, and the program is looked up on the search path. A detached thread then waits for the
 * child, so Open returns as soon as the child has started.
 */
#include "platform/os/XdgUrlOpener.h"

#include <cctype>
#include <memory>
#include <thread>

#include "platform/os/Process.h"
#include "platform/os/ThreadSignalStack.h"

namespace platform {

bool XdgUrlOpener::HasScheme(const std::string& url) {
  const std::size_t colon = url.find(':');
  // With no colon, or a colon as the first character, there is no scheme: "example.com" and ":x"
  // are both refused.
  if (colon == std::string::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool XdgUrlOpener::Open(const std::string& url) {
  if (!HasScheme(url)) return false;
  SpawnOptions options;
  options.search_path = true;
  std::unique_ptr<Process> child = Process::Spawn({"xdg-open", url}, options);
  if (!child) return false;
  // xdg-open hands the address on and ends; reap it without holding up the
  // caller.
  ThreadSignalStack::StartThread([child = std::move(child)]() mutable { child->Wait(); }).detach();
  return true;
}

}  // namespace platform
