#pragma once
// The engine client of one browser window: the window's message and event
// handler for its browser. The browser window creates one when its native
// window is created and hands it to the engine with the browser; the full
// client handler of the program derives from this, tests use small ones.
//
// Thread rules: SetWindowHandle, ForgetWindow and GetBrowser are called on
// the user-interface thread; GetWindowHandle from any thread (implementations
// keep the handle under their own lock). Shared ownership: the window, the
// engine and bridge contexts may each hold it.
#include <memory>

#include "platform/WindowTypes.h"
#include "platform/engine/Browser.h"
#include "platform/engine/Client.h"

class WindowClient : public platform::engine::Client {
 public:
  // The native window this client serves.
  virtual void SetWindowHandle(HWND hwnd) = 0;
  virtual HWND GetWindowHandle() const = 0;
  // The window is closing: the client no longer names it.
  virtual void ForgetWindow() = 0;
  // The browser this client serves, once the engine has reported it.
  virtual std::shared_ptr<platform::engine::Browser> GetBrowser() const = 0;
};
