#pragma once
// The picture control of the viewer ("imageexplorer"): keeps the picture's
// bytes exactly as loaded, its decoded frame (or the frames of an
// animation, made one at a time), and where it is drawn (PictureGeometry),
// and hands the frame to the control it is bound to for painting.
//
// A still picture may come in twice: first decoded at a reduced size (shown
// at once), then at full size (Sharpen). The reduced frame keeps being
// painted while the picture is drawn no larger than it, so a large photo
// fitted to the window is never scaled down from full size at every paint.
//
// Animations step on timer 1 of the owner window (the window forwards
// WM_TIMER 1 to OnAnimationTimer): first after 100 ms, then after each
// frame's own delay.
//
// Thread rules: the user-interface thread.
// Lifetime: bound to a control of `owner`; both outlive it.
#include <filesystem>
#include <memory>
#include <string>

#include "native/toolkit/ImageControl.h"
#include "native/viewer/PictureDecoder.h"
#include "native/viewer/PictureGeometry.h"

namespace native {

class CImageExplorer {
 public:
  static constexpr UINT_PTR kAnimationTimerId = 1;
  static constexpr UINT kFirstFrameDelayMs = 100;

  CImageExplorer(ImageControl* control, HWND owner);
  ~CImageExplorer();
  CImageExplorer(const CImageExplorer&) = delete;
  CImageExplorer& operator=(const CImageExplorer&) = delete;

  // Shows a newly decoded picture placed in `area` (control coordinates,
  // margins left out); an animation starts at its first frame.
  void Load(DecodedPicture picture, const RECT& area);
  // The full-size frame of the still picture being shown.
  void Sharpen(std::shared_ptr<const platform::toolkit::PictureFrame> full);
  // Shows nothing (the animation stops).
  void Blank();
  bool HasPicture() const { return picture_ != nullptr; }

  int FrameCount() const { return picture_ ? picture_->frame_count : 0; }
  // The frame shown now at its best size (null: none).
  std::shared_ptr<const platform::toolkit::PictureFrame> CurrentFrame() const;
  SIZE NaturalSize() const { return picture_ ? picture_->natural : SIZE{}; }
  // "jpg", "png", "gif" or "webp" as the bytes say.
  std::string Extension() const { return picture_ ? picture_->header.extension : std::string(); }
  bool IsSharp() const { return picture_ && (!picture_->reduced || full_ != nullptr); }
  // Writes the kept bytes to `path`, which must not exist yet.
  bool WriteBytesTo(const std::filesystem::path& path) const;

  PictureGeometry& Geometry() { return geometry_; }
  const PictureGeometry& Geometry() const { return geometry_; }
  // Pushes the geometry and the frame to the control (after a change).
  void Repaint();
  void OnAnimationTimer();
  bool IsAnimating() const { return animating_; }
  // How many frame steps the animation has made since it was loaded.
  int AnimationSteps() const { return picture_ && picture_->animation ? picture_->animation->Index() : 0; }

 private:
  void StopAnimation();

  ImageControl* control_;
  HWND owner_;
  std::unique_ptr<DecodedPicture> picture_;
  std::shared_ptr<const platform::toolkit::PictureFrame> full_;
  PictureGeometry geometry_;
  bool animating_ = false;
};

}  // namespace native
