/*
 * Carries box requests from any thread to the user-interface thread through one shared
 * UiThreadOperation door held under mutex_. Create builds the door once, Destroy drops it, and
 * RunOnUiThread copies the shared pointer under the lock and then calls through the copy with the
 * lock released. The box methods wrap ModalBoxHost calls in lambdas that capture by reference;
 * RunOnUiThread waits for the call, so those references stay valid while the lambda can still run.
 */
#include "browser/CModalWndManager.h"

#include "browser/CCefWndMgr.h"

CModalWndManager& CModalWndManager::Instance() {
  static CModalWndManager manager;
  return manager;
}

bool CModalWndManager::Create() {
  std::lock_guard lock(mutex_);
  // A door that already has a live window is kept, so a repeated Create changes nothing and
  // answers true.
  if (door_ && door_->window()) return true;
  auto door = std::make_shared<platform::UiThreadOperation>();
  // A new door whose window could not be made is thrown away and door_ stays as it was.
  if (!door->window()) return false;
  door_ = std::move(door);
  return true;
}

void CModalWndManager::Destroy() {
  std::shared_ptr<platform::UiThreadOperation> door;
  {
    std::lock_guard lock(mutex_);
    // The door leaves door_ under the lock but is released when `door` goes out of scope, after
    // the lock is gone, so its teardown runs without mutex_ held.
    door = std::move(door_);
  }
}

HWND CModalWndManager::hwnd() const {
  std::lock_guard lock(mutex_);
  return door_ ? door_->window() : nullptr;
}

bool CModalWndManager::RunOnUiThread(const std::function<bool()>& operation) {
  std::shared_ptr<platform::UiThreadOperation> door;
  {
    std::lock_guard lock(mutex_);
    // The copy keeps the door alive for the whole call even if Destroy runs meanwhile, and the
    // lock is not held while waiting for the user-interface thread.
    door = door_;
  }
  if (!door) return false;
  // The operation may refer to this stack: a withdrawn one never runs.
  return door->call(operation).value_or(false);
}

bool CModalWndManager::MessageBox(HWND owner, MessageBoxRequest request) {
  return RunOnUiThread([&] { return ModalBoxHost::Current().ShowMessageBox(owner, std::move(request)); });
}

bool CModalWndManager::MessageBoxWithTexts(HWND owner, const std::string& text, const std::string& caption,
                                           std::int32_t type, const std::string& ok_text,
                                           const std::string& cancel_text,
                                           std::function<void(const ASYNC_BOX_RETURN&)> on_done) {
  MessageBoxRequest request;
  request.caption = caption;
  request.message = text;
  request.type = type;
  request.ok_text = ok_text;
  request.cancel_text = cancel_text;
  request.on_done = std::move(on_done);
  return MessageBoxWithTexts(owner, std::move(request));
}

bool CModalWndManager::MessageBoxWithTexts(HWND owner, MessageBoxRequest request) {
  return RunOnUiThread([&] {
    ModalBoxHost& host = ModalBoxHost::Current();
    // An empty text leaves the template button as an earlier call set it.
    if (!request.ok_text.empty()) {
      host.SetTemplateButtonText("ok", request.ok_text);
      host.SetTemplateButtonText("yes", request.ok_text);
    }
    if (!request.cancel_text.empty()) {
      host.SetTemplateButtonText("cancel", request.cancel_text);
      host.SetTemplateButtonText("no", request.cancel_text);
    }
    return host.ShowMessageBox(owner, std::move(request));
  });
}

bool CModalWndManager::PromptBox(HWND owner, PromptBoxRequest request) {
  return RunOnUiThread([&] {
    // Prompts belong over the chat window when one is open.
    HWND chat = CCefWndMgr::Instance().ChatDialogHandle();
    return ModalBoxHost::Current().ShowPromptBox(chat ? chat : owner, std::move(request));
  });
}
