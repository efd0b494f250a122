/*
 * Answers the page bridge's service calls in the browser process by passing each one to the object
 * that owns it. Window look-ups go to the CCefWndMgr registry and the desktop calls. The
 * workspace, account and downloads go to CPlatformMgr, uploads to CUploadManager and the
 * pending-file list, and pictures to the viewer and its store. When a collaborator is missing at
 * run time (no updater holder, no current picture viewer, a settings window that does not open),
 * the call falls back to the bridge::BridgeServices answer; with no file chooser it logs and
 * returns. Update refusals also reach the start page as an event built in TellRefusal.
 */
#include "app/startup/PlatformBridgeServices.h"

#include <json/json.h>
#include <json/reader.h>
#include <json/value.h>

#include "bridge/browser/CJSMessageMgr.h"
#include "browser/CCefWndMgr.h"
#include "core/Log.h"
#include "core/LoggingSettingsTargets.h"
#include "core/OutsideJson.h"
#include "core/UserSettings.h"
#include "app/startup/CPlatformMgr.h"
#include "core/UserFolders.h"
#include "native/CSettingWnd.h"
#include "native/CShotHotKeyWnd.h"
#include "native/CTrayIcon.h"
#include "native/viewer/PictureStore.h"
#include "native/viewer/PictureViewer.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/desktop/FileChooser.h"
#include "platform/desktop/Keyboard.h"
#include "platform/desktop/Messages.h"
#include "transfer/CUploadManager.h"
#include "transfer/PendingUploadFiles.h"

namespace {

// Keeps the four edges as they are (left, top, right, bottom), so the result holds two corners,
// not a width and a height.
platform::SharedRect ToShared(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

}  // namespace

bool PlatformBridgeServices::WindowExists(const std::string& window_id) {
  return CCefWndMgr::Instance().IsWindowExist(window_id);
}

bool PlatformBridgeServices::IsWindowVisible(const std::string& window_id, const platform::engine::Browser& asking) {
  CCefWndMgr& registry = CCefWndMgr::Instance();
  HWND hwnd = nullptr;
  // An empty id means the asking browser's own window. A browser not in the registry leaves hwnd
  // null, so the answer is false.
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
  // A window not in the registry, or one whose rectangle cannot be read, gives a
  // default-constructed rectangle rather than a partly filled one.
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
  // An empty frame name picks the main frame. A named frame that does not exist ends the call
  // quietly, as a missing browser does.
  std::shared_ptr<platform::engine::Frame> frame =
      frame_name.empty() ? browser->GetMainFrame() : browser->GetFrame(frame_name);
  if (!frame) return;
  // The frame's own URL is passed as the script's source address, with 0 as its start line.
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
  // The folder is stored under the signed-in account's id. A false answer is only logged, so the
  // page is not told.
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
  const std::string text = settings.ReadSettingsText(CPlatformMgr::Instance().AccountId());
  // A page writes the settings text: read it as outside text.
  const auto parsed = OutsideJson::ParseObject(text);
  // Only a JSON object whose "downloadDir" is a string sets the folder. Unreadable text or any
  // other type leaves it empty, and the tool is still shown with that empty folder.
  if (parsed && (*parsed)["downloadDir"].isString()) folder = (*parsed)["downloadDir"].asString();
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
  // Control down, V down, V up, Control up, so Control stays held for the whole press and release
  // of V.
  const std::vector<KeyStroke> paste = {{VK_CONTROL, true}, {'V', true}, {'V', false}, {VK_CONTROL, false}};
  if (!platform::Keyboard::Current().Inject(paste)) LogToFile_Ex("bridge", "SendPasteEvent: the keys were not sent");
}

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
  // The dialog is owned by the chat dialog's window. When nothing is picked, the call returns
  // before the pending list is touched, so any earlier pick stays in place.
  const std::vector<std::string> files =
      chooser->ChooseFiles(CCefWndMgr::Instance().ChatDialogHandle(), kUploadDialogPrompt);
  if (files.empty()) return;
  // The picked paths are stored first. The event then carries only one empty argument, and the
  // list itself stays in the pending store.
  PendingUploadFiles::Instance().SetPicked(files);
  if (!CJSMessageMgr::Instance().SendEventToStartWindow(CUploadManager::kPendingEvent, {std::string()}))
    LogToFile_Ex("bridge", "OpenUploadFileDialog: the pages could not be told");
}

