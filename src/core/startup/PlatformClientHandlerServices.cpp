#include "core/startup/PlatformClientHandlerServices.h"

#include "core/startup/CPlatformMgr.h"

void PlatformClientHandlerServices::SetRestartFlag() { CPlatformMgr::Instance().SetRestartFlag(); }
