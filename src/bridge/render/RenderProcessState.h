#pragma once
// Everything the bridge keeps per render process: the callback registry,
// the session container, the environment record, the login data and the
// user-data copy. One object per render process (the sim backend hosts
// several render processes in one test process, so none of this is
// global). Thread rules: render thread only; owned by the process's
// BridgeRenderHandler.
#include <string>

#include "bridge/render/CallbackRegistry.h"
#include "bridge/render/EnvironmentRecord.h"
#include "bridge/render/SessionContainer.h"

namespace bridge {

struct RenderProcessState {
  CallbackRegistry callbacks;
  SessionContainer sessions;
  EnvironmentRecord environment;
  std::string login_data;
  std::string user_data_copy;
};

}  // namespace bridge
