/*
 * Hands callers the installed tray when one is set, otherwise a file-local tray whose every call
 * returns false, so nothing is added or docked.
 */
#include "platform/desktop/TrayIcon.h"

namespace platform {
namespace {

class AbsentTrayIcon final : public TrayIcon {
 public:
  bool Add(const TrayIconEntry&) override { return false; }
  bool Modify(const TrayIconEntry&) override { return false; }
  bool Delete() override { return false; }
  bool IsDocked() const override { return false; }
};

AbsentTrayIcon g_absent;
// Null until Install; Install(nullptr) sends callers back to g_absent.
TrayIcon* g_installed = nullptr;

}  // namespace

TrayIcon& TrayIcon::Current() { return g_installed ? *g_installed : g_absent; }

void TrayIcon::Install(TrayIcon* tray) { g_installed = tray; }

}  // namespace platform
