#include "native/CUpdateWnd.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

#include "native/CAboutWnd.h"
#include "platform/desktop/DesktopApi.h"

namespace native {

namespace {

// The current update window. A handle, not the object: other threads use
// it, and a handle that outlives its window is harmless.
std::atomic<HWND> g_current_update_window{nullptr};

// A text made at run time travels beside its message: the last one left.
std::mutex g_left_text_mutex;
std::string g_left_text;

std::string Printf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

CUpdateWnd::CUpdateWnd(AutoUpdateEx& engine, int ready, bool english_buttons)
    : SkinnedPopupWnd(kLayout), engine_(engine), ready_(ready), english_buttons_(english_buttons) {}

CUpdateWnd* CUpdateWnd::Open(AutoUpdateEx& engine, int ready, bool english_buttons, HWND owner) {
  auto window = std::make_unique<CUpdateWnd>(engine, ready, english_buttons);
  if (!window->openSelfOwned(owner)) return nullptr;
  g_current_update_window = window->hwnd();
  return window.release();  // the window owns it now
}

HWND CUpdateWnd::ShowReadyPackage(AutoUpdateEx& engine, bool english_buttons, std::int64_t package_bytes) {
  HWND window = CAboutWnd::TrayUpdateWindow();
  if (!window || !platform::IsWindow(window)) {
    // A window the about window opened offers the same package once its
    // download has ended: a second window would only repeat it.
    window = Current();
  }
  if (window && platform::IsWindow(window)) {
    platform::ShowWindow(window, SW_RESTORE);
    platform::SetForegroundWindow(window);
  } else {
    CUpdateWnd* opened = Open(engine, 1, english_buttons, nullptr);
    if (!opened) return nullptr;
    window = opened->hwnd();
    CAboutWnd::SetTrayUpdateWindow(window);
  }
  const auto bytes = static_cast<std::int32_t>(std::clamp<std::int64_t>(package_bytes, 0, INT32_MAX));
  platform::SendMessage(window, kProgressMessage, static_cast<WPARAM>(static_cast<std::uint32_t>(bytes)),
                        static_cast<LPARAM>(bytes));
  return window;
}

HWND CUpdateWnd::ShowInstallFailure(AutoUpdateEx& engine, bool english_buttons, const std::string& reason) {
  CUpdateWnd* opened = Open(engine, kReportOnly, english_buttons, nullptr);
  if (!opened) return nullptr;
  // Opened by itself at the end of the start, before the pages show the
  // main panel: kept above it, or the panel appearing next would hide the
  // only word the person gets about the update.
  platform::SetWindowPos(opened->hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  LeaveText(reason);
  platform::PostMessage(opened->hwnd(), kNoticeMessage, static_cast<WPARAM>(kUpdateNoticeInstallFailed), kLeftText);
  return opened->hwnd();
}

void CUpdateWnd::LeaveText(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_left_text_mutex);
  g_left_text = text;
}

std::string CUpdateWnd::LeftText() {
  std::lock_guard<std::mutex> lock(g_left_text_mutex);
  return g_left_text;
}

HWND CUpdateWnd::Current() { return g_current_update_window.load(); }

std::string CUpdateWnd::FormatFileSize(double bytes) {
  if (bytes < 1024) return Printf("%.0fB", bytes);
  if (bytes < 1048576) return Printf("%.02fKB", bytes / 1024);
  return Printf("%.02fMB", bytes / 1048576);
}

void CUpdateWnd::RouteNotice(const UpdateNotice& notice) {
  HWND update = Current();
  switch (notice.command) {
    case UpdateCommand_Progress: {
      if (!update || !platform::IsWindow(update)) return;
      // Blocking, so that the window sees every step in order; a window
      // that hangs must not hold the download for long.
      LRESULT ignored = 0;
      platform::SendMessageTimeout(update, kProgressMessage,
                                   static_cast<WPARAM>(static_cast<std::uint32_t>(notice.value)),
                                   static_cast<LPARAM>(static_cast<std::int32_t>(notice.received_bytes)),
                                   platform::SMTO_BLOCK, kProgressSendTimeoutMs, &ignored);
      return;
    }
    case UpdateCommand_DonwloadFinished:
      if (!notice.check_failed && update && platform::IsWindow(update)) {
        // Servers that send no length give no final progress step: the
        // end of the download itself offers the install.
        platform::PostMessage(update, kNoticeMessage, static_cast<WPARAM>(notice.command), 0);
        return;
      }
      [[fallthrough]];
    case UpdateCommand_DownloadFailed:
    case kUpdateNoticeRefused:
      if (!update || !platform::IsWindow(update)) return;
      if (!notice.detail.empty()) {
        // A refusal that says why beats the generic text.
        LeaveText(notice.detail);
        platform::PostMessage(update, kNoticeMessage, static_cast<WPARAM>(notice.command), kLeftText);
        return;
      }
      if (!notice.text) return;
      // The texts are the engine's constants: the pointer stays valid.
      platform::PostMessage(update, kNoticeMessage, static_cast<WPARAM>(notice.command),
                            reinterpret_cast<LPARAM>(notice.text));
      return;
    case kUpdateNoticeCheckResult:
      if (HWND about = CAboutWnd::Current(); about && platform::IsWindow(about)) {
        platform::PostMessage(about, CAboutWnd::kCheckResultMessage, static_cast<WPARAM>(notice.value), 0);
      }
      return;
    default: return;
  }
}

void CUpdateWnd::onFrameReady() {
  detail_ = findChildByName("text_update_detail");
  progress_bar_ = findChildByName("prog_update");
  progress_text_ = findChildByName("text_progress");
  error_text_ = findChildByName("text_error");
  install_button_ = findChildByName(english_buttons_ ? "btn_install_en" : "btn_install_cn");
  if (install_button_) install_button_->setText(english_buttons_ ? "Install Update" : "立即安装更新项");
  if (error_text_) error_text_->setVisible(false);
  if (install_button_) install_button_->setVisible(false);
  g_current_update_window = hwnd();
  if (detail_) detail_->setText(engine_.Description());
  if (ready_ == 0) engine_.DownloadOfferedUpdate();
  if (ready_ == kReportOnly) {
    // Nothing is downloading: the window only says what became of the last
    // install (the error line below).
    if (progress_text_) progress_text_->setVisible(false);
    if (progress_bar_) progress_bar_->setVisible(false);
    if (detail_) detail_->setText(english_buttons_ ? "The last update was not installed." : "上次的更新未能安装。");
  }
}

void CUpdateWnd::onClick(Control& sender) {
  if (&sender != install_button_) return;
  install_pressed_ = true;
  // Hands the package over (the client then closes in order) or reports
  // why it will not; the window stays open either way.
  engine_.InstallUpdatePackage();
}

std::optional<LRESULT> CUpdateWnd::onMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case kProgressMessage:
      onProgress(static_cast<std::int32_t>(wparam), static_cast<std::int32_t>(lparam));
      return LRESULT{1};
    case kNoticeMessage:
      if (lparam == 0 && wparam == static_cast<WPARAM>(UpdateCommand_DonwloadFinished)) {
        onDownloaded();
      } else if (lparam == kLeftText) {
        const std::string text = LeftText();
        showError(text.c_str());
      } else {
        showError(reinterpret_cast<const char*>(lparam));
      }
      return LRESULT{0};
    case WM_DESTROY: {
      // A handle may name another window later: the pointers forget this one.
      HWND self = hwnd();
      g_current_update_window.compare_exchange_strong(self, nullptr);
      if (CAboutWnd::TrayUpdateWindow() == hwnd()) CAboutWnd::SetTrayUpdateWindow(nullptr);
      return SkinnedPopupWnd::onMessage(msg, wparam, lparam);
    }
    default: return SkinnedPopupWnd::onMessage(msg, wparam, lparam);
  }
}

