#pragma once
// The about window: the application's version, a check for a newer version
// as soon as it opens and, when one exists, the update button, which opens
// the update window and closes this one. Built from
// "LAYOUT:XML_ABOUT_WND", registered with CSkinManager for the caption
// skin.
//
// The check result comes from the engine's check thread as a post of
// kCheckResultMessage to the current about window's handle (Current);
// a result for a window that is gone is dropped.
//
// Thread rules: the user-interface thread of the installed UiToolkit,
// except Current, which any thread may call.
// Lifetime: Open makes a self-owned window that deletes itself after its
// window's final message.
#include <functional>
#include <string>

#include "native/toolkit/HostWnd.h"
#include "update/AutoUpdateEx.h"

namespace native {

class CAboutWnd : public HostWnd {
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
  ~CAboutWnd() override;

  // Brings an open about window forward, or creates, shows and activates a
  // self-owned one (which starts its check). Null when it cannot be built.
  static CAboutWnd* Open(AutoUpdateEx& engine, bool english_buttons, std::function<bool()> english_results);

  static HWND Current();
  // The update window opened by the tray (checked first by the update
  // button, which then only brings it forward).
  static void SetTrayUpdateWindow(HWND hwnd);

  // The info text of a check result.
  static std::string ResultText(int result, bool english);

 protected:
  void onInitDialog() override;
  void onEvent(const ControlEvent& event) override;
  std::optional<LRESULT> onMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void onFinalMessage() override;

 private:
  void onCheckResult(int result);
  void onUpdateButton();
  void close();

  AutoUpdateEx& engine_;
  const bool english_buttons_;
  std::function<bool()> english_results_;
  bool self_owned_ = false;
  bool closing_ = false;
  Control* busy_ = nullptr;
  Control* new_picture_ = nullptr;
  Control* info_ = nullptr;
  Control* update_button_ = nullptr;
};

}  // namespace native
