/*
 * Keeps a layered tool window the size of its owner plus fixed margins, placed directly behind the
 * owner. The owner forwards its messages to OnOwnerMessage, which calls Reposition or Show;
 * HandleMessage is the shadow's own procedure: it adds the margins to the tracking limits, pins
 * the frame while the owner is disabled, and when the user sizes the frame it sizes the owner to
 * the inner rectangle. placing_ breaks the loop between the two windows: while one moves the
 * other, the move messages that come back do not move the first again.
 */
#include "browser/CShadow.h"

#include "platform/desktop/DesktopApi.h"

CShadow::~CShadow() { Destroy(); }

bool CShadow::Create(HWND window, bool resizable) {
  // Stored even without compositing, so later calls keep working and simply do nothing while hwnd_
  // is null.
  window_ = window;
  resizable_ = resizable;
  // Without a compositing manager a translucent window paints opaque and
  // would hide the page next to (or under) it: then there is no shadow, and
  // the window's own edges size it.
  if (!platform::IsCompositionEnabled()) return true;
  const DWORD style = WS_POPUP | (resizable ? WS_THICKFRAME : 0);
  const DWORD ex_style = WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE;
  RECT rect;
  platform::GetWindowRect(window, &rect);
  // Example: an owner at (100,100) sized 400x300 gives a shadow at (89,90) sized 422x322.
  hwnd_ = platform::CreateWindowEx(
      ex_style, "CShadow", "", style, rect.left - kMarginLeft, rect.top - kMarginTop,
      rect.width() + kMarginLeft + kMarginRight, rect.height() + kMarginTop + kMarginBottom, window,
      [this](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) { return HandleMessage(hwnd, msg, wparam, lparam); });
  if (!hwnd_) return false;
  platform::SetDropShadow(hwnd_, RECT{kMarginLeft, kMarginTop, kMarginRight, kMarginBottom});
  // For an owner that is still hidden the shadow stays hidden until the owner's show message
  // places it.
  if (platform::IsWindowVisible(window)) Reposition();
  return true;
}

void CShadow::Destroy() {
  if (!hwnd_) return;
  // hwnd_ is cleared before DestroyWindow, so a Destroy reached again while the window is torn
  // down returns at once.
  HWND hwnd = hwnd_;
  hwnd_ = nullptr;
  platform::DestroyWindow(hwnd);
}

void CShadow::SetLimits(int min_width, int min_height, int max_width, int max_height) {
  min_width_ = min_width;
  min_height_ = min_height;
  max_width_ = max_width;
  max_height_ = max_height;
}

bool CShadow::WindowFillsWorkArea() const {
  RECT rect;
  if (!platform::GetWindowRect(window_, &rect)) return false;
  const RECT work = platform::GetWorkArea();
  // True only when the owner covers the whole work area on every side, as when maximised; then a
  // shadow would lie off the usable screen.
  return rect.left <= work.left && rect.top <= work.top && rect.right >= work.right && rect.bottom >= work.bottom;
}

void CShadow::Show(bool show) {
  if (!hwnd_) return;
  // A hidden or minimised owner hides the shadow even when `show` is true.
  if (show && platform::IsWindowVisible(window_) && !platform::IsIconic(window_)) {
    Reposition();
  } else if (platform::IsWindowVisible(hwnd_)) {
    platform::ShowWindow(hwnd_, SW_HIDE);
  }
}

void CShadow::Reposition() {
  // placing_ is set while the shadow itself is sizing the owner; the owner's resulting WM_MOVE
  // must not move the shadow back mid-drag.
  if (!hwnd_ || placing_) return;
  RECT rect;
  if (!platform::GetWindowRect(window_, &rect)) return;
  if (WindowFillsWorkArea() || !platform::IsWindowVisible(window_) || platform::IsIconic(window_)) {
    if (platform::IsWindowVisible(hwnd_)) platform::ShowWindow(hwnd_, SW_HIDE);
    return;
  }
  placing_ = true;
  // Inserting after window_ puts the shadow directly below the owner in z-order; SWP_SHOWWINDOW
  // also shows it.
  platform::SetWindowPos(hwnd_, window_, rect.left - kMarginLeft, rect.top - kMarginTop,
                         rect.width() + kMarginLeft + kMarginRight, rect.height() + kMarginTop + kMarginBottom,
                         SWP_NOACTIVATE | SWP_SHOWWINDOW);
  placing_ = false;
}

