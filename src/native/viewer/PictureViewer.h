#pragma once
// The picture viewer as the platform manager prepares it: the hidden
// viewer window made at start-up (step kPictureViewer) and kept until the
// quit, and the page methods that reach it (ImgPreview) and the picture
// store (SaveNewImageToDB, DelPicFromPreGroup). The store answers even
// when there is no window.
//
// Thread rules: the user-interface thread.
// Lifetime: one per browser process, registered with the platform manager;
// Current() names it while it exists.
#include <functional>
#include <memory>
#include <string>

#include "native/NativeComponent.h"
#include "native/viewer/CImageExplorerWnd.h"

namespace native {

class PictureViewer : public NativeComponent {
 public:
  // `make_services` runs once, when the window is made.
  explicit PictureViewer(std::function<ImageExplorerServices()> make_services);
  ~PictureViewer() override;

  static PictureViewer* Current();

  void ImgPreview(const std::string& address, const std::string& group_id, double send_time);
  void SaveNewImageToDB(const std::string& json_text);
  void DelPicFromPreGroup(const std::string& group_id, const std::string& msg_id);
  CImageExplorerWnd* Window() const { return window_.get(); }

  // ---- NativeComponent ----
  const char* Name() const override { return "picture viewer"; }
  PreloadStep Step() const override { return PreloadStep::kPictureViewer; }
  void Prepare(HWND platform_window) override;
  std::vector<HWND> Windows() const override;
  void DestroyWindows() override;

 private:
  std::function<ImageExplorerServices()> make_services_;
  std::unique_ptr<CImageExplorerWnd> window_;
};

}  // namespace native
