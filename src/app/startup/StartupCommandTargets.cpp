/*
 * Implements the command targets that need more than a one-line body: external-account login and
 * screen capture through the process-wide screenshot receiver. The constructor installs a
 * completion callback on that receiver, and the destructor clears it, so the receiver never calls
 * into a destroyed object.
 */
#include "app/startup/StartupCommandTargets.h"

#include "bridge/browser/CJSMessageMgr.h"
#include "browser/CCefWndMgr.h"
#include "core/SiblingFiles.h"
#include "native/CShotHotKeyWnd.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/os/Paths.h"

int StartupCommandTargets::StartExternalLogin(int type) {
  // Built on the first request and reused after that. Its hooks send events to the start window
  // and take the window registered as "login" as the owner.
  if (!external_login_) {
    ExternalLoginHooks hooks;
    hooks.send_event = [](const std::string& event_name, const std::string& text) {
      CJSMessageMgr::Instance().SendEventToStartWindow(event_name, {text});
    };
    hooks.owner_window = [] { return CCefWndMgr::Instance().FindHandle("login"); };
    external_login_ = std::make_unique<ExternalAccountLogin>(
        std::move(hooks), SiblingFiles::PathOf(Sibling::kExternalLogin), platform::ProgramFolder(),
        platform::ConfigHome() / "Veltrion" / "acctlink.json");
  }
  return external_login_->Start(type) ? 1 : 0;
}

StartupCommandTargets::StartupCommandTargets(std::weak_ptr<NativeToolkit> toolkit, UpdaterHolder* updater)
    : toolkit_(std::move(toolkit)), updater_(updater) {
  native::CShotHotKeyWnd& receiver = native::CShotHotKeyWnd::Instance();
  // The completion hands capture_completion_ the receiver's own answers: whether a hot key started
  // the capture, and the result text.
  receiver.SetCompletion([this, &receiver](bool result_empty) {
    capture_completion_.Complete(receiver.StartedByHotKey(), result_empty, receiver.ResultText());
  });
}

StartupCommandTargets::~StartupCommandTargets() { native::CShotHotKeyWnd::Instance().SetCompletion(nullptr); }

bool StartupCommandTargets::ScreenshotWindowExists() { return native::CShotHotKeyWnd::Instance().hwnd() != nullptr; }

int StartupCommandTargets::StartCapture(HWND sender, bool hide) {
  native::CShotHotKeyWnd& receiver = native::CShotHotKeyWnd::Instance();
  // A request during a running capture changes nothing of that capture,
  // and the window it hid comes back at once: no completion will show it.
  if (receiver.CaptureRunning()) {
    if (hide && sender) platform::ShowWindow(sender, SW_SHOW);
    return 0;
  }
  // The request is remembered before the capture starts, so the completion knows which window to
  // show again. This returns 1 only when the receiver actually started a capture.
  capture_completion_.RememberRequest(sender, hide);
  return receiver.StartCapture(false) ? 1 : 0;
}
