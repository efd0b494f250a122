/*
 * Forwards each applied setting to the part of the running program it affects: the window manager,
 * the installed toolkit, the hot-key manager with the screenshot receiver's window, an optional
 * folder sink given at construction, and the start window. Each call acts once and keeps no state
 * besides that sink.
 */
#include "native/DesktopSettingsTargets.h"

#include "bridge/browser/CJSMessageMgr.h"
#include "browser/CCefWndMgr.h"
#include "core/Log.h"
#include "native/CHotKeyManager.h"
#include "native/CShotHotKeyWnd.h"
#include "native/toolkit/UiToolkit.h"

namespace native {

void DesktopSettingsTargets::SetMainWindowAutoHide(bool on) { CCefWndMgr::Instance().SetMainWindowAutoHide(on); }

void DesktopSettingsTargets::InstallTranslator(bool english) {
  // With no toolkit installed nothing happens and nothing is logged; only a failed setLanguage is
  // logged.
  if (UiToolkit* toolkit = UiToolkit::Current(); toolkit && !toolkit->setLanguage(english))
    LogToFile_Ex("Settings", "the %s translator could not be installed", english ? "English" : "Chinese");
}

void DesktopSettingsTargets::RegisterScreenshotHotKey(int modifiers, int key_code) {
  const HWND receiver = CShotHotKeyWnd::Instance().hwnd();
  if (!receiver) return;
  CHotKeyManager::Instance().ChangeKey(receiver, CShotHotKeyWnd::kCaptureHotKeyId, static_cast<UINT>(modifiers),
                                       static_cast<UINT>(key_code), false);
}

void DesktopSettingsTargets::SetDownloadToolFolder(const std::string& folder) {
  if (download_folder_) download_folder_(folder);
}

void DesktopSettingsTargets::RaiseSettingChanged(const std::string& settings_json) {
  if (!CJSMessageMgr::Instance().SendEventToStartWindow(kSettingChangedEvent, {settings_json}))
    LogToFile_Ex("Settings", "msg_setting_changed: no start window to tell");
}

}  // namespace native
