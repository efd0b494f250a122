#include "app/DesktopTrayIconHost.h"

#include "core/LanguageFlag.h"
#include "native/CAboutWnd.h"
#include "native/CUpdateWnd.h"
#include "update/AutoUpdateEx.h"

DesktopTrayIconHost::DesktopTrayIconHost(std::function<AutoUpdateEx*()> engine, std::function<bool()> english_results)
    : engine_(std::move(engine)), english_results_(std::move(english_results)) {}

void DesktopTrayIconHost::ShowAbout() {
  if (AutoUpdateEx* engine = engine_()) native::CAboutWnd::Open(*engine, LanguageFlag::Read(), english_results_);
}

void DesktopTrayIconHost::ShowUpdateWindow(std::uintptr_t package_size) {
  if (AutoUpdateEx* engine = engine_()) {
    native::CUpdateWnd::ShowReadyPackage(*engine, LanguageFlag::Read(), static_cast<std::int64_t>(package_size));
  }
}
