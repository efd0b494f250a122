/*
 * Picks the opener that Open goes to. An installed opener wins; otherwise one xdg-open opener is
 * used, created on first use and never freed.
 */
#include "platform/os/UrlOpener.h"

#include <atomic>

#include "platform/os/XdgUrlOpener.h"

namespace platform {
namespace {
std::atomic<UrlOpener*> g_installed{nullptr};
}  // namespace

UrlOpener& UrlOpener::Current() {
  static XdgUrlOpener* fallback = new XdgUrlOpener();  // lives until exit
  UrlOpener* installed = g_installed.load();
  return installed ? *installed : *fallback;
}

void UrlOpener::Install(UrlOpener* opener) { g_installed.store(opener); }

}  // namespace platform
