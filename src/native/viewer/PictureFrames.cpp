/*
 * Converts between gdk-pixbuf and the toolkit's PictureFrame. FromPixbuf copies an 8-bit RGB or
 * RGBA pixbuf into 32-bit words, with alpha in the top byte and red, green and blue premultiplied
 * by it. ToPng undoes the premultiplication into a new RGBA pixbuf and encodes that as PNG. Frames
 * are packed at four bytes per pixel, so their stride is width times four, while pixbuf rows keep
 * their own rowstride.
 */
#include "native/viewer/PictureFrames.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>

namespace native {

std::shared_ptr<const platform::toolkit::PictureFrame> PictureFrames::FromPixbuf(const GdkPixbuf* pixbuf) {
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) return nullptr;
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  // Only the 3-channel opaque and 4-channel alpha layouts are taken; anything else gives null.
  if (channels != (alpha ? 4 : 3)) return nullptr;
  auto frame = std::make_shared<platform::toolkit::PictureFrame>();
  frame->width = gdk_pixbuf_get_width(pixbuf);
  frame->height = gdk_pixbuf_get_height(pixbuf);
  frame->stride = frame->width * 4;
  frame->pixels.resize(static_cast<std::size_t>(frame->stride) * frame->height);
  const int in_stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* in = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < frame->height; ++y) {
    const guint8* src = in + static_cast<std::size_t>(y) * in_stride;
    auto* dst = reinterpret_cast<std::uint32_t*>(frame->pixels.data() + static_cast<std::size_t>(y) * frame->stride);
    for (int x = 0; x < frame->width; ++x, src += channels) {
      // An opaque pixbuf gets alpha 255 and keeps its colours unchanged.
      const std::uint32_t a = alpha ? src[3] : 255;
      std::uint32_t r = src[0], g = src[1], b = src[2];
      if (a != 255) {
        // Rounded premultiply: red 200 at alpha 128 gives (25600 + 127) / 255 = 100.
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
      }
      dst[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  return frame;
}

std::string PictureFrames::ToPng(const platform::toolkit::PictureFrame* frame) {
  // An empty frame gives an empty string, as does a failed allocation or a failed save.
  if (!frame || frame->width <= 0 || frame->height <= 0) return {};
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, frame->width, frame->height);
  if (!pixbuf) return {};
  guint8* out = gdk_pixbuf_get_pixels(pixbuf);
  const int out_stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < frame->height; ++y) {
    const auto* src =
        reinterpret_cast<const std::uint32_t*>(frame->pixels.data() + static_cast<std::size_t>(y) * frame->stride);
    guint8* dst = out + static_cast<std::size_t>(y) * out_stride;
    for (int x = 0; x < frame->width; ++x, dst += 4) {
      const std::uint32_t p = src[x];
      const std::uint32_t a = p >> 24;
      // Rounded inverse of the premultiply: 100 at alpha 128 gives (25500 + 64) / 128 = 199; fully
      // transparent pixels become 0, and results are capped at 255.
      auto unmultiply = [a](std::uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
      dst[0] = static_cast<guint8>(a == 255 ? (p >> 16) & 0xFF : unmultiply((p >> 16) & 0xFF));
      dst[1] = static_cast<guint8>(a == 255 ? (p >> 8) & 0xFF : unmultiply((p >> 8) & 0xFF));
      dst[2] = static_cast<guint8>(a == 255 ? p & 0xFF : unmultiply(p & 0xFF));
      dst[3] = static_cast<guint8>(a);
    }
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  // The PNG is copied into the string before the buffer is freed.
  std::string png = saved ? std::string(buffer, size) : std::string();
  g_free(buffer);
  return png;
}

}  // namespace native
