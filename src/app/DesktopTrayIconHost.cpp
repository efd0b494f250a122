#include "app/DesktopTrayIconHost.h"

#include "app/startup/CPlatformMgr.h"
#include "native/CAboutWnd.h"
#include "native/CUpdateWnd.h"
#include "update/AutoUpdateEx.h"

namespace {

// The buttons speak the signed-in person's language: the login record's
// "langFlag" (false before anyone has signed in).
bool EnglishButtons() { return CPlatformMgr::Instance().GetLoginRecord().langFlag; }

}  // namespace

DesktopTrayIconHost::DesktopTrayIconHost(std::function<AutoUpdateEx*()> engine, std::function<bool()> english_results)
    : engine_(std::move(engine)), english_results_(std::move(english_results)) {}

void DesktopTrayIconHost::ShowAbout() {
  if (AutoUpdateEx* engine = engine_()) native::CAboutWnd::Open(*engine, EnglishButtons(), english_results_);
}

void DesktopTrayIconHost::ShowUpdateWindow(std::uintptr_t package_size) {
  if (AutoUpdateEx* engine = engine_()) {
    native::CUpdateWnd::ShowReadyPackage(*engine, EnglishButtons(), static_cast<std::int64_t>(package_size));
  }
}
