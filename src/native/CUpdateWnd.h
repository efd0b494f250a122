#pragma once
// The update window: the description of the new version, the download
// progress of its package, an error line and the install button. Built from
// "LAYOUT:XML_UPDATE_WND" on the shared skinned pop-up frame.
//
// The engine reaches the window only by its handle (Current), from its own
// threads: progress (message 1124) with a blocking send, a check or
// download failure and a refused program update (kNoticeMessage, whose
// lParam is one of the engine's constant texts) with a post. A handle that
// is no longer a window swallows both.
//
// A package that became ready without a window (the periodic checks
// download in the background) is offered by ShowReadyPackage, which the
// tray calls on message 1325.
//
// Thread rules: the user-interface thread of the installed UiToolkit,
// except Current and RouteNotice, which any thread may call.
// Lifetime: the object outlives its window; Open makes a self-owned one
// that deletes itself after its window's final message.
#include <cstdint>
#include <string>

#include "native/SkinnedPopupWnd.h"
#include "update/AutoUpdateEx.h"

namespace native {

class CUpdateWnd : public SkinnedPopupWnd {
 public:
  static constexpr const char* kLayout = "LAYOUT:XML_UPDATE_WND";
  // wParam total bytes, lParam received bytes (32-bit signed each).
  static constexpr UINT kProgressMessage = WM_USER + 100;
  // wParam an UpdateNotice command, lParam a constant text or 0 (a
  // download that ended with a checked package).
  static constexpr UINT kNoticeMessage = WM_USER + 101;
  static constexpr std::int64_t kProgressIntervalMs = 1000;
  // How long the engine's download thread waits for a busy window.
  static constexpr UINT kProgressSendTimeoutMs = 5000;
  static constexpr int kReportOnly = -1;
  // lParam of kNoticeMessage: the text is the one last left by LeaveText.
  static constexpr LPARAM kLeftText = -1;

  // `ready`: positive when the package is downloaded and checked already;
  // 0 makes the window download it; kReportOnly only shows an error.
  // `english_buttons`: the login record's "langFlag".
  CUpdateWnd(AutoUpdateEx& engine, int ready, bool english_buttons);

  // A self-owned window, shown restored, centred on `owner` (the screen
  // when null) and activated; it becomes the current update window. Null
  // when it cannot be built.
  static CUpdateWnd* Open(AutoUpdateEx& engine, int ready, bool english_buttons, HWND owner = nullptr);

  // The update window for a package that is downloaded and checked: the
  // one open already is restored and brought forward, else a self-owned
  // one is opened with `ready` 1 and becomes the tray's update window (the
  // about window's update button then only brings it forward). Either
  // way it is told the package's size as a finished download (message
  // 1124 with received = total), which offers the install. Null when no
  // window could be made.
  static HWND ShowReadyPackage(AutoUpdateEx& engine, bool english_buttons, std::int64_t package_bytes);
  // The update window telling why the last install did not go ahead
  // (`reason`, in the error line); it neither downloads nor installs, and
  // closing it ignores nothing. User-interface thread. Null when no window
  // could be made.
  static HWND ShowInstallFailure(AutoUpdateEx& engine, bool english_buttons, const std::string& reason);

  // The current update window's handle (it may be gone: check IsWindow).
  static HWND Current();

  // Where the engine's notices go: progress and failures to the current
  // update window, check results to the current about window. Any thread.
  static void RouteNotice(const UpdateNotice& notice);

  // "%.0fB", "%.02fKB" or "%.02fMB".
  static std::string FormatFileSize(double bytes);

  bool installPressed() const { return install_pressed_; }

 protected:
  void onFrameReady() override;
  void onClick(Control& sender) override;
  void onClosing() override;
  std::optional<LRESULT> onMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  void onProgress(std::int32_t total, std::int32_t received);
  void showError(const char* text);
  static void LeaveText(const std::string& text);
  static std::string LeftText();
  void onDownloaded();

  AutoUpdateEx& engine_;
  const int ready_;
  const bool english_buttons_;
  bool install_pressed_ = false;
  bool failed_ = false;
  std::int64_t last_progress_ms_ = 0;
  bool progress_shown_ = false;
  Control* detail_ = nullptr;
  Control* progress_bar_ = nullptr;
  Control* progress_text_ = nullptr;
  Control* error_text_ = nullptr;
  Control* install_button_ = nullptr;
};

}  // namespace native
