/*
 * Captures the X root window into a cairo RGB24 surface. Grab first tries GrabShared, where the
 * server writes into a System V shared memory segment, and falls back to XGetImage when that
 * returns null. Both paths convert through ToSurface, which copies rows directly when the server's
 * pixel layout already matches cairo's and converts pixel by pixel otherwise. The file-wide
 * g_x_error flag is set by a temporary X error handler while the shared memory attach and read are
 * in flight.
 */
#include "siblings/snaptool/ScreenGrabber.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstring>

namespace snaptool {

namespace {

// Set only by RememberError; GrabShared clears it before the shared memory calls and reads it
// after each sync.
bool g_x_error = false;

// Replaces the default Xlib handler, which ends the process; this one only records that an error
// came.
int RememberError(Display*, XErrorEvent*) {
  g_x_error = true;
  return 0;
}

// The server's pixels as cairo's RGB24: a plain copy when the layout is the
// usual 32-bit 0x00RRGGBB in our byte order, pixel by pixel otherwise.
cairo_surface_t* ToSurface(XImage* image) {
  // A surface in an error state is returned unchanged, without touching its data.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image->width, image->height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
  // Cairo requires a flush before its pixels are written directly and mark_dirty after.
  cairo_surface_flush(surface);
  unsigned char* out = cairo_image_surface_get_data(surface);
  const int out_stride = cairo_image_surface_get_stride(surface);
  // The first byte of a 32-bit 1 is 1 only on a little-endian machine.
  const std::uint32_t probe = 1;
  const bool little_endian = *reinterpret_cast<const unsigned char*>(&probe) == 1;
  // Rows are copied as they are only for 32 bits per pixel, masks equal to cairo's 0x00RRGGBB, and
  // the image's byte order matching this machine's.
  const bool same_layout = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
                           image->blue_mask == 0xff && (image->byte_order == LSBFirst) == little_endian;
  if (same_layout) {
    for (int y = 0; y < image->height; ++y) {
      // Exactly width*4 bytes per row are copied because the two strides can differ.
      std::memcpy(out + static_cast<std::ptrdiff_t>(y) * out_stride,
                  image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line,
                  static_cast<std::size_t>(image->width) * 4);
    }
  } else {
    // Position of the mask's lowest set bit, e.g. 0xff00 gives 8; an empty mask gives 0.
    auto shift_of = [](unsigned long mask) {
      int shift = 0;
      while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
      }
      return shift;
    };
    // Stretches a channel to 0..255. For a 5-bit red in 0xf800: shift 11, max 31, and a channel
    // value of 16 gives 16*255/31 = 131. An empty mask gives 0.
    auto scale = [](unsigned long value, unsigned long mask, int shift) -> std::uint32_t {
      const unsigned long max = mask >> shift;
      return max ? static_cast<std::uint32_t>((value >> shift & max) * 255 / max) : 0;
    };
    const int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask), bs = shift_of(image->blue_mask);
    for (int y = 0; y < image->height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * out_stride);
      for (int x = 0; x < image->width; ++x) {
        // XGetPixel reads any depth and byte order, at the cost of a call per pixel.
        const unsigned long pixel = XGetPixel(image, x, y);
        row[x] = scale(pixel, image->red_mask, rs) << 16 | scale(pixel, image->green_mask, gs) << 8 |
                 scale(pixel, image->blue_mask, bs);
      }
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

// Returns null on any failure so Grab falls back; every path detaches and destroys what it made.
cairo_surface_t* GrabShared(Display* display, int screen, int width, int height) {
  int major = 0, minor = 0;
  Bool pixmaps = False;
  if (!XShmQueryVersion(display, &major, &minor, &pixmaps)) return nullptr;
  XShmSegmentInfo info{};
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                  nullptr, &info, width, height);
  if (!image) return nullptr;
  // The segment holds bytes_per_line * height bytes and is readable only by this user (0600).
  info.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
  if (info.shmid < 0) {
    XDestroyImage(image);
    return nullptr;
  }
  info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
  // Marked for removal at once: it goes away with the last detach even if we die.
  shmctl(info.shmid, IPC_RMID, nullptr);
  // shmat reports failure as (char*)-1; image->data is cleared so XDestroyImage does not try to
  // free that address.
  if (info.shmaddr == reinterpret_cast<char*>(-1)) {
    image->data = nullptr;
    XDestroyImage(image);
    return nullptr;
  }
  info.readOnly = False;
  // A server on another machine (or in another namespace) cannot attach;
  // it answers with an error we catch instead of dying on it.
  g_x_error = false;
  // The handler is swapped in only around attach, read and detach, and the previous one is
  // restored before returning.
  XErrorHandler previous = XSetErrorHandler(RememberError);
  cairo_surface_t* surface = nullptr;
  if (XShmAttach(display, &info)) {
    // The sync makes the server handle the attach and report any error before g_x_error is
    // checked.
    XSync(display, False);
    if (!g_x_error && XShmGetImage(display, RootWindow(display, screen), image, 0, 0, AllPlanes) && !g_x_error) {
      surface = ToSurface(image);
    }
    // The server detaches and syncs before this process calls shmdt, so the server lets go of the
    // segment first.
    XShmDetach(display, &info);
    XSync(display, False);
  }
  XSetErrorHandler(previous);
  shmdt(info.shmaddr);
  // The data belongs to the shared segment, not to the image, so it is cleared before
  // XDestroyImage.
  image->data = nullptr;
  XDestroyImage(image);
  return surface;
}

}  // namespace

// Uses the default screen's full size. Null with `error` set comes only from the XGetImage
// fallback.
cairo_surface_t* ScreenGrabber::Grab(Display* display, std::string* error) {
  const int screen = DefaultScreen(display);
  const int width = DisplayWidth(display, screen);
  const int height = DisplayHeight(display, screen);
  if (cairo_surface_t* surface = GrabShared(display, screen, width, height)) {
    return surface;
  }
  XImage* image = XGetImage(display, RootWindow(display, screen), 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) {
    if (error) *error = "the screen could not be read";
    return nullptr;
  }
  cairo_surface_t* surface = ToSurface(image);
  // ToSurface has copied the pixels, so the XImage can go.
  XDestroyImage(image);
  return surface;
}

}  // namespace snaptool
