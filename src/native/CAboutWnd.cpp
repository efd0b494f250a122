#include "native/CAboutWnd.h"

#include <atomic>

#include "native/CSkinManager.h"
#include "native/CUpdateWnd.h"
#include "platform/desktop/DesktopApi.h"

namespace native {

namespace {

std::atomic<HWND> g_current_about_window{nullptr};
// The update window opened from an about window (at most one at a time).
HWND g_about_update_window = nullptr;
HWND g_tray_update_window = nullptr;

}  // namespace

CAboutWnd::CAboutWnd(AutoUpdateEx& engine, bool english_buttons, std::function<bool()> english_results)
    : HostWnd(kLayout), engine_(engine), english_buttons_(english_buttons), english_results_(std::move(english_results)) {}

CAboutWnd::~CAboutWnd() {
  if (hwnd()) {
    closing_ = true;
    if (CSkinManager* skins = CSkinManager::Current()) skins->unregisterWindow(hwnd());
    platform::DestroyWindow(hwnd());
  }
}

CAboutWnd* CAboutWnd::Open(AutoUpdateEx& engine, bool english_buttons, std::function<bool()> english_results) {
  if (HWND open = Current(); open && platform::IsWindow(open)) {
    platform::ShowWindow(open, SW_RESTORE);
    platform::SetForegroundWindow(open);
    return nullptr;
  }
  auto* window = new CAboutWnd(engine, english_buttons, std::move(english_results));
  HWND hwnd = window->create(nullptr);
  if (!hwnd) {
    delete window;
    return nullptr;
  }
  window->self_owned_ = true;
  platform::ShowWindow(hwnd, SW_RESTORE);
  window->centerOver(nullptr);
  platform::SetForegroundWindow(hwnd);
  return window;
}

HWND CAboutWnd::Current() { return g_current_about_window.load(); }

void CAboutWnd::SetTrayUpdateWindow(HWND hwnd) { g_tray_update_window = hwnd; }

std::string CAboutWnd::ResultText(int result, bool english) {
  if (result == 1 || result == 2) return english ? "New version coming!" : "Veltrion桌面有新的版本！";
  return english ? "Already be the latest version!" : "已升级至最新版本！";
}

void CAboutWnd::onInitDialog() {
  platform::SetWindowStyle(hwnd(), (platform::GetWindowStyle(hwnd()) & ~WS_CHILD) | WS_POPUP);
  busy_ = findChildByName("gif_download_busy");
  new_picture_ = findChildByName("img_new_update");
  info_ = findChildByName("text_update_info");
  update_button_ = findChildByName(english_buttons_ ? "btn_update_en" : "btn_update_cn");
  // The button says what it does, not only in its tip.
  if (update_button_) update_button_->setText(english_buttons_ ? "Update immediately" : "立即更新");
  if (Control* version = findChildByName("text_version")) {
    version->setText(std::string(kProductName) + kDisplayVersion + "(" + AutoUpdate::kCurrentAppVersion + ")");
  }
  if (CSkinManager* skins = CSkinManager::Current()) skins->adoptWindow(*this);
  g_current_about_window = hwnd();
  engine_.CheckOnce();
}

void CAboutWnd::onEvent(const ControlEvent& event) {
  if (event.type != ControlEvent::Type::Click || !event.sender) return;
  const std::string& name = event.sender->name();
  if (name == "btn_close") {
    close();
  } else if (name == "btn_mini") {
    platform::ShowWindow(hwnd(), SW_MINIMIZE);
  } else if (name == "btn_update_cn" || name == "btn_update_en") {
    onUpdateButton();  // may delete this
  }
}

std::optional<LRESULT> CAboutWnd::onMessage(UINT msg, WPARAM wparam, LPARAM) {
  switch (msg) {
    case kCheckResultMessage:
      onCheckResult(static_cast<int>(wparam));
      return LRESULT{0};
    case WM_CLOSE:
      close();
      return LRESULT{0};
    case WM_DESTROY:
      if (CSkinManager* skins = CSkinManager::Current()) skins->unregisterWindow(hwnd());
      return std::nullopt;
    default: return std::nullopt;
  }
}

void CAboutWnd::onCheckResult(int result) {
  if (busy_) busy_->setVisible(false);
  if (new_picture_) new_picture_->setVisible(true);
  if (info_) info_->setText(ResultText(result, english_results_ && english_results_()));
  // With the package ready the tray brings the update window up itself.
  if (update_button_) update_button_->setVisible(result == 1);
}

void CAboutWnd::onUpdateButton() {
  if (g_tray_update_window && platform::IsWindow(g_tray_update_window)) {
    platform::ShowWindow(g_tray_update_window, SW_RESTORE);
    platform::SetForegroundWindow(g_tray_update_window);
    return;
  }
  if (!g_about_update_window || !platform::IsWindow(g_about_update_window)) {
    CUpdateWnd* update = CUpdateWnd::Open(engine_, 0, english_buttons_, nullptr);
    g_about_update_window = update ? update->hwnd() : nullptr;
  } else {
    platform::ShowWindow(g_about_update_window, SW_RESTORE);
    platform::SetForegroundWindow(g_about_update_window);
  }
  close();  // deletes a self-owned window
}

void CAboutWnd::close() {
  if (closing_ || !hwnd()) return;
  closing_ = true;
  if (CSkinManager* skins = CSkinManager::Current()) skins->unregisterWindow(hwnd());
  platform::DestroyWindow(hwnd());
}

void CAboutWnd::onFinalMessage() {
  if (self_owned_) delete this;
}

}  // namespace native
