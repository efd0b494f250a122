/*
 * Builds a non-blocking message box: onInitDialog labels the buttons picked by the type's low four
 * bits and the icon picked by the next four, ShowOver shows it over its disabled owner, and
 * answer, reached by a click or Escape, re-enables the owner, runs the completion and destroys the
 * window, whose final message deletes the object.
 */
#include "native/SAsyncMessageBox.h"

#include "native/CSkinManager.h"
#include "native/toolkit/TabControl.h"
#include "platform/desktop/DesktopApi.h"

namespace native {

namespace {

// Indexed by position in the button set; no set from ButtonsOfType has more than three.
constexpr const char* kButtonNames[] = {"button1st", "button2nd", "button3rd"};

}  // namespace

std::vector<SAsyncMessageBox::BoxButton> SAsyncMessageBox::ButtonsOfType(std::int32_t type) {
  // Example: type 0x24 has low bits 4, so yes (6) and no (7).
  switch (type & 0x0F) {
    case 1: return {{1, "ok"}, {2, "cancel"}};
    case 2: return {{3, "abort"}, {4, "retry"}, {5, "ignore"}};
    case 3: return {{6, "yes"}, {7, "no"}, {2, "cancel"}};
    case 4: return {{6, "yes"}, {7, "no"}};
    case 5: return {{4, "retry"}, {2, "cancel"}};
    default:
      // Button sets beyond the table show the plain OK box, so that the
      // user always has a way to answer.
      return {{1, "ok"}};
  }
}

SAsyncMessageBox::SAsyncMessageBox(std::string layout_name, MessageBoxRequest request)
    : HostWnd(std::move(layout_name)), request_(std::move(request)) {}

bool SAsyncMessageBox::Show(HWND owner, MessageBoxRequest request) {
  return ShowOver(new SAsyncMessageBox(kLayout, std::move(request)), owner);
}

bool SAsyncMessageBox::ShowOver(SAsyncMessageBox* box, HWND owner) {
  if (!owner || !platform::IsWindow(owner)) {
    delete box;
    return false;
  }
  box->owner_ = owner;
  HWND hwnd = box->create(owner);
  if (!hwnd) {
    delete box;
    return false;
  }
  // Centred before it shows: the box appears where it stays instead of
  // jumping there from the corner (the window manager may show it at once).
  box->centerOver(owner);
  platform::ShowWindow(hwnd, SW_SHOWNORMAL);
  platform::EnableWindow(owner, false);
  // default_button_ is set by onInitDialog; without a button page it stays null and nothing takes
  // the focus.
  if (box->default_button_) box->default_button_->setFocus();
  return true;
}

void SAsyncMessageBox::onInitDialog() {
  platform::SetWindowStyle(hwnd(), (platform::GetWindowStyle(hwnd()) & ~WS_CHILD) | WS_POPUP);

  std::vector<BoxButton> buttons = ButtonsOfType(request_.type);
  auto* pages = findChildByName<TabControl>("btnSwitch");
  Control* page = nullptr;
  // The tab page index is the button count minus one (two buttons, page 1); no tab control or no
  // such page leaves every button unlabelled.
  if (pages && pages->setCurrentPage(static_cast<int>(buttons.size()) - 1)) page = pages->page(pages->currentPage());
  XmlNode texts = layout().find("layout/buttonText");
  for (std::size_t i = 0; page && i < buttons.size(); ++i) {
    Control* button = page->findChildByName(kButtonNames[i]);
    if (!button) continue;
    XmlNode text = texts ? texts.child(buttons[i].name) : XmlNode();
    // The text is the layout's buttonText child named like the button, or else the name itself,
    // translated either way.
    button->setText(translate(text ? text.text() : buttons[i].name));
    button->setId(buttons[i].id);
    if (!default_button_) default_button_ = button;
  }
  registerHotKey(kEscapeHotKey, 0, VK_ESCAPE);

  std::string title = request_.caption.empty() ? translate("prompt") : translate(request_.caption);
  if (Control* caption = findChildByName("msgtitle")) caption->setText(title);
  platform::SetWindowText(hwnd(), title);
  Control* text = findChildByName("msgtext");
  if (text) text->setText(translate(request_.message));

  if (Control* icon = findChildByName("msgicon")) {
    int bits = request_.type & 0xF0;
    bool known = bits == 0x10 || bits == 0x20 || bits == 0x30 || bits == 0x40;
    icon->setVisible(known);
    // Only high bits 0x10 to 0x40 show the icon, as state 0 to 3: 0x30 gives 3 − 1 = 2.
    if (known) icon->setStateIndex((bits >> 4) - 1);
  }

  if (text) {
    SIZE size = sizeForText(*text);
    platform::SetWindowPos(hwnd(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (CSkinManager* skins = CSkinManager::Current()) skins->adoptWindow(*this);

  if (page) {
    // ok_text replaces the first button whatever it is, e.g. "yes" or "abort"; cancel_text
    // replaces the second only in sets of two or more.
    if (Control* first = page->findChildByName(kButtonNames[0]); first && !request_.ok_text.empty()) {
      first->setText(request_.ok_text);
    }
    if (Control* second = buttons.size() >= 2 ? page->findChildByName(kButtonNames[1]) : nullptr;
        second && !request_.cancel_text.empty()) {
      second->setText(request_.cancel_text);
    }
  }
}

void SAsyncMessageBox::onEvent(const ControlEvent& event) {
  if (event.type != ControlEvent::Type::Click || !event.sender) return;
  int id = event.sender->id();
  // Identifiers outside 1 to 7, the range ButtonsOfType hands out, are not answers.
  if (id >= 1 && id <= 7) answer(id);
}

void SAsyncMessageBox::onHotKey(int id) {
  // Escape answers 2 even for a set without cancel, such as the plain OK box.
  if (id == kEscapeHotKey && platform::IsWindowVisible(hwnd())) answer(2);
}

std::optional<LRESULT> SAsyncMessageBox::onMessage(UINT msg, WPARAM, LPARAM) {
  // The buttons are the only way out: closing by other means is ignored.
  if (msg == WM_CLOSE) return LRESULT{0};
  if (msg == WM_DESTROY) {
    if (CSkinManager* skins = CSkinManager::Current()) skins->unregisterWindow(hwnd());
  }
  return std::nullopt;
}

void SAsyncMessageBox::answer(int button) {
  // A click and an Escape arriving together would otherwise call the completion twice.
  if (answered_) return;
  answered_ = true;
  // The owner is enabled and brought forward before the completion runs; the box still exists
  // while the completion runs.
  if (platform::IsWindow(owner_)) {
    platform::EnableWindow(owner_, true);
    platform::SetForegroundWindow(owner_);
  }
  if (request_.on_done) request_.on_done(ASYNC_BOX_RETURN{request_.id, button});
  platform::DestroyWindow(hwnd());  // deletes this
}

void SAsyncMessageBox::onFinalMessage() { delete this; }

}  // namespace native
