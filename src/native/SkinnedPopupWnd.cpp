/*
 * Hosts the shared pop-up frame: onInitDialog makes the window a skinned pop-up and calls
 * onFrameReady, clicks go to close, minimise or onClick, and both close and the destructor
 * unregister from the skin manager and destroy the window. closing_ keeps teardown from running
 * twice; self_owned_ decides whether the final message deletes the object.
 */
#include "native/SkinnedPopupWnd.h"

#include "native/CSkinManager.h"
#include "platform/desktop/DesktopApi.h"

namespace native {

SkinnedPopupWnd::SkinnedPopupWnd(std::string layout_name) : HostWnd(std::move(layout_name)) {}

SkinnedPopupWnd::~SkinnedPopupWnd() {
  // An object whose window was never made has nothing to tear down.
  if (!hwnd()) return;
  // The object goes, not by the user's choice: no onClosing.
  closing_ = true;
  if (CSkinManager* skins = CSkinManager::Current()) skins->unregisterWindow(hwnd());
  platform::DestroyWindow(hwnd());
}

bool SkinnedPopupWnd::openSelfOwned(HWND owner) {
  HWND window = create(owner);
  if (!window) return false;
  // Set only after create succeeds, so a failed open leaves deletion to the caller.
  self_owned_ = true;
  platform::ShowWindow(window, SW_RESTORE);
  centerOver(owner);
  platform::SetForegroundWindow(window);
  return true;
}

void SkinnedPopupWnd::close() {
  if (closing_ || !hwnd()) return;
  closing_ = true;
  onClosing();
  if (CSkinManager* skins = CSkinManager::Current()) skins->unregisterWindow(hwnd());
  platform::DestroyWindow(hwnd());  // a self-owned window deletes itself
}

void SkinnedPopupWnd::onInitDialog() {
  platform::SetWindowStyle(hwnd(), (platform::GetWindowStyle(hwnd()) & ~WS_CHILD) | WS_POPUP);
  if (CSkinManager* skins = CSkinManager::Current()) skins->adoptWindow(*this);
  onFrameReady();
}

void SkinnedPopupWnd::onEvent(const ControlEvent& event) {
  if (event.type != ControlEvent::Type::Click || !event.sender) return;
  const std::string& name = event.sender->name();
  if (name == "btn_close") {
    close();
  } else if (name == "btn_mini") {
    platform::ShowWindow(hwnd(), SW_MINIMIZE);
  } else {
    onClick(*event.sender);
  }
}

std::optional<LRESULT> SkinnedPopupWnd::onMessage(UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    // Alt+F4 and other close requests go through close, so onClosing runs.
    case WM_CLOSE: close(); return LRESULT{0};
    case WM_DESTROY:
      // Also when the window goes without close (its owner destroyed it).
      if (CSkinManager* skins = CSkinManager::Current()) skins->unregisterWindow(hwnd());
      return std::nullopt;
    default: return std::nullopt;
  }
}

void SkinnedPopupWnd::onFinalMessage() {
  // A window that is not self-owned leaves its object to whoever holds it.
  if (self_owned_) delete this;
}

}  // namespace native
