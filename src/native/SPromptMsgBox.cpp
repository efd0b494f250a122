#include "native/SPromptMsgBox.h"

#include "native/CSkinManager.h"
#include "platform/desktop/DesktopApi.h"

namespace native {

SPromptMsgBox::SPromptMsgBox(PromptBoxRequest request) : HostWnd(kLayout), request_(std::move(request)) {
  if (request_.ok_text.empty()) request_.ok_text = kDefaultOkText;
  if (request_.cancel_text.empty()) request_.cancel_text = kDefaultCancelText;
}

bool SPromptMsgBox::Show(HWND owner, PromptBoxRequest request) {
  if (!owner || !platform::IsWindow(owner)) return false;
  auto* box = new SPromptMsgBox(std::move(request));
  box->owner_ = owner;
  HWND hwnd = box->create(owner);
  if (!hwnd) {
    delete box;
    return false;
  }
  // Centred first: the box appears where it stays instead of jumping there.
  box->centerOver(owner);
  platform::ShowWindow(hwnd, SW_SHOWNORMAL);
  platform::EnableWindow(owner, false);
  // Enter answers OK until Tab moves the focus on.
  if (Control* ok = box->findChildByName("btn_ok")) ok->setFocus();
  return true;
}

void SPromptMsgBox::onInitDialog() {
  platform::SetWindowStyle(hwnd(), (platform::GetWindowStyle(hwnd()) & ~WS_CHILD) | WS_POPUP);
  // A prompt belongs to its owner: no taskbar button of its own.
  platform::SetWindowExStyle(hwnd(), (platform::GetWindowExStyle(hwnd()) & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW);

  auto set_text = [this](const char* name, const std::string& text) {
    Control* control = findChildByName(name);
    if (control && !text.empty()) control->setText(text);
  };
  set_text("txt_caption", request_.caption);
  set_text("txt_message", request_.message);
  set_text("btn_ok", request_.ok_text);
  set_text("btn_cancel", request_.cancel_text);
  set_text("check_switch", request_.switch_text);
  if (!request_.caption.empty()) platform::SetWindowText(hwnd(), request_.caption);

  registerHotKey(kEscapeHotKey, 0, VK_ESCAPE);
  if (CSkinManager* skins = CSkinManager::Current()) skins->adoptWindow(*this);
}

void SPromptMsgBox::onEvent(const ControlEvent& event) {
  if (!event.sender) return;
  const std::string& name = event.sender->name();
  if (event.type == ControlEvent::Type::Check && name == "check_switch") {
    switchToggled(event.checked);
    return;
  }
  // A button the switch disabled does not answer, whatever reports it.
  if (event.type != ControlEvent::Type::Click || !event.sender->isEnabled()) return;
  if (name == "btn_ok")
    answer(kOk);
  else if (name == "btn_cancel")
    answer(kCancel);
  else if (name == "btn_close")
    answer(kClose);
}

void SPromptMsgBox::switchToggled(bool on) {
  switch_selected_ = on;
  const char* guarded = request_.switch_disable_button == "ok"       ? "btn_ok"
                        : request_.switch_disable_button == "cancel" ? "btn_cancel"
                                                                     : nullptr;
  if (Control* button = guarded ? findChildByName(guarded) : nullptr) button->setEnabled(!on);
}

void SPromptMsgBox::onHotKey(int id) {
  if (id == kEscapeHotKey && platform::IsWindowVisible(hwnd())) answer(kClose);
}

std::optional<LRESULT> SPromptMsgBox::onMessage(UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_CLOSE:
      // Closed by the window manager (Alt+F4): the same as the close button.
      answer(kClose);
      return LRESULT{0};
    case WM_DESTROY:
      if (CSkinManager* skins = CSkinManager::Current()) skins->unregisterWindow(hwnd());
      if (platform::IsWindow(owner_)) {
        platform::EnableWindow(owner_, true);
        platform::SetForegroundWindow(owner_);
      }
      return std::nullopt;
    default: return std::nullopt;
  }
}

void SPromptMsgBox::answer(ClickType click) {
  if (answered_) return;
  answered_ = true;
  // The box goes first; what the completion needs is taken out of it.
  auto on_done = std::move(request_.on_done);
  PROMPT_RETURN result{click, switch_selected_, request_.id};
  platform::DestroyWindow(hwnd());  // deletes this
  if (on_done) on_done(result);
}

void SPromptMsgBox::onFinalMessage() { delete this; }

}  // namespace native
