#include "app/startup/PlatformWindowServices.h"

#include "app/startup/CPlatformMgr.h"

void PlatformWindowServices::RequestQuit() { CPlatformMgr::Instance().RequestQuit(); }

bool PlatformWindowServices::RestoreBlockedWindow() { return CPlatformMgr::Instance().RestoreBlockedWindow(); }

std::string PlatformWindowServices::AccountId() { return CPlatformMgr::Instance().AccountId(); }
