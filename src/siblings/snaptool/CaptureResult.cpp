#include "siblings/snaptool/CaptureResult.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/os/LocalChannel.h"

namespace snaptool {

namespace {

// The picture as an RGB PNG through libpng, with light compression: a
// full screen is written in a fraction of the default level's time and
// the file is hardly larger for screen content. C only between setjmp and
// the end: libpng reports errors by longjmp.
bool EncodePng(cairo_surface_t* image, FILE* file) {
  cairo_surface_flush(image);
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  if (!data || width <= 0 || height <= 0) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // cairo's RGB24 is a native-endian 0x00RRGGBB word: B, G, R, unused in
  // memory on the little-endian machines we build for, big-endian the other
  // way round.
  const unsigned int probe = 1;
  if (*reinterpret_cast<const unsigned char*>(&probe) == 1) {
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
  } else {
    png_set_filler(png, 0, PNG_FILLER_BEFORE);
  }
  for (int y = 0; y < height; ++y) png_write_row(png, data + static_cast<std::ptrdiff_t>(y) * stride);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool CaptureResult::WritePng(cairo_surface_t* image, const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  // A file that was there before keeps its old mode through O_CREAT.
  ::fchmod(fd, 0600);
  FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    ::close(fd);
    if (error) *error = "cannot write " + path;
    ::unlink(path.c_str());
    return false;
  }
  const bool encoded = EncodePng(image, file);
  const bool closed = std::fclose(file) == 0;
  if (!encoded || !closed) {
    if (error) *error = "cannot write " + path + (encoded ? ": " + std::string(std::strerror(errno)) : "");
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

bool CaptureResult::Deliver(const std::string& channel, const std::string& path) {
  return platform::SendToChannel(channel, kCaptureResultMessage, path);
}

}  // namespace snaptool
