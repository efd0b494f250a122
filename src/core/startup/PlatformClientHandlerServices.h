#pragma once
// The client handlers' services as the browser process provides them: the
// restart flag belongs to the platform manager, dropped files go to the
// pending uploads. The clipboard keeps the base class's answers until its
// service exists.
// Thread rules: as ClientHandlerServices (user-interface thread). Installed
// by the start-up for the life of the browser process.
#include "browser/ClientHandlerServices.h"

class PlatformClientHandlerServices : public ClientHandlerServices {
 public:
  void SetRestartFlag() override;
  void SetDroppedUploadFiles(const std::vector<std::string>& files) override;
};
