/*
 * Implements the tray icon singleton. Create builds a message-only window whose handler,
 * HandleMessage, dispatches the icon's callbacks, timers, menu commands and messages from other
 * processes; Create then adds the icon, and Destroy undoes all of this. The icon's look comes from
 * current_state_ and shown_tooltip_: Blink and SetGray change them, and Entry turns them into the
 * entry that Add and Modify push. Pages hear of hovers, clicks and menu choices through the host's
 * SendEvent. PostPackageReady, the one entry point for other threads, only posts to the atomic
 * window handle.
 */
#include "native/CTrayIcon.h"

#include "browser/CCefWindow.h"
#include "browser/CCefWndMgr.h"
#include "browser/WindowServices.h"
#include "core/Log.h"
#include "native/TrayIconArt.h"
#include "native/toolkit/Menu.h"
#include "platform/desktop/DesktopApi.h"

namespace {

constexpr const char* kLogCategory = "TrayIcon";
constexpr const char* kWindowClass = "VeltrionTrayIcon";
constexpr const char* kMainWindowId = "main";

}  // namespace

CTrayIcon& CTrayIcon::Instance() {
  static CTrayIcon tray;
  return tray;
}

void CTrayIcon::SetHost(std::shared_ptr<TrayIconHost> host) {
  // A null host is replaced by a do-nothing one, so host_ is never null and every host_-> call
  // below goes unchecked.
  host_ = host ? std::move(host) : std::make_shared<TrayIconHost>();
}

bool CTrayIcon::Create(const std::string& tooltip) {
  // A repeated Create changes nothing, not even the tooltip.
  if (created_) return true;
  hwnd_ = platform::CreateMessageWindow(
      kWindowClass, [this](HWND h, UINT m, WPARAM w, LPARAM l) { return HandleMessage(h, m, w, l); });
  if (!hwnd_) {
    LogToFile_Ex(kLogCategory, "the tray's message window could not be created");
    return false;
  }
  created_ = true;
  tooltip_ = shown_tooltip_ = tooltip;
  // The map is empty on the first Create and after each Destroy has cleared it, so the icons are
  // drawn again then.
  if (icons_.empty()) {
    for (int state : {kNormalState, kBlinkState, kGreyState}) {
      // A state without an icon shows none.
      if (auto image = native::TrayIconArt::Draw(state)) icons_[state] = std::move(image);
    }
  }
  current_state_ = kNormalState;
  blinking_ = false;
  blink_phase_ = 0;
  hovering_ = false;
  hover_recording_armed_ = true;
  platform::SetTimer(hwnd_, kReAddTimer, kReAddPeriod_ms);
  platform::SetTimer(hwnd_, kLeaveCheckTimer, kLeaveCheckPeriod_ms);
  AddIcon();
  return true;
}

void CTrayIcon::Destroy() {
  if (!created_) return;
  created_ = false;
  icons_.clear();
  // The handle is swapped to null first, so a PostPackageReady on another thread sees no window
  // while this one is torn down; the timers are killed on the old handle.
  HWND hwnd = hwnd_.exchange(nullptr);
  for (UINT_PTR timer : {kBlinkTimer, kLeaveCheckTimer, kReAddTimer, kQuitTimer}) platform::KillTimer(hwnd, timer);
  platform::TrayIcon::Current().Delete();
  platform::DestroyWindow(hwnd);
}

std::vector<HWND> CTrayIcon::Windows() const {
  if (hwnd_ && platform::IsWindow(hwnd_)) return {hwnd_};
  return {};
}

// With blank true the entry has no image, which is how blinking shows nothing. A state that got no
// drawn image is blank as well.
platform::TrayIconEntry CTrayIcon::Entry(bool blank) const {
  platform::TrayIconEntry entry;
  entry.window = hwnd_;
  entry.callback_message = kCallbackMessage;
  entry.tooltip = shown_tooltip_;
  if (!blank) {
    auto it = icons_.find(current_state_);
    if (it != icons_.end()) entry.image = it->second;
  }
  return entry;
}

