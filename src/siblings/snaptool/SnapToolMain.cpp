// veltrion-snaptool --channel NAME --output PATH [--lang en|zh]: the
// client's capture program. It grabs the screen at once, lets the person
// pick and mark up a region, writes the PNG to PATH (0600) and sends
// message 0x5301 with PATH (or an empty text on cancel) to the local
// channel NAME. Exit codes: 0 finished or cancelled, 1 the picture could
// not be written or the capture failed, 2 bad arguments, 3 no display.
#include <X11/Xlib.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "siblings/snaptool/CaptureOverlay.h"
#include "siblings/snaptool/CaptureResult.h"
#include "siblings/snaptool/PortalScreenshot.h"
#include "siblings/snaptool/ScreenGrabber.h"
#include "siblings/snaptool/SnapCommandLine.h"
#include "siblings/snaptool/SnapTexts.h"

namespace {

using snaptool::CaptureResult;

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadArguments = 2;
constexpr int kExitNoDisplay = 3;

// Writes the picture and tells the receiver; a picture that cannot be
// written is reported as no picture, so the receiver never gets a path to
// a file that is not there.
int Deliver(const snaptool::SnapOptions& options, cairo_surface_t* image) {
  std::string error;
  if (image && !CaptureResult::WritePng(image, options.output_path, &error)) {
    std::fprintf(stderr, "veltrion-snaptool: %s\n", error.c_str());
    CaptureResult::Deliver(options.channel, "");
    return kExitFailed;
  }
  if (!CaptureResult::Deliver(options.channel, image ? options.output_path : "")) {
    std::fprintf(stderr, "veltrion-snaptool: nobody listens on the channel %s\n", options.channel.c_str());
  }
  return kExitDone;
}

bool InWaylandSession() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return wayland && *wayland;
}

// The portal's picture, loaded whatever format it chose, as an RGB24 surface.
cairo_surface_t* LoadPortalPicture(const std::string& uri, std::string* error) {
  gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
  if (!path) {
    *error = "the portal named no local file: " + uri;
    return nullptr;
  }
  GError* failure = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path, &failure);
  g_free(path);
  if (!pixbuf) {
    *error = failure ? failure->message : "the portal's picture could not be read";
    g_clear_error(&failure);
    return nullptr;
  }
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  g_object_unref(pixbuf);
  return surface;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const std::optional<snaptool::SnapOptions> options =
      snaptool::SnapCommandLine::Parse(std::vector<std::string>(argv + 1, argv + argc), &error);
  if (!options) {
    std::fprintf(stderr, "veltrion-snaptool: %s\n%s\n", error.c_str(), snaptool::SnapCommandLine::Usage());
    return kExitBadArguments;
  }

  if (InWaylandSession()) {
    std::string uri;
    switch (snaptool::PortalScreenshot::Take(&uri, &error)) {
      case snaptool::PortalScreenshot::Answer::kTaken: {
        cairo_surface_t* picture = LoadPortalPicture(uri, &error);
        if (!picture) {
          std::fprintf(stderr, "veltrion-snaptool: %s\n", error.c_str());
          CaptureResult::Deliver(options->channel, "");
          return kExitFailed;
        }
        const int code = Deliver(*options, picture);
        cairo_surface_destroy(picture);
        return code;
      }
      case snaptool::PortalScreenshot::Answer::kCancelled: return Deliver(*options, nullptr);
      case snaptool::PortalScreenshot::Answer::kFailed:
        std::fprintf(stderr, "veltrion-snaptool: the screenshot portal failed: %s\n", error.c_str());
        CaptureResult::Deliver(options->channel, "");
        return kExitFailed;
      case snaptool::PortalScreenshot::Answer::kUnavailable:
        // Without the portal, XWayland's own picture is better than none.
        std::fprintf(stderr, "veltrion-snaptool: no screenshot portal (%s); capturing through X11\n", error.c_str());
        break;
    }
  }

  // The screen as it is now, before anything of ours starts up.
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "veltrion-snaptool: no X display\n");
    CaptureResult::Deliver(options->channel, "");
    return kExitNoDisplay;
  }
  cairo_surface_t* frozen = snaptool::ScreenGrabber::Grab(display, &error);
  XCloseDisplay(display);
  if (!frozen) {
    std::fprintf(stderr, "veltrion-snaptool: %s\n", error.c_str());
    CaptureResult::Deliver(options->channel, "");
    return kExitFailed;
  }

  // The overlay is an X11 override-redirect window, whatever session runs.
  gdk_set_allowed_backends("x11");
  // One overlay pixel per screen pixel: under a desktop-wide GTK scale the
  // frozen picture, the pointer and the region would no longer line up.
  g_setenv("GDK_SCALE", "1", TRUE);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "veltrion-snaptool: the display could not be opened\n");
    cairo_surface_destroy(frozen);
    CaptureResult::Deliver(options->channel, "");
    return kExitNoDisplay;
  }
  int code = kExitDone;
  {
    snaptool::CaptureOverlay overlay(frozen, snaptool::SnapTexts::For(options->language));
    const snaptool::CaptureOverlay::Outcome outcome = overlay.Run();
    cairo_surface_t* picture = outcome == snaptool::CaptureOverlay::Outcome::kFinished ? overlay.TakeResult() : nullptr;
    code = Deliver(*options, picture);
    if (picture) cairo_surface_destroy(picture);
  }
  // A picture copied with Ctrl+C outlives us only in a clipboard manager.
  gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  cairo_surface_destroy(frozen);
  return code;
}
