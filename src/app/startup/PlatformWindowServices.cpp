/*
 * Passes the browser windows' quit, restart, blocked-window and account questions straight to
 * CPlatformMgr, keeping no state of its own.
 */
#include "app/startup/PlatformWindowServices.h"

#include "app/startup/CPlatformMgr.h"

void PlatformWindowServices::RequestQuit() { CPlatformMgr::Instance().RequestQuit(); }

void PlatformWindowServices::RequestQuitAndRestart() { CPlatformMgr::Instance().RequestQuitAndRestart(); }

bool PlatformWindowServices::RestoreBlockedWindow() { return CPlatformMgr::Instance().RestoreBlockedWindow(); }

std::string PlatformWindowServices::AccountId() { return CPlatformMgr::Instance().AccountId(); }
