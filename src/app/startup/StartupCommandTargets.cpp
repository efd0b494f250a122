#include "app/startup/StartupCommandTargets.h"

#include "bridge/browser/CJSMessageMgr.h"
#include "browser/CCefWndMgr.h"
#include "core/SiblingFiles.h"
#include "platform/os/Paths.h"

int StartupCommandTargets::StartExternalLogin(int type) {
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
