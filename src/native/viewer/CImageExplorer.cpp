/*
 * Shows one decoded picture in an ImageControl. Load takes ownership of the picture, starts an
 * animation timer on the owner window when it animates, and repaints. Sharpen later swaps in a
 * full-resolution frame for a still picture, and Blank clears everything. Repaint chooses the
 * frame: the animation's current one, or the reduced one unless the drawn size exceeds it and a
 * full frame exists. animating_ records whether the timer is running, so StopAnimation only kills
 * it then.
 */
#include "native/viewer/CImageExplorer.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/desktop/DesktopApi.h"

namespace native {

CImageExplorer::CImageExplorer(ImageControl* control, HWND owner) : control_(control), owner_(owner) {}

CImageExplorer::~CImageExplorer() { StopAnimation(); }

void CImageExplorer::Load(DecodedPicture picture, const RECT& area) {
  StopAnimation();
  picture_ = std::make_unique<DecodedPicture>(std::move(picture));
  // A picture that was not reduced serves as its own full frame; a reduced one waits for Sharpen.
  full_ = picture_->reduced ? nullptr : picture_->frame;
  geometry_.SetPicture(picture_->natural, area);
  if (picture_->animation) {
    // animating_ is only set when the timer could be armed.
    animating_ = platform::SetTimer(owner_, kAnimationTimerId, kFirstFrameDelayMs) != 0;
  }
  Repaint();
}

void CImageExplorer::Sharpen(std::shared_ptr<const platform::toolkit::PictureFrame> full) {
  // Ignored when there is no picture, the picture animates, or the frame is null.
  if (!picture_ || picture_->animation || !full) return;
  full_ = std::move(full);
  Repaint();
}

void CImageExplorer::Blank() {
  StopAnimation();
  picture_.reset();
  full_.reset();
  geometry_ = PictureGeometry();
  if (control_) control_->setCanvas(nullptr, RECT{}, 0);
}

std::shared_ptr<const platform::toolkit::PictureFrame> CImageExplorer::CurrentFrame() const {
  if (!picture_) return nullptr;
  if (picture_->animation) return picture_->animation->Frame();
  return full_ ? full_ : picture_->frame;
}

bool CImageExplorer::WriteBytesTo(const std::filesystem::path& path) const {
  if (!picture_ || !picture_->bytes) return false;
  // O_EXCL makes this fail when the path already exists, so no existing file is overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string& bytes = *picture_->bytes;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    // A write error or a zero-length write stops the loop, and the shortfall counts as failure.
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool ok = ::close(fd) == 0 && written == bytes.size();
  // Only the file this call created is removed.
  if (!ok) std::filesystem::remove(path);
  return ok;
}

void CImageExplorer::Repaint() {
  if (!control_) return;
  if (!picture_) {
    control_->setCanvas(nullptr, RECT{}, 0);
    return;
  }
  std::shared_ptr<const platform::toolkit::PictureFrame> frame;
  if (picture_->animation) {
    frame = picture_->animation->Frame();
  } else {
    // The reduced frame while the picture is drawn no larger than it.
    const RECT& rect = geometry_.Rect();
    // For example, a 300×200 rectangle turned 90 degrees is drawn 200 wide and 300 high, and it is
    // that size that is compared with the reduced frame.
    const bool turned = geometry_.RotationDegrees() % 180 != 0;
    const int drawn_width = turned ? rect.height() : rect.width();
    const int drawn_height = turned ? rect.width() : rect.height();
    const auto& reduced = picture_->frame;
    const bool reduced_is_enough = drawn_width <= reduced->width && drawn_height <= reduced->height;
    frame = full_ && !reduced_is_enough ? full_ : reduced;
  }
  control_->setCanvas(std::move(frame), geometry_.Rect(), geometry_.RotationDegrees());
}

void CImageExplorer::OnAnimationTimer() {
  if (!picture_ || !picture_->animation) {
    StopAnimation();
    return;
  }
  picture_->animation->Advance();
  // The timer is re-armed with the delay of the frame just reached.
  platform::SetTimer(owner_, kAnimationTimerId, static_cast<UINT>(picture_->animation->DelayMs()));
  Repaint();
}

void CImageExplorer::StopAnimation() {
  if (!animating_) return;
  platform::KillTimer(owner_, kAnimationTimerId);
  animating_ = false;
}

}  // namespace native
