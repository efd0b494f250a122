/*
 * Finds the hidden start window through a locator installed at start-up and sends engine process
 * messages to that window's render process; a single mutex-guarded locator is the only shared
 * state.
 */
#include "bridge/browser/StartWindow.h"

#include <mutex>

namespace bridge {
namespace {
std::mutex g_locator_mutex;
StartBrowserLocator g_locator;  // guarded by g_locator_mutex
}  // namespace

void SetStartBrowserLocator(StartBrowserLocator locator) {
  std::lock_guard<std::mutex> lock(g_locator_mutex);
  g_locator = std::move(locator);
}

std::shared_ptr<platform::engine::Browser> FindStartBrowser() {
  StartBrowserLocator locator;
  {
    std::lock_guard<std::mutex> lock(g_locator_mutex);
    // The locator is copied under the lock and called outside it, so a slow locator never holds
    // the mutex, and a locator that installs another one does not deadlock on this non-recursive
    // mutex.
    locator = g_locator;
  }
  return locator ? locator() : nullptr;
}

}  // namespace bridge

bool SendToStartWindow(const platform::engine::ProcessMessage& message) {
  auto browser = bridge::FindStartBrowser();
  if (!browser) return false;
  return browser->SendProcessMessage(platform::engine::ProcessId::Renderer, message);
}
