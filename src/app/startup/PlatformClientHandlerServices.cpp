#include "app/startup/PlatformClientHandlerServices.h"

#include "app/startup/StartWindowDescription.h"

#include "core/Log.h"
#include "app/startup/CPlatformMgr.h"
#include "services/ClipBoardManager.h"
#include "transfer/PendingUploadFiles.h"

void PlatformClientHandlerServices::SetRestartFlag() { CPlatformMgr::Instance().SetRestartFlag(); }

void PlatformClientHandlerServices::OnPageLoaded(const std::string& url, int /*http_status_code*/) {
  // The start window's page, and only once.
  if (!start_page_loaded_ || url.rfind(StartWindowDescription::kUrlPrefix, 0) != 0) return;
  std::function<void()> loaded = std::move(start_page_loaded_);
  start_page_loaded_ = nullptr;
  loaded();
}

void PlatformClientHandlerServices::SetDroppedUploadFiles(const std::vector<std::string>& files) {
  PendingUploadFiles::Instance().SetDropped(files);
  // The count only: paths may name what a person would not want in a log.
  LogToFile_Ex("CefClientHandler", "%zu dropped file(s) pending upload",
               PendingUploadFiles::Instance().Dropped().size());
}

namespace {

// The picture a paste conversion put on the clipboard, kept by the handler
// until its next conversion.
class PastedPicture : public ClipboardBitmap {
 public:
  explicit PastedPicture(std::string png) : png_(std::move(png)) {}

 private:
  std::string png_;
};

}  // namespace

bool PlatformClientHandlerServices::PutSelectionText(HWND /*owner*/, const std::string& text) {
  return ClipBoardManager::Instance().PutText(text);
}

std::shared_ptr<ClipboardBitmap> PlatformClientHandlerServices::ConvertClipboardBitmapForPaste(HWND /*owner*/) {
  std::optional<std::string> png = ClipBoardManager::Instance().ConvertPictureForPaste();
  if (!png) return nullptr;
  return std::make_shared<PastedPicture>(std::move(*png));
}