void CTrayIcon::AddIcon() {
  if (!created_) return;
  platform::TrayIcon::Current().Add(Entry(false));
}

void CTrayIcon::Update() { platform::TrayIcon::Current().Modify(Entry(false)); }

void CTrayIcon::Send(const char* event, const std::string& argument) {
  if (!host_->SendEvent(event, argument)) LogToFile_Ex(kLogCategory, "%s: no start page to tell", event);
}

void CTrayIcon::Blink(int count) {
  if (!created_) return;
  // Each call restarts the cycle from phase 0 and hides the tooltip while blinking.
  if (count >= 1) {
    shown_tooltip_.clear();
    current_state_ = kBlinkState;
    blinking_ = true;
    blink_phase_ = 0;
    platform::SetTimer(hwnd_, kBlinkTimer, kBlinkPeriod_ms);
    Update();
    return;
  }
  // Any count below 1 restores the normal state, from blinking and also from grey; from normal it
  // does nothing.
  if (current_state_ == kNormalState) return;
  shown_tooltip_ = tooltip_;
  current_state_ = kNormalState;
  StopBlinking();
}

void CTrayIcon::SetGray(bool on) {
  if (!created_) return;
  // Asking for the state already shown sends no update.
  if (on == (current_state_ == kGreyState)) return;
  shown_tooltip_ = tooltip_;
  current_state_ = on ? kGreyState : kNormalState;
  StopBlinking();
}

// Also serves as the single place that pushes the new look after a state change; killing a timer
// that is not running is harmless here.
void CTrayIcon::StopBlinking() {
  blinking_ = false;
  blink_phase_ = 0;
  platform::KillTimer(hwnd_, kBlinkTimer);
  Update();
}

bool CTrayIcon::PostPackageReady(std::int64_t package_bytes) {
  HWND window = hwnd_.load();
  // A size of 0 or less is refused, so kPackageReadyMessage always carries a positive size in
  // wParam.
  if (!window || package_bytes <= 0) return false;
  return platform::PostMessage(window, kPackageReadyMessage, static_cast<WPARAM>(package_bytes), 0);
}

bool CTrayIcon::ForwardCopyData(const std::string& text) { return host_->SendEvent("msg_thirdpartlogindata", text); }

LRESULT CTrayIcon::HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case kCallbackMessage: OnIconMessage(static_cast<UINT>(lparam)); return 0;
    case WM_TIMER: OnTimer(static_cast<UINT_PTR>(wparam)); return 0;
    // Only the low word of wParam is the menu command id.
    case WM_COMMAND: OnCommand(static_cast<int>(wparam & 0xFFFF)); return 0;
    case kComeForwardMessage: Send("msg_onactivate"); return 0;
    case kPackageReadyMessage:
      if (wparam != 0) host_->ShowUpdateWindow(static_cast<std::uintptr_t>(wparam));
      return 0;
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (!data || !data->lpData) return 0;
      // Copies exactly cbData bytes, so the sender's data needs no terminator. The reply is 1 when
      // a start page took the text.
      return ForwardCopyData(std::string(static_cast<const char*>(data->lpData), data->cbData)) ? 1 : 0;
    }
    default: return platform::DefWindowProc(hwnd, msg, wparam, lparam);
  }
}