void CShadow::OnOwnerMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!hwnd_) return;
  switch (msg) {
    case WM_MOVE:
    case WM_ACTIVATE:
    case WM_NCACTIVATE:
      if (platform::IsWindowVisible(window_)) Reposition();
      break;
    case WM_SIZE:
      // Maximise and minimise arrive with other values and hide the shadow; only a restore places
      // it again.
      if (wparam == SIZE_RESTORED) {
        Reposition();
        if (resizable_ && platform::IsWindowVisible(window_) && platform::GetForegroundWindow() != window_) {
          platform::SetForegroundWindow(window_);
        }
      } else {
        Show(false);
      }
      break;
    case WM_SHOWWINDOW:
      // Sent before a show takes effect; the window's WM_WINDOWPOSCHANGED
      // with SWP_SHOWWINDOW places the shadow once it is visible.
      if (!wparam) Show(false);
      break;
    case WM_WINDOWPOSCHANGED: {
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lparam);
      if (pos && (pos->flags & SWP_SHOWWINDOW)) Show(true);
      if (pos && (pos->flags & SWP_HIDEWINDOW)) Show(false);
      break;
    }
    case WM_SYSCOMMAND: {
      // The low four bits of a system command value are used by the system, so they are masked
      // before comparing.
      const WPARAM command = wparam & 0xFFF0;
      if (command == SC_MAXIMIZE || command == SC_MINIMIZE) {
        Show(false);
      } else if (!WindowFillsWorkArea()) {
        Show(true);
      }
      break;
    }
    // The owner is being destroyed, so its shadow goes with it.
    case WM_NCDESTROY: Destroy(); break;
    default: break;
  }
}

LRESULT CShadow::HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const int extra_width = kMarginLeft + kMarginRight;
      const int extra_height = kMarginTop + kMarginBottom;
      // Example: owner limits of 400x300 give the shadow a minimum of 422x322.
      info->ptMinTrackSize = POINT{min_width_ + extra_width, min_height_ + extra_height};
      info->ptMaxTrackSize = POINT{max_width_ + extra_width, max_height_ + extra_height};
      return 0;
    }
    case WM_ENTERSIZEMOVE:
      in_user_move_ = true;
      // Sampled when the drag starts, so an owner that becomes enabled during the drag stays
      // pinned until the drag ends.
      frozen_ = !platform::IsWindowEnabled(window_);
      return 0;
    case WM_EXITSIZEMOVE:
      in_user_move_ = false;
      frozen_ = false;
      return 0;
    case WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
      if (in_user_move_ && (frozen_ || !platform::IsWindowEnabled(window_))) {
        // Adding both flags cancels the move or size the system was about to apply.
        pos->flags |= SWP_NOMOVE | SWP_NOSIZE;
        return 0;
      }
      return platform::DefWindowProc(hwnd, msg, wparam, lparam);
    }
    case WM_WINDOWPOSCHANGED: {
      // The user sized the frame: the window takes the inner rectangle.
      if (in_user_move_ && !placing_ && resizable_) {
        RECT rect;
        platform::GetWindowRect(hwnd, &rect);
        placing_ = true;
        // Example: a frame dragged to (50,40)-(522,362) puts the owner at (61,50) sized 450x300.
        platform::SetWindowPos(window_, nullptr, rect.left + kMarginLeft, rect.top + kMarginTop,
                               rect.width() - kMarginLeft - kMarginRight, rect.height() - kMarginTop - kMarginBottom,
                               SWP_NOZORDER | SWP_NOACTIVATE);
        placing_ = false;
      }
      return platform::DefWindowProc(hwnd, msg, wparam, lparam);
    }
    case WM_NCDESTROY:
      // Clears hwnd_ only when it still names this window; Destroy has already cleared it when it
      // started the teardown.
      if (hwnd_ == hwnd) hwnd_ = nullptr;
      return 0;
    default: return platform::DefWindowProc(hwnd, msg, wparam, lparam);
  }
}
