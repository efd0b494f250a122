#include "native/CAboutWnd.h"

#include <atomic>
#include <memory>

#include "native/CTrayIcon.h"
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
    : SkinnedPopupWnd(kLayout),
      engine_(engine),
      english_buttons_(english_buttons),
      english_results_(std::move(english_results)) {}

CAboutWnd* CAboutWnd::Open(AutoUpdateEx& engine, bool english_buttons, std::function<bool()> english_results) {
  if (HWND open = Current(); open && platform::IsWindow(open)) {
    platform::ShowWindow(open, SW_RESTORE);
    platform::SetForegroundWindow(open);
    return nullptr;
  }
  auto window = std::make_unique<CAboutWnd>(engine, english_buttons, std::move(english_results));
  if (!window->openSelfOwned(nullptr)) return nullptr;
  return window.release();  // the window owns it now
}

HWND CAboutWnd::Current() { return g_current_about_window.load(); }

void CAboutWnd::SetTrayUpdateWindow(HWND hwnd) { g_tray_update_window = hwnd; }

HWND CAboutWnd::TrayUpdateWindow() { return g_tray_update_window; }

std::string CAboutWnd::ResultText(int result, bool english) {
  if (result == 1 || result == 2) return english ? "New version coming!" : "Veltrion桌面有新的版本！";
  if (result == kCheckResultNotConfigured) {
    return english ? "Updates are not configured." : "未配置更新服务器，无法检查更新。";
  }
  if (result == kCheckResultFailed) {
    return english ? "Could not check for updates. Please try again later." : "检查更新失败，请稍后再试。";
  }
  return english ? "Already be the latest version!" : "已升级至最新版本！";
}

void CAboutWnd::onFrameReady() {
  busy_ = findChildByName("gif_download_busy");
  new_picture_ = findChildByName("img_new_update");
  info_ = findChildByName("text_update_info");
  update_button_ = findChildByName(english_buttons_ ? "btn_update_en" : "btn_update_cn");
  // The button says what it does, not only in its tip.
  if (update_button_) update_button_->setText(english_buttons_ ? "Update immediately" : "立即更新");
  if (Control* version = findChildByName("text_version")) {
    version->setText(std::string(kProductName) + kDisplayVersion + "(" + AutoUpdate::kCurrentAppVersion + ")");
  }
  // Current first: a check that is running already answers whichever
  // about window is current when it ends.
  g_current_about_window = hwnd();
  engine_.CheckOnce();
}

void CAboutWnd::onClick(Control& sender) {
  if (sender.name() == "btn_update_cn" || sender.name() == "btn_update_en") onUpdateButton();  // may delete this
}

std::optional<LRESULT> CAboutWnd::onMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kCheckResultMessage) {
    onCheckResult(static_cast<int>(wparam));
    return LRESULT{0};
  }
  if (msg == WM_DESTROY) {
    // A handle may name another window later: the pointer forgets this one.
    HWND self = hwnd();
    g_current_about_window.compare_exchange_strong(self, nullptr);
  }
  return SkinnedPopupWnd::onMessage(msg, wparam, lparam);
}

namespace {

// The tray's message window opens the update window for a ready package.
bool TrayIsThere() {
  HWND tray = CTrayIcon::Instance().hwnd();
  return tray && platform::IsWindow(tray);
}

}  // namespace

void CAboutWnd::onCheckResult(int result) {
  result_ = result;
  if (busy_) busy_->setVisible(false);
  // The tick stands for an answer from the server, which a failed check has not.
  if (new_picture_) new_picture_->setVisible(result != kCheckResultFailed && result != kCheckResultNotConfigured);
  if (info_) info_->setText(ResultText(result, english_results_ && english_results_()));
  // With the package ready the tray brings the update window up itself;
  // without a tray nobody would, so the button offers it.
  if (update_button_) update_button_->setVisible(result == 1 || (result == 2 && !TrayIsThere()));
}

void CAboutWnd::onUpdateButton() {
  if (g_tray_update_window && platform::IsWindow(g_tray_update_window)) {
    platform::ShowWindow(g_tray_update_window, SW_RESTORE);
    platform::SetForegroundWindow(g_tray_update_window);
    return;
  }
  if (result_ == 2) {
    CUpdateWnd::ShowReadyPackage(engine_, english_buttons_, engine_.DuePackageBytes());
  } else if (!g_about_update_window || !platform::IsWindow(g_about_update_window)) {
    CUpdateWnd* update = CUpdateWnd::Open(engine_, 0, english_buttons_, nullptr);
    g_about_update_window = update ? update->hwnd() : nullptr;
  } else {
    platform::ShowWindow(g_about_update_window, SW_RESTORE);
    platform::SetForegroundWindow(g_about_update_window);
  }
  close();  // deletes a self-owned window
}

}  // namespace native
