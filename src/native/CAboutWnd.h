#pragma once
// The about window: the application's version, a check for a newer version
// as soon as it opens and, when one exists, the update button, which opens
// the update window and closes this one. Built from
// "LAYOUT:XML_ABOUT_WND" on the shared skinned pop-up frame.
//
// The check result comes from the engine's check thread as a post of
// kCheckResultMessage to the current about window's handle (Current);
// a result for a window that is gone is dropped. A window that opens while
// a check runs is answered by that check.
//
// A package that is ready (result 2) is offered by the tray, which opens
// the update window itself; while there is no tray the update button
// offers it instead.
//
// Thread rules: the user-interface thread of the installed UiToolkit,
// except Current, which any thread may call.
// Lifetime: Open makes a self-owned window that deletes itself after its
// window's final message.
#include <functional>
#include <string>

#include "native/SkinnedPopupWnd.h"
#include "update/AutoUpdateEx.h"

namespace native {

class CAboutWnd : public SkinnedPopupWnd {
 public:
  static constexpr const char* kLayout = "LAYOUT:XML_ABOUT_WND";
  // wParam the check result: 0 current, 1 newer version, 2 newer version
  // with its package ready.
  static constexpr UINT kCheckResultMessage = WM_USER + 102;
  static constexpr const char* kProductName = "Veltrion桌面端 ";
  static constexpr const char* kDisplayVersion = "6.0.3";

  // `english_buttons`: the language flag; `english_results`: asked at each
  // result (the account's "switchEnglish" as it stands then).
  CAboutWnd(AutoUpdateEx& engine, bool english_buttons, std::function<bool()> english_results);

  // Brings an open about window forward, or creates, shows and activates a
  // self-owned one (which starts its check). Null when it cannot be built.
  static CAboutWnd* Open(AutoUpdateEx& engine, bool english_buttons, std::function<bool()> english_results);

  static HWND Current();
  // The update window opened by the tray (checked first by the update
  // button, which then only brings it forward).
  static void SetTrayUpdateWindow(HWND hwnd);
  static HWND TrayUpdateWindow();

  // The info text of a check result.
  static std::string ResultText(int result, bool english);

 protected:
  void onFrameReady() override;
  void onClick(Control& sender) override;
  std::optional<LRESULT> onMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  void onCheckResult(int result);
  void onUpdateButton();

  AutoUpdateEx& engine_;
  const bool english_buttons_;
  std::function<bool()> english_results_;
  int result_ = -1;  // none yet
  Control* busy_ = nullptr;
  Control* new_picture_ = nullptr;
  Control* info_ = nullptr;
  Control* update_button_ = nullptr;
};

}  // namespace native
