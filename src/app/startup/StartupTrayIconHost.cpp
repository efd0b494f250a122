/*
 * Forwards tray-icon events to the start window through the message manager and only logs requests
 * for the about and update windows.
 */
#include "app/startup/StartupTrayIconHost.h"

#include "bridge/browser/CJSMessageMgr.h"
#include "core/Log.h"

namespace {
constexpr const char* kLogCategory = "TrayIcon";
}

bool StartupTrayIconHost::SendEvent(const std::string& name, const std::string& argument) {
  return CJSMessageMgr::Instance().SendEventToStartWindow(name, {argument});
}

void StartupTrayIconHost::ShowAbout() { LogToFile_Ex(kLogCategory, "about window requested: none in this build yet"); }

void StartupTrayIconHost::ShowUpdateWindow(std::uintptr_t package_size) {
  // The size is cast to size_t to match the %zu format.
  LogToFile_Ex(kLogCategory, "update window requested for a package of %zu bytes: none in this build yet",
               static_cast<size_t>(package_size));
}
