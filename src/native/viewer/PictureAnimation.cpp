#include "native/viewer/PictureAnimation.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "native/viewer/PictureFrames.h"

namespace native {

G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // the iterator's interface speaks GTimeVal

    namespace {
  // The iterator is driven by time; ours moves by exactly one frame's delay
  // per step, so each step shows the next frame whatever the real clock does.
  GTimeVal TimeOf(long long ms) {
    GTimeVal time;
    time.tv_sec = static_cast<glong>(ms / 1000);
    time.tv_usec = static_cast<glong>((ms % 1000) * 1000);
    return time;
  }

}  // namespace

std::unique_ptr<PictureAnimation> PictureAnimation::Start(GdkPixbufAnimation* animation) {
  if (!animation) return nullptr;
  std::unique_ptr<PictureAnimation> self(new PictureAnimation());
  self->animation_ = GDK_PIXBUF_ANIMATION(g_object_ref(animation));
  self->clock_ms_ = 1'000'000;  // any fixed start
  const GTimeVal start = TimeOf(self->clock_ms_);
  self->iter_ = gdk_pixbuf_animation_get_iter(self->animation_, &start);
  if (!self->iter_) return nullptr;
  self->TakeFrame();
  if (!self->frame_) return nullptr;
  return self;
}

PictureAnimation::~PictureAnimation() {
  if (iter_) g_object_unref(iter_);
  if (animation_) g_object_unref(animation_);
}

int PictureAnimation::DelayMs() const {
  const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter_);
  return delay > 0 ? delay : 100;
}

void PictureAnimation::Advance() {
  const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter_);
  if (delay < 0) return;  // the last frame of an animation that does not loop
  clock_ms_ += delay > 0 ? delay : 100;
  const GTimeVal now = TimeOf(clock_ms_);
  if (gdk_pixbuf_animation_iter_advance(iter_, &now)) {
    ++index_;
    TakeFrame();
  }
}

G_GNUC_END_IGNORE_DEPRECATIONS

void PictureAnimation::TakeFrame() {
  if (auto frame = PictureFrames::FromPixbuf(gdk_pixbuf_animation_iter_get_pixbuf(iter_))) frame_ = std::move(frame);
}

}  // namespace native
