/*
 * Chooses the object that command calls reach and provides fallbacks that only log. Current
 * returns the installed object when one is set and otherwise a function-local default, so callers
 * always get a usable reference. Install swaps the pointer atomically. Every default method logs
 * through NotAvailable and answers 0, except ScreenshotWindowExists, which answers false.
 */
#include "bridge/browser/CommandTargets.h"

#include <atomic>

#include "core/Log.h"

namespace {
// Not owned: Install stores the pointer only, so the caller keeps the object alive until it is
// replaced or reset with null.
std::atomic<CommandTargets*> g_installed{nullptr};
}  // namespace

CommandTargets& CommandTargets::Current() {
  static CommandTargets defaults;
  // Read on every call, so a replacement applies to the next command. A reference taken earlier
  // still refers to the old object.
  CommandTargets* installed = g_installed.load();
  return installed ? *installed : defaults;
}

void CommandTargets::Install(CommandTargets* targets) { g_installed.store(targets); }

int CommandTargets::NotAvailable(const char* operation) {
  LogToFile_Ex("COMMAND", "%s: no service available yet", operation);
  // Answering 0 makes a command sent before start-up count as handled by the dispatcher.
  return 0;
}

int CommandTargets::CreateTrayIcon() { return NotAvailable("create tray icon"); }
int CommandTargets::BlinkTrayIcon(int) { return NotAvailable("blink tray icon"); }
int CommandTargets::SetTrayIconGray(bool) { return NotAvailable("grey tray icon"); }
// With false, CaptureScreen answers 0 without starting a capture, after it has already hidden the
// sender if asked to.
bool CommandTargets::ScreenshotWindowExists() { return false; }
int CommandTargets::StartCapture(HWND, bool) { return NotAvailable("screen capture"); }
int CommandTargets::CheckForUpdates(bool) { return NotAvailable("check for updates"); }
int CommandTargets::DownloadOfferedUpdate() { return NotAvailable("download update"); }
int CommandTargets::PlayRingTone() { return NotAvailable("play ring tone"); }
int CommandTargets::StopRingTone() { return NotAvailable("stop ring tone"); }
int CommandTargets::PlayNotificationSound(int) { return NotAvailable("notification sound"); }
int CommandTargets::OpenAM(const std::string&, bool) { return NotAvailable("OpenAM"); }
int CommandTargets::AMStateChange(const std::vector<std::string>&, bool) { return NotAvailable("AMStateChange"); }
int CommandTargets::AMGrpInfo(const Json::Value&) { return NotAvailable("AMGrpInfo"); }
int CommandTargets::AMState_Req(const std::vector<std::string>&, const std::string&) {
  return NotAvailable("AMState_Req");
}
int CommandTargets::AMSupport_Req(const std::string&) { return NotAvailable("AMSupport_Req"); }
int CommandTargets::ExitGroup_Notify(const std::string&, int) { return NotAvailable("ExitGroup_Notify"); }
int CommandTargets::ChangeEnterprice_Notify() { return NotAvailable("ChangeEnterprice_Notify"); }
int CommandTargets::StartExternalLogin(int) { return NotAvailable("external-account login"); }
int CommandTargets::ChangeSkin(const std::string&) { return NotAvailable("change skin"); }
