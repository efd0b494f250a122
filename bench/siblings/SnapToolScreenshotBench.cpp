// How soon the capture program shows the frozen screen, against maim (a
// plain screen-to-PNG grabber) writing the same 1920x1080 screen in the same
// run. Both run on a private Xvfb desktop with openbox, whose screen shows a
// busy picture (gradients, noise and lines of "text"), so PNG encoding costs
// what it costs on a real desktop.
//   screenshot_ratio: start of veltrion-snaptool to its overlay mapped and
//     painted (seen from outside: the screen's pixels turn dim), over the
//     time maim takes from start to exit;
//   screenshot_overlay_ms, screenshot_maim_ms: the two medians;
//   screenshot_fullscreen_png_ms: Enter on a full-screen region (Ctrl+A) to
//     the result message, i.e. the finished PNG of the whole screen.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "app/PrivateDesktop.h"
#include "platform/os/LocalChannel.h"
#include "platform/os/Process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRuns = 7;
constexpr int kSampleX = 200, kSampleY = 200;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

unsigned long PixelAt(Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return ~0ul;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return pixel;
}

// A window of ours over all but a strip at the bottom, its background a
// picture the server paints itself: the "desktop" both programs grab.
Window ShowBusyPicture(Display* display) {
  const int screen = DefaultScreen(display);
  const int height = kHeight - 40;
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, 0,
                               static_cast<char*>(std::malloc(static_cast<std::size_t>(kWidth) * height * 4)), kWidth,
                               height, 32, 0);
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      unsigned long r = x * 255 / kWidth, g = y * 255 / height, b = 160;
      const bool text_line = (y % 24) < 12 && (x % 300) < 260;
      if (text_line && (random() % 3 == 0)) r = g = b = 20;  // glyph-like dots
      if ((x / 64 + y / 64) % 7 == 0) b = random() % 256;    // noisy tiles
      XPutPixel(image, x, y, r << 16 | g << 8 | b);
    }
  }
  const Window root = RootWindow(display, screen);
  const Pixmap pixmap = XCreatePixmap(display, root, kWidth, height, DefaultDepth(display, screen));
  XPutImage(display, pixmap, DefaultGC(display, screen), image, 0, 0, 0, 0, kWidth, height);
  XDestroyImage(image);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixmap = pixmap;
  const Window window = XCreateWindow(display, root, 0, 0, kWidth, height, 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWOverrideRedirect | CWBackPixmap, &attributes);
  XMapWindow(display, window);
  XSync(display, False);
  return window;
}

void Key(Display* display, KeySym symbol, bool down) {
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), down ? True : False, CurrentTime);
  XFlush(display);
}

// Waits for the result message; the time it arrived, or nothing.
std::optional<Clock::time_point> WaitForResult(platform::LocalChannelServer& server, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::optional<Clock::time_point> arrived;
  while (!arrived && Clock::now() < deadline) {
    pollfd entry{server.fd(), POLLIN, 0};
    if (::poll(&entry, 1, 20) > 0) {
      server.ServePending([&](const platform::ChannelMessage&) {
        arrived = Clock::now();
        return 1;
      });
    }
  }
  return arrived;
}

}  // namespace

int main() {
  const fs::path program = fs::path(VT_PROGRAM_FOLDER) / "veltrion-snaptool";
  const fs::path work = fs::temp_directory_path() / ("snapbench" + std::to_string(::getpid()));
  fs::create_directories(work / "run");
  fs::permissions(work / "run", fs::perms::owner_all, fs::perm_options::replace);
  ::setenv("XDG_RUNTIME_DIR", (work / "run").c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");

  vt::test::PrivateDesktop desktop;
  if (!desktop.Start({.window_manager = true, .compositor = false, .width = kWidth, .height = kHeight})) return 1;
  ::setenv("DISPLAY", desktop.display().c_str(), 1);
  Display* display = XOpenDisplay(desktop.display().c_str());
  if (!display) return 1;
  ShowBusyPicture(display);
  XTestFakeMotionEvent(display, -1, kWidth - 10, kHeight - 10, CurrentTime);  // over the bare strip
  XSync(display, False);
  const unsigned long undimmed = PixelAt(display, kSampleX, kSampleY);
  auto server = platform::LocalChannelServer::Listen("snap_bench_recv");
  if (!server) {
    std::fprintf(stderr, "the result channel could not be opened\n");
    return 1;
  }
  platform::SpawnOptions quiet;
  quiet.stdout_file = "/dev/null";
  quiet.stderr_file = "/dev/null";

  std::vector<double> maim_ms, overlay_ms, fullscreen_png_ms;
  for (int run = 0; run < kRuns; ++run) {
    // maim: start to a finished PNG of the screen.
    const auto maim_start = Clock::now();
    auto maim = platform::Process::Spawn({"/usr/bin/maim", (work / "maim.png").string()}, quiet);
    if (!maim) {
      std::fprintf(stderr, "maim is not installed (scripts/install-deps)\n");
      return 1;
    }
    const platform::ExitStatus maim_status = maim->Wait();
    if (!maim_status.exited || maim_status.code != 0) {
      std::fprintf(stderr, "maim failed\n");
      return 1;
    }
    maim_ms.push_back(MsSince(maim_start));

    // Ours: start to the frozen screen shown under the overlay.
    const auto start = Clock::now();
    auto tool = platform::Process::Spawn(
        {program.string(), "--channel", "snap_bench_recv", "--output", (work / "shot.png").string()}, quiet);
    if (!tool) return 1;
    bool shown = false;
    while (!shown && MsSince(start) < 30000) {
      shown = PixelAt(display, kSampleX, kSampleY) != undimmed;
      if (!shown) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (!shown) {
      std::fprintf(stderr, "the overlay never showed\n");
      tool->Kill(SIGKILL);
      return 1;
    }
    overlay_ms.push_back(MsSince(start));

    // The whole screen as the region, then Enter: the finished PNG.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the grab follows the first paint
    Key(display, XK_Control_L, true);
    Key(display, XK_a, true);
    Key(display, XK_a, false);
    Key(display, XK_Control_L, false);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto enter = Clock::now();
    Key(display, XK_Return, true);
    Key(display, XK_Return, false);
    const std::optional<Clock::time_point> finished = WaitForResult(*server, 30000);
    if (!finished) {
      std::fprintf(stderr, "no result arrived\n");
      tool->Kill(SIGKILL);
      return 1;
    }
    fullscreen_png_ms.push_back(std::chrono::duration<double, std::milli>(*finished - enter).count());
    tool->WaitFor(10000);
    // Back to the plain screen before the next run.
    while (PixelAt(display, kSampleX, kSampleY) != undimmed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  std::printf("# runs: %d; overlay (ms):", kRuns);
  for (double v : overlay_ms) std::printf(" %.0f", v);
  std::printf("; maim (ms):");
  for (double v : maim_ms) std::printf(" %.0f", v);
  std::printf("\n");
  const double overlay = Median(overlay_ms), maim = Median(maim_ms);
  std::printf("screenshot_ratio: %.2f\n", overlay / maim);
  std::printf("screenshot_overlay_ms: %.1f ms\n", overlay);
  std::printf("screenshot_maim_ms: %.1f ms\n", maim);
  std::printf("screenshot_fullscreen_png_ms: %.1f ms\n", Median(fullscreen_png_ms));
  XCloseDisplay(display);
  server.reset();
  fs::remove_all(work);
  return 0;
}
