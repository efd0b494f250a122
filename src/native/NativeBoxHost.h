#pragma once
// The native windows behind the modal-window manager's box requests:
// message boxes are SAsyncMessageBox; button texts of the shared
// message-box template ("XML_MSG_BOX") are written into the template,
// which is installed again so later standard boxes show them.
// Prompt boxes are SPromptMsgBox; plain notices are SMessageBoxImpl. The template goes through the skin
// manager when one is installed, so that it keeps the selected caption skin.
//
// Thread rules: those of ModalBoxHost (the user-interface thread), with
// the UiToolkit installed on that thread.
#include "browser/ModalBoxHost.h"

namespace native {

class NativeBoxHost : public ModalBoxHost {
 public:
  static constexpr const char* kMessageBoxTemplate = "XML_MSG_BOX";

  bool ShowMessageBox(HWND owner, MessageBoxRequest request) override;
  bool ShowPromptBox(HWND owner, PromptBoxRequest request) override;
  bool ShowNoticeBox(HWND owner, MessageBoxRequest request) override;
  void SetTemplateButtonText(const std::string& button_name, const std::string& text) override;
};

}  // namespace native
