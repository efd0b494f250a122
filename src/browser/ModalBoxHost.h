#pragma once
// The native message and prompt boxes as the modal-window manager raises
// them. The boxes themselves belong to the native windows; until those are
// installed the base class logs each request and shows nothing (no answer
// ever arrives, as for a box whose owner is not a window).
//
// Thread rules: every call on the user-interface thread (CModalWndManager
// brings calls of other threads there). Completion functions are called on
// the user-interface thread, at most once. The installed host must outlive
// every call.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/WindowTypes.h"

// The answer of a message box: the id of the request and the pressed
// button (1 OK, 2 cancel, 3 abort, 4 retry, 5 ignore, 6 yes, 7 no).
struct ASYNC_BOX_RETURN {
  std::string id;
  std::int32_t button = 0;
};

// The answer of a prompt box: clickType 0 OK, 1 cancel, 2 close.
struct PROMPT_RETURN {
  std::int32_t clickType = 0;
  bool isSwitchSelected = false;
  std::string id;
};

struct MessageBoxRequest {
  std::string caption;
  std::string message;
  std::string ok_text;
  std::string cancel_text;
  std::string id;
  // Button set in the low 4 bits, icon in bits 4-7.
  std::int32_t type = 0;
  std::function<void(const ASYNC_BOX_RETURN&)> on_done;
};

struct PromptBoxRequest {
  std::string caption;
  std::string message;
  std::string ok_text;
  std::string cancel_text;
  std::string switch_text;
  std::string switch_disable_button;  // "ok", "cancel" or empty
  std::string id;
  std::function<void(const PROMPT_RETURN&)> on_done;
};

class ModalBoxHost {
 public:
  virtual ~ModalBoxHost() = default;

  static ModalBoxHost& Current();
  // Null puts the logging default back.
  static void Install(ModalBoxHost* host);

  // Raise a box over `owner`; false when none was shown.
  virtual bool ShowMessageBox(HWND owner, MessageBoxRequest request);
  virtual bool ShowPromptBox(HWND owner, PromptBoxRequest request);
  // A plain notice in the toolkit's standard box (the shared template);
  // by default the same as a message box.
  virtual bool ShowNoticeBox(HWND owner, MessageBoxRequest request) {
    return ShowMessageBox(owner, std::move(request));
  }
  // Sets the text of a named button ("ok", "yes", "cancel", "no" ...) in
  // the shared message-box template; later boxes keep it.
  virtual void SetTemplateButtonText(const std::string& button_name, const std::string& text);
};
