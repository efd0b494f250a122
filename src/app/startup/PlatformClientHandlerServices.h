#pragma once
// The client handlers' services as the browser process provides them: the
// restart flag belongs to the platform manager, dropped files go to the
// pending uploads, and the clipboard service copies a page's selection and
// prepares a copied picture for the page's paste.
// Thread rules: as ClientHandlerServices (user-interface thread). Installed
// by the start-up for the life of the browser process.
#include "browser/ClientHandlerServices.h"

class PlatformClientHandlerServices : public ClientHandlerServices {
 public:
  void SetRestartFlag() override;
  void SetDroppedUploadFiles(const std::vector<std::string>& files) override;
  bool PutSelectionText(HWND owner, const std::string& text) override;
  std::shared_ptr<ClipboardBitmap> ConvertClipboardBitmapForPaste(HWND owner) override;
};
