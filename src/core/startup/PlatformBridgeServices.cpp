/*
 * Answers the pages' bridge requests in the browser process by passing each to the singleton that
 * owns its subject. These are the window registry CCefWndMgr, the platform manager, the upload
 * manager, the tray icon, the keyboard and the file chooser. Settings calls build a UserSettings
 * on the spot over a LoggingSettingsTargets. The update and settings-window calls fall back to the
 * BridgeServices base when the platform side declines. Where a window lookup fails here, the call
 * answers false, an empty rectangle or nothing.
 */
#include "core/startup/PlatformBridgeServices.h"

#include <json/reader.h>

#include "bridge/browser/CJSMessageMgr.h"
#include "browser/CCefWndMgr.h"
#include "core/Log.h"
#include "core/LoggingSettingsTargets.h"
#include "core/UserSettings.h"
#include "core/startup/CPlatformMgr.h"
#include "core/UserFolders.h"
#include "native/CSettingWnd.h"
#include "native/CShotHotKeyWnd.h"
#include "native/CTrayIcon.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/desktop/FileChooser.h"
#include "platform/desktop/Keyboard.h"
#include "platform/desktop/Messages.h"
#include "transfer/CUploadManager.h"
#include "transfer/PendingUploadFiles.h"

namespace {

// The four edges are copied in order, with no conversion to width and height.
platform::SharedRect ToShared(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

}  // namespace

bool PlatformBridgeServices::WindowExists(const std::string& window_id) {
  return CCefWndMgr::Instance().IsWindowExist(window_id);
}

bool PlatformBridgeServices::IsWindowVisible(const std::string& window_id, const platform::engine::Browser& asking) {
  CCefWndMgr& registry = CCefWndMgr::Instance();
  HWND hwnd = nullptr;
  // An empty id means the window that hosts the asking browser.
  if (window_id.empty()) {
    if (CCefWindow* window = registry.FindByBrowser(asking)) hwnd = window->hwnd();
  } else {
    hwnd = registry.FindHandle(window_id);
  }
  return hwnd && platform::IsWindowVisible(hwnd);
}

platform::SharedRect PlatformBridgeServices::WindowRect(const std::string& window_id) {
  const HWND hwnd = CCefWndMgr::Instance().FindHandle(window_id);
  RECT rect{};
  // An unknown id and a failed GetWindowRect both give the default rectangle.
  if (!hwnd || !platform::GetWindowRect(hwnd, &rect)) return {};
  return ToShared(rect);
}

platform::SharedRect PlatformBridgeServices::LastTalkingRect() {
  return ToShared(CCefWndMgr::Instance().GetLastChatRect());
}

void PlatformBridgeServices::ExecuteOtherFrameJs(const std::string& window_id, const std::string& script,
                                                 const std::string& frame_name) {
  std::shared_ptr<platform::engine::Browser> browser = CCefWndMgr::Instance().BrowserOf(window_id);
  if (!browser) return;
  // An empty frame name means the main frame; an unknown name yields no frame, and the script is
  // dropped.
  std::shared_ptr<platform::engine::Frame> frame =
      frame_name.empty() ? browser->GetMainFrame() : browser->GetFrame(frame_name);
  if (!frame) return;
  frame->ExecuteJavaScript(script, frame->GetURL(), 0);
}

void PlatformBridgeServices::CloseWindowsForWorkspaceChange() { CCefWndMgr::Instance().CloseAllButReserved(); }

void PlatformBridgeServices::RenameWindow(const std::string& old_id, const std::string& new_id) {
  CCefWndMgr::Instance().Rename(old_id, new_id);
}

void PlatformBridgeServices::SetCurrentWorkspace(const std::string& workspace) {
  CPlatformMgr::Instance().SetCurrentWorkspace(workspace);
}

void PlatformBridgeServices::SetDownloadDir(const std::string& folder) {
  // The in-place update never reaches the settings targets.
  LoggingSettingsTargets targets;
  UserSettings settings(targets);
  // This refuses when there is no account, no settings file, or a folder that is not absolute or
  // does not exist.
  if (!settings.SetDownloadFolder(CPlatformMgr::Instance().AccountId(), folder)) {
    LogToFile_Ex("bridge", "SetDownloadDir: \"%s\" not stored (no account, no settings file or no such folder)",
                 folder.c_str());
  }
}

void PlatformBridgeServices::AddDownloadTask(const std::string& url, const std::string& file_name,
                                             const std::string& save_dir, const std::string& file_size) {
  CPlatformMgr::Instance().Downloads().AddDownloadTask(url, file_name, save_dir, file_size);
}

void PlatformBridgeServices::ShowDownloadTool() {
  LoggingSettingsTargets targets;
  UserSettings settings(targets);
  std::string folder;
  Json::Value parsed;
  Json::CharReaderBuilder builder;
  std::string errors;
  const std::string text = settings.ReadSettingsText(CPlatformMgr::Instance().AccountId());
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // The folder stays empty unless "downloadDir" is a string. Unreadable text or a numeric value
  // hands the tool an empty folder.
  if (reader->parse(text.data(), text.data() + text.size(), &parsed, &errors) && parsed.isObject() &&
      parsed["downloadDir"].isString()) {
    folder = parsed["downloadDir"].asString();
  }
  CPlatformMgr::Instance().Downloads().ShowDownloadTool(folder);
}

void PlatformBridgeServices::SendPasteEvent() {
  // The keys go to whatever window has the keyboard: a page may paste into
  // our own windows, never into another program's.
  if (!platform::GetForegroundWindow()) {
    LogToFile_Ex("bridge", "SendPasteEvent: none of our windows is active, nothing sent");
    return;
  }
  using platform::KeyStroke;
  // V is pressed and released while Control is held, which a receiving window reads as a paste.
  const std::vector<KeyStroke> paste = {
      {VK_CONTROL, true}, {'V', true}, {'V', false}, {VK_CONTROL, false}};
  if (!platform::Keyboard::Current().Inject(paste)) LogToFile_Ex("bridge", "SendPasteEvent: the keys were not sent");
}

// The keyboard service decides; this only passes its answer through.
bool PlatformBridgeServices::IsCapsLockOn() { return platform::Keyboard::Current().IsCapsLockOnAndReleased(); }

void PlatformBridgeServices::AddUploadTask(const std::string& file_path, const std::string& file_id,
                                          const std::string& group_id) {
  CUploadManager::Instance().AddUploadTask(file_path, file_id, group_id);
}

void PlatformBridgeServices::AbortUploadTask(const std::string& file_id) {
  CUploadManager::Instance().AbortUploadTask(file_id);
}

void PlatformBridgeServices::OpenUploadFileDialog() {
  platform::FileChooser* chooser = platform::FileChooser::Current();
  if (!chooser) {
    LogToFile_Ex("bridge", "OpenUploadFileDialog: this desktop has no file dialog");
    return;
  }
  const std::vector<std::string> files =
      chooser->ChooseFiles(CCefWndMgr::Instance().ChatDialogHandle(), kUploadDialogPrompt);
  // A cancelled dialog stores nothing and tells no page.
  if (files.empty()) return;
  // The picked files are stored before the event is sent, so a page can fetch them when told; the
  // event carries one empty string.
  PendingUploadFiles::Instance().SetPicked(files);
  if (!CJSMessageMgr::Instance().SendEventToStartWindow(CUploadManager::kPendingEvent, {std::string()}))
    LogToFile_Ex("bridge", "OpenUploadFileDialog: the pages could not be told");
}

bool PlatformBridgeServices::CreateTray() { return CTrayIcon::Instance().Create(); }

void PlatformBridgeServices::DestroyTray() { CTrayIcon::Instance().Destroy(); }

platform::SharedRect PlatformBridgeServices::TrayRect() {
  const RECT work_area = platform::GetWorkArea();
  // The result is a zero-size rectangle at the work area's bottom-right corner: a right edge of
  // 1920 and bottom of 1040 give {1920, 1040, 1920, 1040}.
  return {work_area.right, work_area.bottom, work_area.right, work_area.bottom};
}

void PlatformBridgeServices::InstallUpdatePackage() {
  // The base handles the request when there is no updater or the updater reports that it did not
  // act.
  if (!updater_ || !updater_->InstallUpdatePackage()) BridgeServices::InstallUpdatePackage();
}

void PlatformBridgeServices::IgnoreUpdatePackage() {
  // The same fallback as for installing applies here.
  if (!updater_ || !updater_->IgnoreUpdatePackage()) BridgeServices::IgnoreUpdatePackage();
}

void PlatformBridgeServices::ShowSettingWnd() {
  CPlatformMgr& manager = CPlatformMgr::Instance();
  const std::string account = manager.AccountId();
  // With no account signed in, the settings window gets an empty path.
  const std::filesystem::path settings_path = account.empty() ? std::filesystem::path() : UserFolders::SettingsPath(account);
  // When the native window cannot be shown, the base class's settings window is used instead.
  if (!native::CSettingWnd::Show(CCefWndMgr::Instance().get_cef_wnd_mgr_wnd(), settings_path,
                                 manager.GetLoginRecord(), native::CShotHotKeyWnd::Instance().hwnd()))
    BridgeServices::ShowSettingWnd();
}