void CTrayIcon::OnIconMessage(UINT mouse_message) {
  switch (mouse_message) {
    case WM_MOUSEMOVE:
      // The position is recorded once per hover and re-armed only when the leave check ends that
      // hover.
      if (hover_recording_armed_) {
        platform::GetCursorPos(&hover_position_);
        hover_recording_armed_ = false;
      }
      if (!hovering_) {
        hovering_ = true;
        Send("msg_tray_onmousehover");
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // The icon keeps its blinking look until the page says 0.
      if (blinking_) StopBlinking();
      Send("msg_onactivate");
      SlideMainPanelBack();
      break;
    case WM_RBUTTONUP:
      Send("msg_tray_onmouseleave");
      ShowMenu();
      break;
    default: break;
  }
}

void CTrayIcon::OnTimer(UINT_PTR id) {
  switch (id) {
    case kBlinkTimer:
      // Traced: the first tick sets phase 1 and shows the blink image; the second reaches 2,
      // resets to 0 and blanks the icon. The icon therefore alternates every 500 ms.
      if (++blink_phase_ >= 2) {
        blink_phase_ = 0;
        platform::TrayIcon::Current().Modify(Entry(true));
      } else {
        Update();
      }
      break;
    case kLeaveCheckTimer: {
      if (!hovering_) break;
      POINT now{};
      platform::GetCursorPos(&now);
      // Any move from the recorded spot, even one still over the icon, ends the hover. The next
      // mouse move then starts a new hover with a new position.
      if (now.x == hover_position_.x && now.y == hover_position_.y) break;
      hovering_ = false;
      hover_recording_armed_ = true;
      Send("msg_tray_onmouseleave");
      break;
    }
    case kReAddTimer: AddIcon(); break;
    case kQuitTimer:
      // Killed at once, so the quit happens once per menu choice.
      platform::KillTimer(hwnd_, kQuitTimer);
      // A window held by a modal child is brought forward instead: the
      // user finishes with it first.
      if (WindowServices::Current().RestoreBlockedWindow()) break;
      // Switching the account is a quit followed by a fresh start: the
      // person asked for a sign-in screen, not for the client to go away.
      if (restart_after_quit_)
        WindowServices::Current().RequestQuitAndRestart();
      else
        WindowServices::Current().RequestQuit();
      break;
    default: break;
  }
}

void CTrayIcon::ShowMenu() {
  native::Menu menu;
  std::string error;
  if (!menu.load(kMenuLayout, &error)) {
    LogToFile_Ex(kLogCategory, "tray menu not loaded: %s", error.c_str());
    return;
  }
  // signed_in_ is atomic because SetSignedIn may come from any thread.
  if (!signed_in_.load()) {
    menu.removeItem(kShowPanelCommand);
    menu.removeItem(kSwitchAccountCommand);
  }
  if (!menu.trackPopupAtCursor(hwnd_)) LogToFile_Ex(kLogCategory, "tray menu not shown");
}

void CTrayIcon::OnCommand(int command) {
  switch (command) {
    case kShowPanelCommand: ShowMainPanel(); break;
    case kAboutCommand: host_->ShowAbout(); break;
    case kQuitCommand:
    case kSwitchAccountCommand:
      // The running-uploads question is the orderly quit's own: it asks
      // when the quit timer below makes the quit request.
      restart_after_quit_ = command == kSwitchAccountCommand;
      Send(command == kQuitCommand ? "msg_tray_quit_app" : "msg_tray_logout");
      platform::SetTimer(hwnd_, kQuitTimer, kQuitDelay_ms);
      break;
    default: break;
  }
}

void CTrayIcon::SlideMainPanelBack() {
  CCefWindow* main = CCefWndMgr::Instance().Find(kMainWindowId);
  // Only a panel that auto-hide has hidden is unhidden.
  if (main && main->auto_hide().hidden()) main->Unhide(false);
}

void CTrayIcon::ShowMainPanel() {
  CCefWindow* main = CCefWndMgr::Instance().Find(kMainWindowId);
  if (!main) return;
  SlideMainPanelBack();
  HWND hwnd = main->hwnd();
  // A minimised panel is restored; any other is just shown, then brought to the foreground.
  platform::ShowWindow(hwnd, platform::IsIconic(hwnd) ? SW_RESTORE : SW_SHOW);
  platform::SetForegroundWindow(hwnd);
}
