#include "browser/CAutoHideWndImpl.h"

#include "platform/desktop/DesktopApi.h"

namespace {

bool Contains(const RECT& rect, POINT point) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

// Leaves or enters the topmost band without moving, sizing or activating.
void PlaceInBand(HWND hwnd, HWND band) {
  platform::SetWindowPos(hwnd, band, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// In front of the other normal windows without taking the activation: a
// docked window coming back under the pointer must leave the keyboard with
// the window the person is typing in.
void BringToFront(HWND hwnd) {
  platform::SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Moves the window's top edge; `band` null keeps the z-order place.
void MoveTopTo(HWND hwnd, int left, int top, HWND band) {
  const UINT keep_place = band ? 0 : SWP_NOZORDER;
  platform::SetWindowPos(hwnd, band, left, top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | keep_place);
}

}  // namespace

CAutoHideWndImpl::CAutoHideWndImpl(std::function<void(bool)> show_shadow) : show_shadow_(std::move(show_shadow)) {}

void CAutoHideWndImpl::SetAutoHide(bool on) {
  if (on) {
    enabled_ = true;
    if (!watching_) StartWatch();
    return;
  }
  Stop();
  enabled_ = false;
  platform::KillTimer(hwnd_, kShowTimer);
  showing_ = false;
  // Without the behaviour nothing would ever bring a docked window back:
  // switching off puts it on screen again.
  RECT rect;
  if (platform::GetWindowRect(hwnd_, &rect) && rect.top < 0) MoveTopTo(hwnd_, rect.left, 0, HWND_NOTOPMOST);
  hidden_ = false;
}

void CAutoHideWndImpl::StartWatch() {
  step_ = 1;
  watching_ = platform::SetTimer(hwnd_, kWatchTimer, kWatchPeriodMs) != 0;
}

void CAutoHideWndImpl::Stop() {
  platform::KillTimer(hwnd_, kWatchTimer);
  platform::KillTimer(hwnd_, kHideTimer);
  watching_ = false;
  hiding_ = false;
  if (!hidden_) return;
  PlaceInBand(hwnd_, HWND_NOTOPMOST);
  BringToFront(hwnd_);
  if (shadow_hidden_) {
    shadow_hidden_ = false;
    show_shadow_(true);
  }
}

void CAutoHideWndImpl::Unhide(bool activate) {
  if (!enabled_ || !hidden_ || Animating()) return;
  Stop();
  activate_after_unhide_ = activate;
  unhidden_on_request_ = true;
  showing_ = platform::SetTimer(hwnd_, kShowTimer, kSlidePeriodMs) != 0;
  if (activate) platform::SetForegroundWindow(hwnd_);
}

bool CAutoHideWndImpl::OnMessage(UINT msg, WPARAM wparam, LPARAM /*lparam*/) {
  switch (msg) {
    case WM_TIMER:
      switch (wparam) {
        case kWatchTimer: OnWatchTick(); return true;
        case kHideTimer: OnHideTick(); return true;
        case kShowTimer: OnShowTick(); return true;
        default: return false;
      }
    case WM_ENTERSIZEMOVE: user_moved_ = false; return false;
    case WM_MOVING:
      // The user drags the window: the slide must not fight the mouse.
      activate_after_unhide_ = false;
      user_moved_ = true;
      if (enabled_) Stop();
      return false;
    case WM_SIZING:
      if (enabled_) {
        suspended_by_size_ = true;
        Stop();
      }
      return false;
    case WM_EXITSIZEMOVE:
      if (enabled_ && user_moved_ && !watching_ && !unhidden_on_request_) StartWatch();
      user_moved_ = false;
      return false;
    case WM_SIZE:
      if (enabled_ && wparam == SIZE_MINIMIZED) {
        suspended_by_minimise_ = true;
        Stop();
      }
      return false;
    case WM_SHOWWINDOW:
      if (enabled_ && !wparam) {
        suspended_by_minimise_ = true;
        Stop();
      }
      return false;
    case WM_ACTIVATE:
      // A plain activation changes nothing; a deactivation or an activation
      // by a click resumes the behaviour.
      if (!enabled_ || LOWORD(wparam) == WA_ACTIVE) return false;
      if (suspended_by_size_) {
        suspended_by_size_ = false;
        if (!watching_) StartWatch();
      } else if (suspended_by_minimise_) {
        suspended_by_minimise_ = false;
      } else if (unhidden_on_request_ && !Animating() && !activate_after_unhide_) {
        unhidden_on_request_ = false;
        hidden_ = false;
        if (!watching_) StartWatch();
      }
      return false;
    default: return false;
  }
}

void CAutoHideWndImpl::OnWatchTick() {
  RECT rect;
  POINT cursor;
  if (!platform::GetWindowRect(hwnd_, &rect) || !platform::GetCursorPos(&cursor)) return;
  const bool inside = Contains(rect, cursor);
  // A held button is a drag under way (most often of this very window,
  // whose rectangle lags behind the pointer until the move ends): the
  // window stays, and a drag that ends away from the edge undocks it.
  if (!hidden_ && rect.top <= 0 && !inside && platform::GetKeyState(VK_LBUTTON) >= 0) {
    // A slide down still running would undo every step of this one.
    platform::KillTimer(hwnd_, kShowTimer);
    showing_ = false;
    step_ = 1;
    hidden_ = true;
    hiding_ = platform::SetTimer(hwnd_, kHideTimer, kSlidePeriodMs) != 0;
  } else if (hidden_ && inside) {
    platform::KillTimer(hwnd_, kHideTimer);
    hiding_ = false;
    hidden_ = false;
    PlaceInBand(hwnd_, HWND_NOTOPMOST);
    showing_ = platform::SetTimer(hwnd_, kShowTimer, kSlidePeriodMs) != 0;
  }
}

void CAutoHideWndImpl::OnHideTick() {
  RECT rect;
  if (!platform::GetWindowRect(hwnd_, &rect)) return;
  const int top = -static_cast<int>((rect.height() - strip_) * step_ * 0.1);
  MoveTopTo(hwnd_, rect.left, top, nullptr);
  ++step_;
  if (step_ <= kSteps) return;
  step_ = kSteps;
  platform::KillTimer(hwnd_, kHideTimer);
  hiding_ = false;
  MoveTopTo(hwnd_, rect.left, top, HWND_TOPMOST);
  shadow_hidden_ = true;
  show_shadow_(false);
}

void CAutoHideWndImpl::OnShowTick() {
  RECT rect;
  if (!platform::GetWindowRect(hwnd_, &rect)) return;
  if (step_ <= 1) {
    platform::KillTimer(hwnd_, kShowTimer);
    showing_ = false;
    MoveTopTo(hwnd_, rect.left, rect.top < 0 ? 0 : rect.top, HWND_NOTOPMOST);
    BringToFront(hwnd_);
    return;
  }
  MoveTopTo(hwnd_, rect.left, rect.top + rect.height() / 10, HWND_NOTOPMOST);
  --step_;
  if (step_ == 1) FinishShowing();
}

void CAutoHideWndImpl::FinishShowing() {
  platform::KillTimer(hwnd_, kShowTimer);
  showing_ = false;
  RECT rect;
  if (platform::GetWindowRect(hwnd_, &rect)) MoveTopTo(hwnd_, rect.left, 0, HWND_NOTOPMOST);
  // Only an unhide request asks for the activation; a window that came back
  // because the pointer touched its strip is merely brought to the front.
  if (activate_after_unhide_) {
    platform::SetForegroundWindow(hwnd_);
  } else {
    BringToFront(hwnd_);
  }
  if (shadow_hidden_) {
    shadow_hidden_ = false;
    show_shadow_(true);
  }
}
