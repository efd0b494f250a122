#pragma once
// A picture drawn from a skin: a state of a multi-state skin
// (setStateIndex), or the frames of an animated skin, which play by
// themselves from the moment the control is realised until it goes away
// or gets another skin (each frame for its own delay, on the desktop
// clock, looping).
//
// As "imageMask" the skin shows through the alpha its `mask` attribute
// gives ("_skin.photomask.r": the red channel of that skin); as
// "imageexplorer" it may show a picture file instead (setPicturePath).
//
// Thread rules: the user-interface thread.
#include <memory>

#include "native/toolkit/Control.h"

namespace native {

class UiToolkit;

class ImageControl : public Control {
 public:
  explicit ImageControl(std::string element = "img") : Control(NodeKind::Image, std::move(element)) {}
  ~ImageControl() override;

  // Frames of the current skin (1 for a still one).
  int frameCount() const;
  int currentFrame() const { return state().frame; }
  bool isAnimating() const { return animating_; }
  // Shows the next frame and answers how long it stays (the toolkit's
  // animation timer calls this).
  int advanceFrame();

  // The mask skin and channel; false when the channel is not one of
  // r, g, b, a.
  bool setMask(const std::string& mask);
  // The picture file an explorer shows (empty: the skin again). Files the
  // user opens only: the path is drawn as given.
  void setPicturePath(const std::string& path);
  // A picture decoded by the window itself, painted into `rect` (control
  // coordinates) turned by `rotation_degrees`; null shows the skin again.
  void setCanvas(std::shared_ptr<const platform::toolkit::PictureFrame> frame, const RECT& rect, int rotation_degrees);

 protected:
  void onRealized() override;
  void onForgotten() override;
  void onSkinChanged() override;
  std::optional<bool> setOwnAttribute(const std::string& name, const std::string& value) override;

 private:
  void startAnimation();
  void stopAnimation();

  bool animating_ = false;
  UiToolkit* animator_ = nullptr;  // the toolkit whose timer plays the frames
};

}  // namespace native
