#pragma once
// The client handlers' services as the browser process provides them: the
// restart flag belongs to the platform manager, dropped files go to the
// pending uploads, and the clipboard service copies a page's selection and
// prepares a copied picture for the page's paste.
// Thread rules: as ClientHandlerServices (user-interface thread). Installed
// by the start-up for the life of the browser process.
#include <functional>

#include "browser/ClientHandlerServices.h"

class PlatformClientHandlerServices : public ClientHandlerServices {
 public:
  // Called once, when the start page has loaded (the web client's main
  // logic runs): the updater's health confirmation.
  void SetStartPageLoaded(std::function<void()> loaded) { start_page_loaded_ = std::move(loaded); }
  void OnPageLoaded(const std::string& url, int http_status_code) override;
  void SetRestartFlag() override;
  void SetDroppedUploadFiles(const std::vector<std::string>& files) override;
  bool PutSelectionText(HWND owner, const std::string& text) override;
  std::shared_ptr<ClipboardBitmap> ConvertClipboardBitmapForPaste(HWND owner) override;

 private:
  std::function<void()> start_page_loaded_;
};
