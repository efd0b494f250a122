#pragma once
// The program's icon in the notification area. It stands for the main
// panel, which has no taskbar button: a click raises "msg_onactivate" in the
// start page and slides an auto-hidden main panel back; its menu offers the
// main panel, the about window, switching the account and quitting; the web
// client makes it blink (code 203) or turn grey (code 211). Pages learn
// about hovering, clicks and menu choices through bridge events.
//
// A message-only window receives the icon's callback messages, the menu's
// commands and the timers:
//   1024 (500 ms) blink: every second tick blanks the icon
//   1025 (1 s)    leave check: the pointer left the hover position
//   1026 (5 s)    adds the icon again (brings it back after the tray host
//                 restarted; a no-op while present)
//   1027 (1 s, once) the quit after "quit", or the quit and restart after
//                 "switch account"
//
// Thread rules: the user-interface thread, except SetSignedIn, hwnd and
// PostPackageReady (any thread).
// Lifetime: one per process (Instance); created and destroyed again as the
// pages ask, destroyed with the native windows when the quit begins.
#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "native/NativeComponent.h"
#include "native/TrayIconHost.h"
#include "platform/desktop/Messages.h"
#include "platform/desktop/TrayIcon.h"

class CTrayIcon : public NativeComponent {
 public:
  static constexpr UINT kCallbackMessage = WM_USER + 1024;
  static constexpr UINT kComeForwardMessage = WM_USER + 300;
  static constexpr UINT kPackageReadyMessage = WM_USER + 301;
  static constexpr UINT_PTR kBlinkTimer = 1024;
  static constexpr UINT_PTR kLeaveCheckTimer = 1025;
  static constexpr UINT_PTR kReAddTimer = 1026;
  static constexpr UINT_PTR kQuitTimer = 1027;
  static constexpr UINT kBlinkPeriod_ms = 500;
  static constexpr UINT kLeaveCheckPeriod_ms = 1000;
  static constexpr UINT kReAddPeriod_ms = 5000;
  static constexpr UINT kQuitDelay_ms = 1000;

  static constexpr int kNormalState = 0;
  static constexpr int kBlinkState = 1;
  static constexpr int kGreyState = 4;

  // Menu item ids of "XML_MENU_TRAY_ICON".
  static constexpr int kShowPanelCommand = 4;
  static constexpr int kAboutCommand = 1;
  static constexpr int kSwitchAccountCommand = 3;
  static constexpr int kQuitCommand = 2;

  static constexpr const char* kDefaultTooltip = "Veltrion";
  static constexpr const char* kMenuLayout = "LAYOUT:XML_MENU_TRAY_ICON";

  static CTrayIcon& Instance();

  // Null puts the do-nothing host back.
  void SetHost(std::shared_ptr<TrayIconHost> host);

  // Creates the message window and adds the icon; true at once when it
  // exists, false when the window could not be made.
  bool Create(const std::string& tooltip = kDefaultTooltip);
  void Destroy();
  bool created() const { return created_; }
  HWND hwnd() const { return hwnd_.load(); }

  // The update engine has a checked package of `package_bytes` bytes ready:
  // message 1325 to the message window, which brings up the update window
  // for it. False when there is no tray (nor a size) to tell.
  bool PostPackageReady(std::int64_t package_bytes);

  // count >= 1 starts blinking (empty tip), count < 1 stops it.
  void Blink(int count);
  void SetGray(bool on);
  // A token was set (or cleared): the menu offers the main panel and
  // switching the account only after sign-in.
  void SetSignedIn(bool signed_in) { signed_in_.store(signed_in); }

  // Adds the notification-area entry when it is missing.
  void AddIcon();
  // Another process's text: forwarded as "msg_thirdpartlogindata"; answers
  // whether a start page took it.
  bool ForwardCopyData(const std::string& text);

  int current_state() const { return current_state_; }
  bool blinking() const { return blinking_; }

  // ---- NativeComponent ----
  const char* Name() const override { return "tray icon"; }
  std::vector<HWND> Windows() const override;
  void DestroyWindows() override { Destroy(); }

 private:
  CTrayIcon() = default;

  LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  void OnIconMessage(UINT mouse_message);
  void OnTimer(UINT_PTR id);
  void OnCommand(int command);
  void StopBlinking();
  void ShowMenu();
  void ShowMainPanel();
  void SlideMainPanelBack();
  void Update();
  platform::TrayIconEntry Entry(bool blank) const;
  void Send(const char* event, const std::string& argument = std::string());

  std::shared_ptr<TrayIconHost> host_ = std::make_shared<TrayIconHost>();
  std::atomic<HWND> hwnd_{nullptr};  // read by the update engine's threads
  bool created_ = false;
  std::string tooltip_;
  std::string shown_tooltip_;
  std::map<int, std::shared_ptr<const platform::TrayIconImage>> icons_;
  int current_state_ = kNormalState;
  bool blinking_ = false;
  int blink_phase_ = 0;
  bool hovering_ = false;
  bool hover_recording_armed_ = true;
  POINT hover_position_{};
  bool restart_after_quit_ = false;  // the pending quit came from "switch account"
  std::atomic<bool> signed_in_{false};
};
