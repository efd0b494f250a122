#pragma once
// The client handlers' services as the browser process provides them: the
// restart flag belongs to the platform manager. The clipboard and the
// dropped-files list keep the base class's answers until their services
// exist.
// Thread rules: as ClientHandlerServices (user-interface thread). Installed
// by the start-up for the life of the browser process.
#include "browser/ClientHandlerServices.h"

class PlatformClientHandlerServices : public ClientHandlerServices {
 public:
  void SetRestartFlag() override;
};
