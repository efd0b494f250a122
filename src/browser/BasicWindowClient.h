#pragma once
// The smallest useful WindowClient: it knows its window and the browser the
// engine created for it (through the life-span callbacks) and nothing more.
// Used until the program's full client handler is installed, and by tests.
// Thread rules: as WindowClient; the window handle is atomic and the browser
// kept under a lock, so GetWindowHandle and GetBrowser may be called from
// any thread.
#include <atomic>
#include <mutex>

#include "browser/WindowClient.h"

class BasicWindowClient : public WindowClient, public platform::engine::LifeSpanHandler {
 public:
  void SetWindowHandle(HWND hwnd) override;
  HWND GetWindowHandle() const override;
  void ForgetWindow() override;
  std::shared_ptr<platform::engine::Browser> GetBrowser() const override;

  platform::engine::LifeSpanHandler* GetLifeSpanHandler() override { return this; }
  void OnAfterCreated(std::shared_ptr<platform::engine::Browser> browser) override;
  void OnBeforeClose(std::shared_ptr<platform::engine::Browser> browser) override;

 private:
  std::atomic<HWND> hwnd_{nullptr};
  mutable std::mutex mutex_;
  std::shared_ptr<platform::engine::Browser> browser_;
};
