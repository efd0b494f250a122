#pragma once
// The browser windows' services as the browser process provides them: the
// orderly quit and its modal guard come from the platform manager, and so
// does the signed-in account. The upload check before a chat window
// closes keeps the base class's answer until the upload manager exists.
// Thread rules: as WindowServices (user-interface thread). Installed by the
// start-up for the life of the browser process.
#include "browser/WindowServices.h"

class PlatformWindowServices : public WindowServices {
 public:
  void RequestQuit() override;
  void RequestQuitAndRestart() override;
  bool RestoreBlockedWindow() override;
  std::string AccountId() override;
};
