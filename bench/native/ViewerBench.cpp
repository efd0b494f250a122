// The picture viewer on the real desktop, in this process (gtk backend, the
// viewer's own window, decoder and painting), against a minimal GTK program
// of ours measured in the same run:
//
//   viewer_open_ratio    ImgPreview of a cached 24-megapixel JPEG until the
//                        screen shows the picture, over a plain GTK window of
//                        the same size loading the same file with gdk-pixbuf
//                        and painting it scaled (medians, runs interleaved)
//   viewer_gif_rss_mib   resident memory the viewer adds while it plays a
//                        200-frame 1000 x 1000 GIF through all its frames
//
// Paints are seen on the screen (a pixel read back from the X server).
// Without a display the bench runs itself again under xvfb-run.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/DesktopInput.h"
#include "native/toolkit/UiToolkit.h"
#include "native/viewer/CImageExplorerWnd.h"
#include "native/viewer/PictureGeometry.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/DesktopApi.h"
#include "platform/factory/PlatformFactory.h"
#include "platform/gtk/GtkDesktopBackend.h"
#include "platform/gtk/GtkRenderPort.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr int kPhotoWidth = 6000, kPhotoHeight = 4000;
const vt::test::Rgb kLeft{200, 40, 40};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double RssMib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

// A photo-like JPEG: two halves of colour with fine texture, so the decoder
// does the work a real photo asks of it.
void WritePhoto(const fs::path& path) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kPhotoWidth, kPhotoHeight);
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  unsigned seed = 12345;
  for (int y = 0; y < kPhotoHeight; ++y) {
    for (int x = 0; x < kPhotoWidth; ++x) {
      seed = seed * 1103515245 + 12345;
      const int noise = static_cast<int>((seed >> 16) % 17) - 8;
      guint8* p = pixels + y * stride + x * 3;
      const bool left = x < kPhotoWidth / 2;
      p[0] = static_cast<guint8>(std::clamp((left ? 200 : 40) + noise, 0, 255));
      p[1] = static_cast<guint8>(std::clamp((left ? 40 : 60) + noise, 0, 255));
      p[2] = static_cast<guint8>(std::clamp((left ? 40 : 200) + noise, 0, 255));
    }
  }
  gdk_pixbuf_save(pixbuf, path.c_str(), "jpeg", nullptr, "quality", "90", nullptr);
  g_object_unref(pixbuf);
}

// 200 frames of a 1000 x 1000 screen, each drawing a 100 x 100 patch at a
// new place (kept: "do not dispose"), 20 ms apart.
void WriteLongGif(const fs::path& path) {
  auto le16 = [](std::string& s, int v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  };
  std::string gif = "GIF89a";
  le16(gif, 1000);
  le16(gif, 1000);
  gif += static_cast<char>(0x81);
  gif += std::string("\0\0", 2);
  const unsigned char table[12] = {30, 30, 30, 220, 40, 40, 40, 200, 60, 40, 60, 220};
  gif.append(reinterpret_cast<const char*>(table), 12);
  gif += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\0\0\0", 19);
  for (int f = 0; f < 200; ++f) {
    gif += std::string("\x21\xF9\x04\x04", 4);
    le16(gif, 2);
    gif += std::string("\0\0", 2);
    gif += '\x2C';
    le16(gif, (f % 10) * 100);
    le16(gif, (f / 10 % 10) * 100);
    le16(gif, 100);
    le16(gif, 100);
    gif += '\0';
    gif += '\x02';
    std::vector<int> codes;
    for (int p = 0; p < 100 * 100; ++p) {
      if (p % 2 == 0) codes.push_back(4);
      codes.push_back(1 + f % 3);
    }
    codes.push_back(5);
    std::string data;
    unsigned bits = 0, count = 0;
    for (int code : codes) {
      bits |= static_cast<unsigned>(code) << count;
      count += 3;
      while (count >= 8) {
        data += static_cast<char>(bits & 0xFF);
        bits >>= 8;
        count -= 8;
      }
    }
    if (count) data += static_cast<char>(bits & 0xFF);
    for (std::size_t at = 0; at < data.size(); at += 255) {
      const std::string block = data.substr(at, 255);
      gif += static_cast<char>(block.size());
      gif += block;
    }
    gif += '\0';
  }
  gif += '\x3B';
  std::ofstream(path, std::ios::binary) << gif;
}

// Runs the desktop's messages and GTK's events once.
void Pump() {
  MSG msg;
  while (platform::PeekMessage(&msg, nullptr, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 60000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < deadline) {
    Pump();
    if (done()) return true;
    usleep(1000);
  }
  return false;
}

struct Baseline {
  GdkPixbuf* picture = nullptr;
  static gboolean Draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* self = static_cast<Baseline*>(data);
    const int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.12);
    cairo_paint(cr);
    if (!self->picture) return FALSE;
    const int pw = gdk_pixbuf_get_width(self->picture), ph = gdk_pixbuf_get_height(self->picture);
    const double scale = std::min(static_cast<double>(w) / pw, static_cast<double>(h) / ph);
    cairo_translate(cr, (w - pw * scale) / 2, (h - ph * scale) / 2);
    cairo_scale(cr, scale, scale);
    gdk_cairo_set_source_pixbuf(cr, self->picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    return FALSE;
  }
};

