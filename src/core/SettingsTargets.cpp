#include "core/SettingsTargets.h"

#include <atomic>

#include "core/LoggingSettingsTargets.h"

namespace {
std::atomic<SettingsTargets*> g_installed{nullptr};
}  // namespace

SettingsTargets& SettingsTargets::Current() {
  static LoggingSettingsTargets logging;
  SettingsTargets* installed = g_installed.load();
  return installed ? *installed : logging;
}

void SettingsTargets::Install(SettingsTargets* targets) { g_installed.store(targets); }
