#pragma once
// The message box that never runs a nested loop: created over its owner
// (which is disabled meanwhile), it returns at once; the pressed button
// arrives later through the request's completion function, after which
// the box destroys itself. Built from "LAYOUT:XML_ASYNC_MSG_BOX".
//
// Thread rules: the user-interface thread (CModalWndManager brings other
// threads' requests there). The completion runs on that thread, exactly
// once per box that was shown, and only when a button was pressed.
// Keyboard: Enter presses the focused button (the first one when the box
// shows), Tab and Shift+Tab move between the buttons, Escape answers as the
// close button does (cancel, identifier 2).
// Lifetime: the box owns itself from Show on and is deleted after its
// window's final message (an answer, or its owner going away).
#include "browser/ModalBoxHost.h"
#include "native/toolkit/HostWnd.h"

namespace native {

class SAsyncMessageBox : public HostWnd {
 public:
  static constexpr const char* kLayout = "LAYOUT:XML_ASYNC_MSG_BOX";

  // Shows a box over `owner`; false (nothing shown, no answer ever) when
  // the owner is not a window or the box cannot be built.
  static bool Show(HWND owner, MessageBoxRequest request);

  // The buttons of a type's low four bits: identifier and name, in order.
  struct BoxButton {
    int id;
    const char* name;
  };
  static std::vector<BoxButton> ButtonsOfType(std::int32_t type);

 protected:
  SAsyncMessageBox(std::string layout_name, MessageBoxRequest request);
  // Creates `box`'s window over `owner`, shows and centres it and disables
  // the owner; deletes the box and answers false when that fails.
  static bool ShowOver(SAsyncMessageBox* box, HWND owner);

 private:
  // Escape answers as the close button does.
  static constexpr int kEscapeHotKey = 2;

  void onInitDialog() override;
  void onHotKey(int id) override;
  void onEvent(const ControlEvent& event) override;
  std::optional<LRESULT> onMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void onFinalMessage() override;
  void answer(int button);

  MessageBoxRequest request_;
  HWND owner_ = nullptr;
  // The first button of the set: it has the keyboard focus when the box
  // shows, so Enter answers it; Tab and Shift+Tab move the focus along.
  Control* default_button_ = nullptr;
  bool answered_ = false;
};

}  // namespace native
