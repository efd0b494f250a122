#include "core/startup/PlatformClientHandlerServices.h"

#include "core/Log.h"
#include "core/startup/CPlatformMgr.h"
#include "transfer/PendingUploadFiles.h"

void PlatformClientHandlerServices::SetRestartFlag() { CPlatformMgr::Instance().SetRestartFlag(); }

void PlatformClientHandlerServices::SetDroppedUploadFiles(const std::vector<std::string>& files) {
  PendingUploadFiles::Instance().SetDropped(files);
  // The count only: paths may name what a person would not want in a log.
  LogToFile_Ex("CefClientHandler", "%zu dropped file(s) pending upload",
               PendingUploadFiles::Instance().Dropped().size());
}