bool PlatformBridgeServices::CreateTray() { return CTrayIcon::Instance().Create(); }

void PlatformBridgeServices::DestroyTray() { CTrayIcon::Instance().Destroy(); }

platform::SharedRect PlatformBridgeServices::TrayRect() {
  // The bottom-right corner of the work area as its width and height, the
  // same numbers the data service's "GetTrayPos" gives.
  const RECT work_area = platform::GetWorkArea();
  // The work area's width and height fill both corners. A work area from (0,0) to (1920,1040)
  // gives {1920, 1040, 1920, 1040}; one starting at x 100 gives a width of 1820.
  const std::int32_t width = work_area.right - work_area.left;
  const std::int32_t height = work_area.bottom - work_area.top;
  return {width, height, width, height};
}

namespace {

// Logs and sends the refusal, then always returns false. Callers can write `action() ||
// TellRefusal(...)`: it runs only when the action failed, and the combined answer stays false.
bool TellRefusal(const char* action, const std::string& reason) {
  LogToFile_Ex("Bridge", "%s refused: %s", action, reason.c_str());
  Json::Value event(Json::objectValue);
  event["action"] = action;
  event["reason"] = reason;
  Json::StreamWriterBuilder builder;
  // No indentation and raw UTF-8 keep the event on one compact line, with non-ASCII reasons left
  // as UTF-8 rather than escaped, e.g. {"action":"InstallUpdatePackage","reason":"..."}.
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  CJSMessageMgr::Instance().SendEventToStartWindow(PlatformBridgeServices::kUpdateRefusedEvent,
                                                   {Json::writeString(builder, event)});
  return false;
}

}  // namespace

bool PlatformBridgeServices::InstallUpdatePackage() {
  // Without an updater holder, the base class's answer stands. The refusal event is sent only when
  // a holder exists and declines.
  if (!updater_) return BridgeServices::InstallUpdatePackage();
  return updater_->InstallUpdatePackage() || TellRefusal("InstallUpdatePackage", updater_->LastActionRefusal());
}

bool PlatformBridgeServices::IgnoreUpdatePackage() {
  if (!updater_) return BridgeServices::IgnoreUpdatePackage();
  return updater_->IgnoreUpdatePackage() || TellRefusal("IgnoreUpdatePackage", updater_->LastActionRefusal());
}

void PlatformBridgeServices::ImgPreview(const std::string& address, const std::string& group_id, double send_time) {
  // The viewer is looked up on each call, so one that becomes current later is used without
  // reinstalling these services.
  if (native::PictureViewer* viewer = native::PictureViewer::Current()) {
    viewer->ImgPreview(address, group_id, send_time);
  } else {
    BridgeServices::ImgPreview(address, group_id, send_time);
  }
}

void PlatformBridgeServices::SaveNewImageToDB(const std::string& json_text) {
  native::PictureStore::Instance().SaveFromJson(json_text);
}

void PlatformBridgeServices::DelPicFromPreGroup(const std::string& group_id, const std::string& msg_id) {
  native::PictureStore::Instance().Remove(group_id, msg_id);
}

void PlatformBridgeServices::ShowSettingWnd() {
  CPlatformMgr& manager = CPlatformMgr::Instance();
  const std::string account = manager.AccountId();
  // Before sign-in the account id is empty, and the window gets an empty path.
  const std::filesystem::path settings_path =
      account.empty() ? std::filesystem::path() : UserFolders::SettingsPath(account);
  // The window is owned by the registry's own window. If Show answers false, the base class's
  // answer is used instead.
  if (!native::CSettingWnd::Show(CCefWndMgr::Instance().get_cef_wnd_mgr_wnd(), settings_path, manager.GetLoginRecord(),
                                 native::CShotHotKeyWnd::Instance().hwnd()))
    BridgeServices::ShowSettingWnd();
}
