/*
 * Holds the process-wide window services: Current returns the installed object or a static
 * default. The default logs quit requests without quitting and hands the modal guard to the
 * browser-window manager. It has no account, so its chat-size functions do nothing. A subclass
 * that overrides AccountId gets chat sizes read and saved through one shared UserSettings.
 */
#include "browser/WindowServices.h"

#include <atomic>

#include "browser/CCefWndMgr.h"
#include "core/Log.h"
#include "core/LoggingSettingsTargets.h"
#include "core/UserSettings.h"

namespace {

std::atomic<WindowServices*> g_installed{nullptr};

UserSettings& Settings() {
  // Only the chat-size functions are used, which never reach the targets.
  static LoggingSettingsTargets targets;
  static UserSettings settings(targets);
  return settings;
}

}  // namespace

WindowServices& WindowServices::Current() {
  static WindowServices defaults;
  WindowServices* installed = g_installed.load();
  return installed ? *installed : defaults;
}

void WindowServices::Install(WindowServices* services) { g_installed.store(services); }

void WindowServices::RequestQuit() {
  LogToFile_Ex("CefWndMgr", "quit requested by a window (no quit handler installed)");
}

void WindowServices::RequestQuitAndRestart() {
  LogToFile_Ex("CefWndMgr", "quit and restart requested by a window (no quit handler installed)");
}

// Maps the manager's result of 0 to true, the answer that a blocked window was restored.
bool WindowServices::RestoreBlockedWindow() { return CCefWndMgr::Instance().restore_blocked_window() == 0; }

void WindowServices::CheckUploadsBeforeChatClose(HWND /*chat_window*/) {}

std::string WindowServices::AccountId() { return {}; }

WindowServices::ChatSize WindowServices::ReadChatSize() {
  const std::string account = AccountId();
  // Before sign-in both sizes stay empty, leaving the caller to choose a size.
  if (account.empty()) return {};
  const UserSettings::ChatSize size = Settings().ReadChatSize(account);
  return ChatSize{size.width, size.height};
}

void WindowServices::SaveChatSize(int width, int height) {
  const std::string account = AccountId();
  // Without an account nothing is saved, since the sizes are kept per account.
  if (account.empty()) return;
  Settings().SaveChatSize(account, width, height);
}
