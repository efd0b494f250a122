/*
 * Holds the process's BridgeServices object and the base class's defaults. CurrentBridgeServices
 * creates a default object on first use under g_services_mutex; SetBridgeServices swaps in another
 * and keeps the old one in a static list. Most defaults only log through NotAvailable and answer
 * false or an empty rectangle; the autorun entry goes to AutorunEntry, TaskbarEdge compares screen
 * and work area, and OpenFolder and OpenPath use a new DesktopShell per call.
 */
#include "bridge/browser/BridgeServices.h"

#include <mutex>
#include <vector>

#include "bridge/browser/DesktopShell.h"
#include "bridge/data/TrayPosition.h"
#include "platform/desktop/DesktopApi.h"
#include "core/AutorunEntry.h"
#include "core/Log.h"

namespace bridge {

namespace {
std::mutex g_services_mutex;
std::shared_ptr<BridgeServices> g_services;  // guarded by g_services_mutex
}  // namespace

// The reference stays valid after the lock is released, because a replaced object is never
// destroyed (see SetBridgeServices).
BridgeServices& CurrentBridgeServices() {
  std::lock_guard<std::mutex> lock(g_services_mutex);
  // Without an installed object, the first call creates the logging defaults.
  if (!g_services) g_services = std::make_shared<BridgeServices>();
  return *g_services;
}

void SetBridgeServices(std::shared_ptr<BridgeServices> services) {
  std::lock_guard<std::mutex> lock(g_services_mutex);
  // Kept alive until exit: a dispatch on the way may still use the old one.
  static std::vector<std::shared_ptr<BridgeServices>> retired;
  // Each replacement adds one entry; the list is never emptied.
  if (g_services) retired.push_back(g_services);
  // Installing null makes the next CurrentBridgeServices create fresh defaults.
  g_services = std::move(services);
}

void BridgeServices::NotAvailable(const char* operation) {
  LogToFile_Ex("bridge", "%s: no service available yet", operation);
}

bool BridgeServices::WindowExists(const std::string&) {
  NotAvailable("IsWindowExist");
  return false;
}
bool BridgeServices::IsWindowVisible(const std::string&, const platform::engine::Browser&) {
  NotAvailable("IsVisible");
  return false;
}
platform::SharedRect BridgeServices::WindowRect(const std::string&) {
  NotAvailable("GetWindowRect");
  return {};
}
platform::SharedRect BridgeServices::LastTalkingRect() {
  NotAvailable("GetLastTalkingWndPos");
  return {};
}
void BridgeServices::ExecuteOtherFrameJs(const std::string&, const std::string&, const std::string&) {
  NotAvailable("ExecuteOtherFrameJs");
}
void BridgeServices::CloseWindowsForWorkspaceChange() { NotAvailable("PrepareChangeWorkSpace"); }
void BridgeServices::RenameWindow(const std::string&, const std::string&) { NotAvailable("ModifyWindowID"); }

bool BridgeServices::AutorunExists() { return AutorunEntry::Exists(); }
// A nonzero result from AutorunEntry::Set counts as failure; it is only logged, and the page gets
// no answer.
void BridgeServices::SetAutorun(bool on) {
  if (AutorunEntry::Set(on) != 0)
    LogToFile_Ex("bridge", "SetAutoRun(%d): the autostart entry could not be changed", on);
}

bool BridgeServices::CreateTray() {
  NotAvailable("CreateTray");
  return false;
}
void BridgeServices::DestroyTray() { NotAvailable("DestroyTray"); }
platform::SharedRect BridgeServices::TrayRect() {
  NotAvailable("GetTrayPos");
  return {};
}
int BridgeServices::TaskbarEdge() {
  // The panel's edge follows from where the work area falls short of the full screen, as the codes
  // 0 to 3 in the header.
  return TrayPosition::TaskbarEdge(platform::GetScreenRect(), platform::GetWorkArea());
}

bool BridgeServices::InstallUpdatePackage() {
  NotAvailable("InstallUpdatePackage");
  return false;
}
bool BridgeServices::IgnoreUpdatePackage() {
  NotAvailable("IgnoreUpdatePackage");
  return false;
}

void BridgeServices::SetCurrentWorkspace(const std::string&) { NotAvailable("SetCurrWorkspace"); }
void BridgeServices::SetDownloadDir(const std::string&) { NotAvailable("SetDownloadDir"); }

void BridgeServices::ImgPreview(const std::string&, const std::string&, double) { NotAvailable("ImgPreview"); }
void BridgeServices::SaveNewImageToDB(const std::string&) { NotAvailable("SaveNewImageToDB"); }
void BridgeServices::DelPicFromPreGroup(const std::string&, const std::string&) { NotAvailable("DelPicFromPreGroup"); }

void BridgeServices::AddDownloadTask(const std::string&, const std::string&, const std::string&, const std::string&) {
  NotAvailable("AddDownloadTask");
}
void BridgeServices::ShowDownloadTool() { NotAvailable("ShowDownloadTool"); }

void BridgeServices::AddUploadTask(const std::string&, const std::string&, const std::string&) {
  NotAvailable("AddUploadTask");
}
void BridgeServices::AbortUploadTask(const std::string&) { NotAvailable("AbortUploadTask"); }
void BridgeServices::OpenUploadFileDialog() { NotAvailable("OpenUploadFileDialog"); }

void BridgeServices::ShowSettingWnd() { NotAvailable("ShowSettingWnd"); }

bool BridgeServices::OpenFolder(const std::string& folder, const std::optional<std::string>& select_name) {
  // A new DesktopShell per call: nothing is kept between calls.
  return DesktopShell().OpenFolder(folder, select_name);
}
void BridgeServices::OpenPath(const std::string& path, std::function<void(int)> answer) {
  // `answer` is handed on and may run later, on another thread.
  DesktopShell().OpenPath(path, std::move(answer));
}

void BridgeServices::SendPasteEvent() { NotAvailable("SendPasteEvent"); }
bool BridgeServices::IsCapsLockOn() {
  NotAvailable("GetCapsLockStatus");
  return false;
}

}  // namespace bridge
