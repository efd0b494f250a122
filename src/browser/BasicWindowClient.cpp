/*
 * Keeps the window handle in an atomic and the engine browser under a mutex. The engine's
 * after-created callback fills the browser, and before-close clears it only when the same browser
 * closes.
 */
#include "browser/BasicWindowClient.h"

void BasicWindowClient::SetWindowHandle(HWND hwnd) { hwnd_.store(hwnd); }

HWND BasicWindowClient::GetWindowHandle() const { return hwnd_.load(); }

void BasicWindowClient::ForgetWindow() { hwnd_.store(nullptr); }

std::shared_ptr<platform::engine::Browser> BasicWindowClient::GetBrowser() const {
  std::lock_guard lock(mutex_);
  return browser_;
}

void BasicWindowClient::OnAfterCreated(std::shared_ptr<platform::engine::Browser> browser) {
  std::lock_guard lock(mutex_);
  // Only the first browser reported is kept; later ones are ignored.
  if (!browser_) browser_ = std::move(browser);
}

void BasicWindowClient::OnBeforeClose(std::shared_ptr<platform::engine::Browser> browser) {
  std::lock_guard lock(mutex_);
  if (browser_ && browser && browser_->IsSame(*browser)) browser_.reset();
}
