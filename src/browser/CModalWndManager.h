#pragma once
// Opens the native message and prompt boxes on the user-interface thread on
// behalf of any thread. Each call goes through the user-interface operation
// door (platform::UiThreadOperation, sent form): queued under the door's
// lock, message 9112 sent to the hidden window with a 15-second time-out,
// run there while the caller waits. When the user-interface thread does
// not take the message in time the operation is withdrawn: the caller sees
// false and no box appears later.
//
// Thread rules: Create and Destroy on the user-interface thread (the
// hidden window belongs to it); the box operations from any thread, and
// they block the caller until the box was raised or the time-out passed.
// Singleton living until process exit.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "browser/ModalBoxHost.h"
#include "platform/desktop/UiThreadOperation.h"

class CModalWndManager {
 public:
  static CModalWndManager& Instance();

  // Creates the hidden window; true when it exists afterwards.
  bool Create();
  void Destroy();
  HWND hwnd() const;

  // A message box over `owner`. False when the box was not raised (no
  // manager window, time-out, or the box refused).
  bool MessageBox(HWND owner, MessageBoxRequest request);
  // The same with the texts given one by one; non-empty OK and cancel texts
  // first become the texts of the template's "ok"/"yes" and "cancel"/"no"
  // buttons, where they stay for later boxes.
  bool MessageBoxWithTexts(HWND owner, const std::string& text, const std::string& caption, std::int32_t type,
                           const std::string& ok_text, const std::string& cancel_text,
                           std::function<void(const ASYNC_BOX_RETURN&)> on_done);
  // The same for a whole request (its id and completion kept): its OK and
  // cancel texts reach the template first.
  bool MessageBoxWithTexts(HWND owner, MessageBoxRequest request);
  // A prompt box, owned by the chat window when one is open (else by
  // `owner`).
  bool PromptBox(HWND owner, PromptBoxRequest request);

  // Runs `operation` on the user-interface thread through the same door
  // and waits for it; false when it did not run or answered false. Other
  // threads (the data service) read window state this way.
  bool RunOnUiThread(const std::function<bool()>& operation);

 private:
  CModalWndManager() = default;

  mutable std::mutex mutex_;
  std::shared_ptr<platform::UiThreadOperation> door_;
};
