/*
 * Decodes picture bytes in stages. PictureHeader::Read gives the size first, so the limits are
 * checked before gdk-pixbuf allocates anything, and Load then feeds the whole buffer to a loader
 * of the header's format. Decode then either wraps a GIF of two or more frames in a
 * PictureAnimation, or turns the still pixbuf by its EXIF orientation and converts it into a
 * PictureFrame. A size-prepared handler lets a still picture be decoded at a reduced size, and
 * DecodeFile reads a file within the byte limit and hands its bytes to Decode.
 */
#include "native/viewer/PictureDecoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "native/viewer/PictureFrames.h"

namespace native {

namespace {

// Lives on Load's stack; the handler is disconnected before Load returns, so the pointer never
// outlives it.
struct LoaderScale {
  int max_side = 0;
};

void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  const int max_side = static_cast<LoaderScale*>(data)->max_side;
  // A picture already within the side, or a call that asks for no reduced side (0), keeps its
  // size.
  if (max_side <= 0 || (width <= max_side && height <= max_side)) return;
  // Scales by the longer side: 4000x3000 with max_side 1000 gives 0.25 and 1000x750; std::max(1,
  // ...) keeps a very thin picture at least one pixel wide.
  const double scale = static_cast<double>(max_side) / std::max(width, height);
  gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(width * scale)),
                             std::max(1, static_cast<int>(height * scale)));
}

// The loader of the format the header named, fed the whole file.
GdkPixbufLoader* Load(const std::string& format, const std::string& bytes, int max_side) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(format.c_str(), &error);
  if (!loader) {
    g_clear_error(&error);
    return nullptr;
  }
  LoaderScale scale{max_side};
  // Connected before any byte is written, since the signal fires once the loader has read the
  // size.
  const gulong handler = g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &scale);
  const bool written =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  g_clear_error(&error);
  // Closed even after a failed write; either failure discards the loader.
  const bool closed = gdk_pixbuf_loader_close(loader, &error);
  g_clear_error(&error);
  g_signal_handler_disconnect(loader, handler);
  if (!written || !closed) {
    g_object_unref(loader);
    return nullptr;
  }
  return loader;
}

}  // namespace

std::optional<DecodedPicture> PictureDecoder::Decode(std::shared_ptr<const std::string> bytes, int reduced_max_side,
                                                     const PictureLimits& limits, std::string* error) {
  auto fail = [error](const char* text) {
    if (error) *error = text;
    return std::nullopt;
  };
  if (!bytes) return fail(kUnreadableText);
  const std::optional<PictureHeader> header = PictureHeader::Read(*bytes);
  if (!header) return fail(kUnsupportedText);
  // The product is taken in 64 bits: 9000x9000 passes the side limit, but 81,000,000 pixels
  // exceeds max_pixels.
  if (header->width > limits.max_side_px || header->height > limits.max_side_px ||
      static_cast<std::int64_t>(header->width) * header->height > limits.max_pixels) {
    return fail(kTooLargeText);
  }
  // Checked after the limits, so an oversized picture reports as too large even when it is
  // incomplete.
  if (!header->complete) return fail(kUnsupportedText);
  const bool animated = header->format == "gif" && header->frame_count >= 2;
  // An animation is never scaled; only a still picture gets the reduced side.
  GdkPixbufLoader* loader = Load(header->format, *bytes, animated ? 0 : reduced_max_side);
  if (!loader) return fail(kUnsupportedText);

  DecodedPicture picture;
  picture.bytes = bytes;
  picture.header = *header;
  picture.frame_count = animated ? header->frame_count : 1;
  if (animated) {
    // Start takes its own reference on the animation, so the loader can be released next.
    std::shared_ptr<PictureAnimation> frames = PictureAnimation::Start(gdk_pixbuf_loader_get_animation(loader));
    g_object_unref(loader);
    if (!frames) return fail(kUnsupportedText);
    picture.natural = SIZE{frames->Frame()->width, frames->Frame()->height};
    picture.animation = std::move(frames);
    return picture;
  }
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  // Read from the decoded pixbuf before the orientation is applied.
  const char* orientation = decoded ? gdk_pixbuf_get_option(decoded, "orientation") : nullptr;
  // EXIF orientations 5 to 8 turn the picture a quarter.
  const bool swapped = orientation && orientation[0] >= '5' && orientation[0] <= '8' && orientation[1] == '\0';
  // The EXIF turn of a photo; pictures without one come back as they are.
  GdkPixbuf* turned = decoded ? gdk_pixbuf_apply_embedded_orientation(decoded) : nullptr;
  // The loader owns decoded, while turned holds a reference of its own that is released after the
  // frame is copied.
  g_object_unref(loader);
  if (!turned) return fail(kUnsupportedText);
  picture.frame = PictureFrames::FromPixbuf(turned);
  g_object_unref(turned);
  if (!picture.frame) return fail(kUnsupportedText);
  // The natural size is the full picture's, turned like the frame.
  picture.natural = swapped ? SIZE{header->height, header->width} : SIZE{header->width, header->height};
  // A frame smaller than the natural size on either side means the size-prepared scale applied, so
  // a full decode is still needed.
  picture.reduced = picture.frame->width < picture.natural.cx || picture.frame->height < picture.natural.cy;
  return picture;
}

std::optional<DecodedPicture> PictureDecoder::DecodeFile(const std::string& path, int reduced_max_side,
                                                         const PictureLimits& limits, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = kUnreadableText;
    return std::nullopt;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // tellg gives -1 on failure, reported as unreadable; a file over the limit is refused before it
  // is read.
  if (size < 0 || static_cast<std::size_t>(size) > limits.max_file_bytes) {
    if (error) *error = size < 0 ? kUnreadableText : kTooLargeText;
    return std::nullopt;
  }
  in.seekg(0);
  auto bytes = std::make_shared<std::string>(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes->data(), size)) {
    if (error) *error = kUnreadableText;
    return std::nullopt;
  }
  return Decode(std::move(bytes), reduced_max_side, limits, error);
}

}  // namespace native
