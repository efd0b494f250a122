/*
 * Binds the page methods to the viewer window and the picture store. Prepare builds the window
 * once, and when Create fails it drops the window so that a later Prepare tries again. Until a
 * window exists, ImgPreview does nothing, while the store calls still work.
 */
#include "native/viewer/PictureViewer.h"

#include <cmath>

#include "native/viewer/PictureStore.h"
#include "platform/desktop/DesktopApi.h"

namespace native {

namespace {
PictureViewer* g_current = nullptr;
}

PictureViewer::PictureViewer(std::function<ImageExplorerServices()> make_services)
    : make_services_(std::move(make_services)) {
  g_current = this;
}

PictureViewer::~PictureViewer() {
  // An older viewer destroyed after a newer one was made leaves Current() naming the newer one.
  if (g_current == this) g_current = nullptr;
}

PictureViewer* PictureViewer::Current() { return g_current; }

void PictureViewer::Prepare(HWND) {
  if (window_) return;
  window_ = std::make_unique<CImageExplorerWnd>(make_services_ ? make_services_() : ImageExplorerServices{});
  if (!window_->Create()) window_.reset();
}

std::vector<HWND> PictureViewer::Windows() const {
  if (window_ && window_->hwnd()) return {window_->hwnd()};
  return {};
}

void PictureViewer::DestroyWindows() { window_.reset(); }

void PictureViewer::ImgPreview(const std::string& address, const std::string& group_id, double send_time) {
  if (!window_) return;
  // The page hands the time as a number; it names a whole millisecond.
  const bool representable = std::isfinite(send_time) && std::fabs(send_time) < 9.0e18;
  // 9e18 stays below the int64 limit, so the cast is defined. NaN, infinities and larger values
  // become 0, and fractions are cut toward zero.
  const auto time = representable ? static_cast<std::int64_t>(send_time) : std::int64_t{0};
  window_->ImgPreview(address, group_id, time);
}

void PictureViewer::SaveNewImageToDB(const std::string& json_text) { PictureStore::Instance().SaveFromJson(json_text); }

void PictureViewer::DelPicFromPreGroup(const std::string& group_id, const std::string& msg_id) {
  PictureStore::Instance().Remove(group_id, msg_id);
}

}  // namespace native
