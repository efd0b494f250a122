/*
 * Serves the modal-window manager's box requests with the native box classes and, for template
 * button texts, edits the message-box template either through the skin manager or directly in the
 * toolkit's resources.
 */
#include "native/NativeBoxHost.h"

#include "core/Log.h"
#include "native/CSkinManager.h"
#include "native/SAsyncMessageBox.h"
#include "native/SMessageBoxImpl.h"
#include "native/SPromptMsgBox.h"
#include "native/toolkit/UiToolkit.h"

namespace native {

bool NativeBoxHost::ShowMessageBox(HWND owner, MessageBoxRequest request) {
  return SAsyncMessageBox::Show(owner, std::move(request));
}

bool NativeBoxHost::ShowNoticeBox(HWND owner, MessageBoxRequest request) {
  std::function<void(int)> on_done;
  // The notice box reports only the pressed button, so the request's id is captured here to
  // rebuild the ASYNC_BOX_RETURN the caller expects; without a completion none is passed on.
  if (request.on_done) {
    on_done = [done = std::move(request.on_done), id = request.id](int button) { done(ASYNC_BOX_RETURN{id, button}); };
  }
  return SMessageBoxImpl::Show(owner, request.message, request.caption, request.type, std::move(on_done));
}

bool NativeBoxHost::ShowPromptBox(HWND owner, PromptBoxRequest request) {
  return SPromptMsgBox::Show(owner, std::move(request));
}

void NativeBoxHost::SetTemplateButtonText(const std::string& button_name, const std::string& text) {
  if (CSkinManager* skins = CSkinManager::Current()) {
    skins->setMessageBoxButtonText(button_name, text);
    return;
  }
  UiToolkit* toolkit = UiToolkit::Current();
  if (!toolkit) return;
  std::string error;
  auto doc = toolkit->resources().load(kMessageBoxTemplate, &error);
  // The name picks a direct child only: a name with '/' finds nothing.
  XmlNode button = doc ? doc->find("layout/buttonText").child(button_name) : XmlNode();
  // A missing document or button is logged and leaves the installed template unchanged.
  if (!button) {
    LogToFile_Ex("ModalWnd", "no template button %s %s", button_name.c_str(), error.c_str());
    return;
  }
  button.setText(text);
  toolkit->resources().install(kMessageBoxTemplate, *doc);
}

}  // namespace native
