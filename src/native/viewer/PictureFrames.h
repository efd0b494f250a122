#pragma once
// Turns gdk-pixbuf pictures into the frames a backend paints.
// Thread rules: pure functions, any thread.
#include <memory>
#include <string>

#include "platform/toolkit/PictureFrame.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace native {

class PictureFrames {
 public:
  // RGB or RGBA, 8 bits per sample, into premultiplied ARGB32; null for
  // anything else.
  static std::shared_ptr<const platform::toolkit::PictureFrame> FromPixbuf(const GdkPixbuf* pixbuf);
  // The frame as a PNG file's bytes (alpha kept); empty for no frame.
  static std::string ToPng(const platform::toolkit::PictureFrame* frame);
};

}  // namespace native
