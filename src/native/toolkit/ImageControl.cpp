#include "native/toolkit/ImageControl.h"

#include "native/toolkit/UiToolkit.h"

namespace native {

ImageControl::~ImageControl() { stopAnimation(); }

int ImageControl::frameCount() const {
  UiToolkit* toolkit = UiToolkit::Current();
  const Skin* skin = toolkit ? toolkit->skins().find(this->skin()) : nullptr;
  return skin && skin->animated() ? static_cast<int>(skin->frame_delays_ms.size()) : 1;
}

int ImageControl::advanceFrame() {
  UiToolkit* toolkit = UiToolkit::Current();
  const Skin* skin = toolkit ? toolkit->skins().find(this->skin()) : nullptr;
  if (!skin || !skin->animated()) return 0;
  int next = (state().frame + 1) % static_cast<int>(skin->frame_delays_ms.size());
  mutableState().frame = next;
  changed();
  return skin->frame_delays_ms[static_cast<std::size_t>(next)];
}

void ImageControl::startAnimation() {
  stopAnimation();
  mutableState().frame = 0;
  UiToolkit* toolkit = UiToolkit::Current();
  const Skin* skin = toolkit ? toolkit->skins().find(this->skin()) : nullptr;
  if (!skin || !skin->animated()) return;
  animating_ = toolkit->startAnimation(this, skin->frame_delays_ms.front());
  animator_ = animating_ ? toolkit : nullptr;
}

void ImageControl::stopAnimation() {
  if (!animating_) return;
  animating_ = false;
  animator_->stopAnimation(this);
  animator_ = nullptr;
}

void ImageControl::onRealized() { startAnimation(); }
void ImageControl::onForgotten() { stopAnimation(); }

void ImageControl::onSkinChanged() {
  if (isRealized()) {
    startAnimation();
    changed();
  }
}

}  // namespace native
