#pragma once
// The frames of an animated picture, made one at a time as they are shown:
// gdk-pixbuf keeps the compressed image blocks and composes the frame the
// iterator stands on, so a long animation never holds all its frames
// decoded. Each frame stays for its own delay.
//
// Thread rules: made on any thread, then used by one thread at a time.
#include <memory>
#include <string>

#include "platform/toolkit/PictureFrame.h"

typedef struct _GdkPixbufAnimation GdkPixbufAnimation;
typedef struct _GdkPixbufAnimationIter GdkPixbufAnimationIter;

namespace native {

class PictureAnimation {
 public:
  // Takes a reference on `animation`; null when it has no frame.
  static std::unique_ptr<PictureAnimation> Start(GdkPixbufAnimation* animation);
  ~PictureAnimation();
  PictureAnimation(const PictureAnimation&) = delete;
  PictureAnimation& operator=(const PictureAnimation&) = delete;

  // The frame shown now.
  std::shared_ptr<const platform::toolkit::PictureFrame> Frame() const { return frame_; }
  // How long it stays (a delay the file does not give counts as 100 ms).
  int DelayMs() const;
  // Steps to the next frame (after the last: the first again).
  void Advance();
  int Index() const { return index_; }

 private:
  PictureAnimation() = default;
  void TakeFrame();

  GdkPixbufAnimation* animation_ = nullptr;
  GdkPixbufAnimationIter* iter_ = nullptr;
  long long clock_ms_ = 0;  // the iterator's own time, moved on by each delay
  int index_ = 0;
  std::shared_ptr<const platform::toolkit::PictureFrame> frame_;
};

}  // namespace native
