/*
 * Feeds an image control's skin frames, mask, picture path and canvas into its node state, calling
 * changed() only when a value really differs. Animation runs on the current toolkit's timer, which
 * calls advanceFrame for each frame. Realisation and skin changes refresh the frame count and
 * restart playback from frame 0. Forgetting or destroying the control stops playback through the
 * toolkit that started it.
 */
#include "native/toolkit/ImageControl.h"

#include "native/toolkit/UiToolkit.h"
#include "platform/toolkit/MaskChannel.h"

namespace native {

ImageControl::~ImageControl() { stopAnimation(); }

// No toolkit, an unknown skin or a still skin all count as one frame.
int ImageControl::frameCount() const {
  UiToolkit* toolkit = UiToolkit::Current();
  const Skin* skin = toolkit ? toolkit->skins().find(this->skin()) : nullptr;
  return skin && skin->animated() ? static_cast<int>(skin->frame_delays_ms.size()) : 1;
}

int ImageControl::advanceFrame() {
  UiToolkit* toolkit = UiToolkit::Current();
  const Skin* skin = toolkit ? toolkit->skins().find(this->skin()) : nullptr;
  // A still or missing skin answers 0 and leaves the frame as it is.
  if (!skin || !skin->animated()) return 0;
  // Wraps round. With three delays, frame 2 goes to 0, and the delay returned belongs to the frame
  // now shown.
  int next = (state().frame + 1) % static_cast<int>(skin->frame_delays_ms.size());
  mutableState().frame = next;
  changed();
  return skin->frame_delays_ms[static_cast<std::size_t>(next)];
}

bool ImageControl::setMask(const std::string& mask) {
  // "name.x": a single letter after the last dot names the channel.
  std::size_t dot = mask.rfind('.');
  // A mask ending in a dot and one letter is refused unless MaskChannelOf gives back that same
  // letter. A name without a dot, or with a longer last part, passes unchecked.
  if (dot != std::string::npos && dot + 2 == mask.size() && platform::toolkit::MaskChannelOf(mask) != mask.back()) {
    return false;
  }
  // An unchanged mask still reports success, without a redraw.
  if (state().mask == mask) return true;
  mutableState().mask = mask;
  changed();
  return true;
}

void ImageControl::setPicturePath(const std::string& path) {
  if (state().picture_path == path) return;
  mutableState().picture_path = path;
  changed();
}

void ImageControl::setCanvas(std::shared_ptr<const platform::toolkit::PictureFrame> frame, const RECT& rect,
                             int rotation_degrees) {
  NodeState& s = mutableState();
  // The canvas is compared by pointer. A different frame object with the same pixels therefore
  // counts as a change.
  if (s.canvas == frame && s.canvas_rect == rect && s.canvas_rotation == rotation_degrees) return;
  s.canvas = std::move(frame);
  s.canvas_rect = rect;
  s.canvas_rotation = rotation_degrees;
  changed();
}

std::optional<bool> ImageControl::setOwnAttribute(const std::string& name, const std::string& value) {
  if (name == "mask") return setMask(value);
  return std::nullopt;
}

void ImageControl::startAnimation() {
  // Stopping first keeps at most one timer entry for this control in the toolkit.
  stopAnimation();
  mutableState().frame = 0;
  UiToolkit* toolkit = UiToolkit::Current();
  const Skin* skin = toolkit ? toolkit->skins().find(this->skin()) : nullptr;
  if (!skin || !skin->animated()) return;
  animating_ = toolkit->startAnimation(this, skin->frame_delays_ms.front());
  // The toolkit is remembered so that stopAnimation reaches the same one that accepted the
  // control.
  animator_ = animating_ ? toolkit : nullptr;
}

void ImageControl::stopAnimation() {
  if (!animating_) return;
  animating_ = false;
  animator_->stopAnimation(this);
  animator_ = nullptr;
}

void ImageControl::onRealized() {
  // A skin given as a layout attribute arrives before the toolkit looks
  // at its frames.
  if (int frames = frameCount(); frames != state().frame_count) {
    mutableState().frame_count = frames;
    changed();
  }
  startAnimation();
}
void ImageControl::onForgotten() { stopAnimation(); }

// The count is kept current even before realisation; only a realised control restarts playback and
// redraws.
void ImageControl::onSkinChanged() {
  mutableState().frame_count = frameCount();
  if (isRealized()) {
    startAnimation();
    changed();
  }
}

}  // namespace native