void CUpdateWnd::onProgress(std::int32_t total, std::int32_t received) {
  const std::int64_t now_ms = platform::GetTickCount64();
  if (!progress_shown_ || now_ms - last_progress_ms_ >= kProgressIntervalMs || received == total) {
    if (progress_text_) progress_text_->setText(FormatFileSize(received) + "/" + FormatFileSize(total));
    if (progress_bar_ && total > 0) {
      progress_bar_->setValue(static_cast<int>(static_cast<double>(received) / static_cast<double>(total) * 100.0));
    }
    last_progress_ms_ = now_ms;
    progress_shown_ = true;
  }
  // A package that failed its check is never offered for installing.
  if (total > 0 && received == total && !failed_ && ready_ != kReportOnly && install_button_) {
    install_button_->setVisible(true);
  }
}

void CUpdateWnd::onDownloaded() {
  const std::int64_t bytes = engine_.DuePackageBytes();
  if (bytes <= 0 || bytes > INT32_MAX) return;
  onProgress(static_cast<std::int32_t>(bytes), static_cast<std::int32_t>(bytes));
}

void CUpdateWnd::showError(const char* text) {
  if (!text) return;
  failed_ = true;
  if (install_button_) install_button_->setVisible(false);
  if (error_text_) {
    error_text_->setText(text);
    error_text_->setVisible(true);
  }
}

void CUpdateWnd::onClosing() {
  // Declining a package that was ready puts its version on the ignore list.
  if (ready_ > 0 && !install_pressed_) engine_.IgnoreUpdatePackage();
}

}  // namespace native
