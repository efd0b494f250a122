#pragma once
// The two-button prompt with a switch ("不再提示") that lets the user
// decline further prompts. Like SAsyncMessageBox it never runs a nested
// loop: created over its owner (disabled meanwhile), it returns at once and
// the answer (OK, cancel or close, with the switch's state) arrives later
// through the request's completion function. Escape answers "close"; it is
// a key of the box's own window, not a key grabbed from the whole screen.
// Built from "LAYOUT:XML_PROMPT_MSG_BOX".
//
// Thread rules: the user-interface thread. The completion runs on that
// thread, after the box is gone, exactly once per box that was answered;
// a box that disappears with its owner never answers.
// Lifetime: the box owns itself from Show on and is deleted after its
// window's final message.
#include "browser/ModalBoxHost.h"
#include "native/toolkit/HostWnd.h"

namespace native {

class SPromptMsgBox : public HostWnd {
 public:
  static constexpr const char* kLayout = "LAYOUT:XML_PROMPT_MSG_BOX";
  static constexpr const char* kDefaultOkText = "确定";
  static constexpr const char* kDefaultCancelText = "取消";
  // The hot-key identifier of Escape.
  static constexpr int kEscapeHotKey = 2;

  // clickType values of PROMPT_RETURN.
  enum ClickType : std::int32_t { kOk = 0, kCancel = 1, kClose = 2 };

  // Shows a prompt over `owner`; false (nothing shown, no answer ever) when
  // the owner is not a window or the box cannot be built.
  static bool Show(HWND owner, PromptBoxRequest request);

 private:
  explicit SPromptMsgBox(PromptBoxRequest request);

  void onInitDialog() override;
  void onEvent(const ControlEvent& event) override;
  void onHotKey(int id) override;
  std::optional<LRESULT> onMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void onFinalMessage() override;
  void switchToggled(bool on);
  void answer(ClickType click);

  PromptBoxRequest request_;
  HWND owner_ = nullptr;
  bool switch_selected_ = false;
  bool answered_ = false;
};

}  // namespace native