// The minimal program: a shown window of the viewer's size; from the start
// of the load until the screen shows the picture.
double BaselineRun(vt::test::DesktopInput& screen, const fs::path& photo, const RECT& rect) {
  Baseline state;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), rect.left, rect.top);
  gtk_window_set_default_size(GTK_WINDOW(window), rect.width(), rect.height());
  GtkWidget* area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(&Baseline::Draw), &state);
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_widget_show_all(window);
  const int px = rect.left + rect.width() / 4, py = rect.top + rect.height() / 2;
  PumpUntil([&] { return screen.PixelAt(px, py).Near({30, 30, 30}, 12); }, 10000);
  const auto start = Clock::now();
  state.picture = gdk_pixbuf_new_from_file(photo.c_str(), nullptr);
  gtk_widget_queue_draw(area);
  const bool shown = PumpUntil([&] { return screen.PixelAt(px, py).Near(kLeft, 30); });
  const double ms = Ms(Clock::now() - start);
  gtk_widget_destroy(window);
  if (state.picture) g_object_unref(state.picture);
  PumpUntil([&] { return !screen.PixelAt(px, py).Near(kLeft, 30); }, 5000);
  return shown ? ms : -1;
}

double ViewerRun(vt::test::DesktopInput& screen, native::CImageExplorerWnd& viewer, const fs::path& photo,
                 RECT* rect_out) {
  const auto start = Clock::now();
  viewer.ImgPreview(photo.string(), "", 0);
  RECT rect{};
  const bool shown = PumpUntil([&] {
    if (!viewer.PictureShown()) return false;
    platform::GetWindowRect(viewer.hwnd(), &rect);
    return screen.PixelAt(rect.left + rect.width() / 4, rect.top + rect.height() / 2).Near(kLeft, 30);
  });
  const double ms = Ms(Clock::now() - start);
  if (rect_out) *rect_out = rect;
  PumpUntil([&] { return !viewer.Decoding(); });  // the full decode finished
  viewer.Close();
  PumpUntil([&] { return !screen.PixelAt(rect.left + rect.width() / 4, rect.top + rect.height() / 2).Near(kLeft, 30); },
            5000);
  return shown ? ms : -1;
}

void EnsureDisplay(char** argv) {
  if (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) return;
  std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                          const_cast<char*>("-screen 0 1920x1080x24")};
  for (char** a = argv; *a; ++a) args.push_back(*a);
  args.push_back(nullptr);
  execvp("xvfb-run", args.data());
  std::fprintf(stderr, "bench_native_viewer: no display and xvfb-run could not be started\n");
  std::exit(1);
}

}  // namespace

int main(int, char** argv) {
  EnsureDisplay(argv);
  const fs::path scratch = fs::temp_directory_path() / ("veltrion-viewer-bench-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
  const fs::path photo = scratch / "photo.jpg";
  const fs::path gif = scratch / "long.gif";
  WritePhoto(photo);
  WriteLongGif(gif);

  gdk_set_allowed_backends("x11");
  platform::PlatformParts parts = platform::CreatePlatform(platform::BackendKind::Gtk, {});
  if (!parts.ok()) {
    std::fprintf(stderr, "bench_native_viewer: no desktop\n");
    return 1;
  }
  platform::Desktop desktop(*parts.backend, *parts.clock);
  platform::Desktop::install(&desktop);
  auto& gtk_backend = static_cast<platform::gtk::GtkDesktopBackend&>(*parts.backend);
  platform::gtk::GtkRenderPort port(gtk_backend);
  native::UiToolkit toolkit(port);
  native::UiToolkit::Install(&toolkit);
  vt::test::DesktopInput screen(std::getenv("DISPLAY"));

  native::ImageExplorerServices services;
  const RECT screen_rect = platform::GetScreenRect();
  services.reduced_side_px = std::max(screen_rect.width(), screen_rect.height());
  int status = 0;
  {
    native::CImageExplorerWnd viewer(services);
    if (!viewer.Create()) {
      std::fprintf(stderr, "bench_native_viewer: no viewer window\n");
      return 1;
    }
    Pump();
    // First, on a fresh viewer: memory before opening the animation, then
    // the highest reading while every frame is shown (200 frames of 20 ms),
    // less the first.
    for (int i = 0; i < 50; ++i) Pump();
    const double before = RssMib();
    viewer.ImgPreview(gif.string(), "", 0);
    PumpUntil([&] { return viewer.PictureShown(); });
    double peak = RssMib();
    // Until every frame was shown once (frames that take longer to compose
    // than their delay only slow the animation down).
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end && viewer.Explorer()->AnimationSteps() < 200) {
      Pump();
      peak = std::max(peak, RssMib());
      usleep(2000);
    }
    const int steps = viewer.Explorer()->AnimationSteps();
    viewer.Close();
    std::printf("# resident memory %.1f MiB before the GIF, %.1f MiB at most while it played %d frame steps\n", before,
                peak, steps);
    if (steps < 200) {
      std::fprintf(stderr, "bench_native_viewer: the animation made only %d steps\n", steps);
      status = 1;
    }
    std::printf("viewer_gif_rss_mib: %.1f MiB\n", peak - before);

    std::vector<double> ours, base;
    for (int i = 0; i <= kRuns && status == 0; ++i) {
      RECT rect{};
      const double v = ViewerRun(screen, viewer, photo, &rect);
      const double b = BaselineRun(screen, photo, rect);
      std::printf("# run %d: viewer %.0f ms, minimal GTK painter %.0f ms%s\n", i, v, b, i == 0 ? " (warm-up)" : "");
      if (v < 0 || b < 0) status = 1;
      if (i == 0) continue;
      ours.push_back(v);
      base.push_back(b);
    }
    if (status == 0) {
      std::printf("# medians of %d runs: viewer %.0f ms, minimal GTK painter %.0f ms (%dx%d JPEG)\n", kRuns,
                  Median(ours), Median(base), kPhotoWidth, kPhotoHeight);
      std::printf("viewer_open_ratio: %.2f\n", Median(ours) / Median(base));
    }
  }
  native::UiToolkit::Install(nullptr);
  platform::Desktop::install(nullptr);
  fs::remove_all(scratch);
  return status;
}
