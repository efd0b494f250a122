/*
 * Keeps the last page request's window and, when a capture ends, shows the hidden window again and
 * sends a non-empty page result to the start window; the kept window is not cleared afterwards.
 */
#include "native/ScreenshotCompletion.h"

#include "bridge/browser/CJSMessageMgr.h"
#include "browser/CCefWindow.h"
#include "browser/CCefWndMgr.h"
#include "core/Log.h"
#include "platform/desktop/DesktopApi.h"

namespace native {

void ScreenshotCompletion::RememberRequest(HWND requester, bool hidden) {
  requester_ = requester;
  hidden_ = hidden;
}

void ScreenshotCompletion::Complete(bool started_by_hot_key, bool result_empty, const std::string& result) {
  CCefWndMgr& registry = CCefWndMgr::Instance();
  if (started_by_hot_key) {
    if (HWND chat = registry.ChatDialogHandle()) platform::ShowWindow(chat, SW_SHOW);
    return;
  }
  const bool requester_exists = requester_ && platform::IsWindow(requester_);
  if (requester_exists && hidden_) platform::ShowWindow(requester_, SW_SHOW);
  // A requester already destroyed gets nothing, and an empty result still brings a hidden window
  // back.
  if (result_empty || !requester_exists) return;
  CCefWindow* window = registry.FindByHandle(requester_);
  if (!window) return;
  if (!CJSMessageMgr::Instance().SendEventToStartWindow(kFinishEvent, {window->id(), result}))
    LogToFile_Ex("Screenshot", "msg_finish_screenshot: no start window to tell");
}

}  // namespace native
