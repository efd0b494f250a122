#pragma once
// The command targets the browser process has today: the skin selection
// of the native toolkit (code 116) and the external-account login (code
// 305). Every other command keeps the base class's "no service available
// yet" answer until its service exists.
//
// Thread rules: those of CommandTargets (the user-interface thread).
// Lifetime: installed by the start-up for the life of the browser-side
// services.
#include <memory>

#include "bridge/browser/CommandTargets.h"
#include "core/startup/NativeToolkit.h"
#include "services/ExternalAccountLogin.h"

class StartupCommandTargets : public CommandTargets {
 public:
  explicit StartupCommandTargets(std::weak_ptr<NativeToolkit> toolkit) : toolkit_(std::move(toolkit)) {}

  int ChangeSkin(const std::string& skin_name) override {
    std::shared_ptr<NativeToolkit> toolkit = toolkit_.lock();
    if (!toolkit) return CommandTargets::ChangeSkin(skin_name);
    toolkit->SelectSkin(skin_name);
    return 1;
  }

  // Made at the first request, on the user-interface thread, which the
  // login's events are posted back to.
  int StartExternalLogin(int type) override;

 private:
  std::unique_ptr<ExternalAccountLogin> external_login_;
  // The toolkit's life is the start-up's, not this object's.
  std::weak_ptr<NativeToolkit> toolkit_;
};
