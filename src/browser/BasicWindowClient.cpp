#include "browser/BasicWindowClient.h"

void BasicWindowClient::SetWindowHandle(HWND hwnd) {
  std::lock_guard lock(mutex_);
  hwnd_ = hwnd;
}

HWND BasicWindowClient::GetWindowHandle() const {
  std::lock_guard lock(mutex_);
  return hwnd_;
}

void BasicWindowClient::ForgetWindow() {
  std::lock_guard lock(mutex_);
  hwnd_ = nullptr;
}

std::shared_ptr<platform::engine::Browser> BasicWindowClient::GetBrowser() const {
  std::lock_guard lock(mutex_);
  return browser_;
}

void BasicWindowClient::OnAfterCreated(std::shared_ptr<platform::engine::Browser> browser) {
  std::lock_guard lock(mutex_);
  if (!browser_) browser_ = std::move(browser);
}

void BasicWindowClient::OnBeforeClose(std::shared_ptr<platform::engine::Browser> browser) {
  std::lock_guard lock(mutex_);
  if (browser_ && browser && browser_->IsSame(*browser)) browser_.reset();
}
