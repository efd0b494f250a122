/*
 * Drives an X display through one connection held for the object's life: pointer, button and key
 * events are made with XTest and followed by XSync, so the server has handled them before the call
 * returns. Screen reads go through XGetImage on the root window, and RgbOf splits each pixel by
 * the image's own channel masks. Each method that touches the display checks the connection first
 * or calls one that does, so after a failed open inputs do nothing and reads answer empty, zero or
 * false. Click, GlideTo and Chord are built from the single-event methods; PixelAt and
 * SaveScreenshot reuse the same pixel split.
 */
#include "app/DesktopInput.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vt::test {

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Each channel is found by shifting its mask down to its lowest set bit: a red mask of 0xFF0000
// shifts 16 times to 0xFF, so pixel 0x336699 gives red 0x33, which is 51.
Rgb RgbOf(XImage* image, int x, int y) {
  const unsigned long pixel = XGetPixel(image, x, y);
  // Xvfb at depth 24 keeps 8 bits per channel under these masks.
  auto channel = [&](unsigned long mask) {
    int shift = 0;
    // A zero mask stops the loop at once and yields a channel of 0.
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    return static_cast<int>((pixel >> shift) & mask);
  };
  return Rgb{channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
}

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

// With the default tolerance of 8, a red of 100 is near 108 but not near 109.
bool Rgb::Near(const Rgb& other, int tolerance) const {
  return std::abs(red - other.red) <= tolerance && std::abs(green - other.green) <= tolerance &&
         std::abs(blue - other.blue) <= tolerance;
}

// A failed XOpenDisplay leaves display_ null, which connected() reports. The handler set here is
// Xlib's process-wide one, so it covers every connection in the process.
DesktopInput::DesktopInput(const std::string& display_name) : display_(XOpenDisplay(display_name.c_str())) {
  // A window that went away between a look-up and a request is no reason
  // to end the test run (Xlib's default handler exits).
  XSetErrorHandler(&IgnoreXError);
}

DesktopInput::~DesktopInput() {
  if (display_) XCloseDisplay(display_);
}

// False keeps queued events; only the waiting matters here.
void DesktopInput::Sync() const {
  if (display_) XSync(display_, False);
}

void DesktopInput::MoveTo(int x, int y) {
  if (!display_) return;
  // CurrentTime has the server stamp the motion when it handles it.
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  Sync();
}

void DesktopInput::GlideTo(int from_x, int from_y, int to_x, int to_y, int steps, int step_ms) {
  for (int step = 1; step <= steps; ++step) {
    // Integer division places each step, so the last step lands exactly on the target: from 0 to
    // 100 in 12 steps, step 1 is 8 and step 12 is 100. With steps at 0 or below the pointer does
    // not move.
    MoveTo(from_x + (to_x - from_x) * step / steps, from_y + (to_y - from_y) * step / steps);
    Pause(step_ms);
  }
}

void DesktopInput::Press(int button) {
  if (!display_) return;
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), True, CurrentTime);
  Sync();
}

void DesktopInput::Release(int button) {
  if (!display_) return;
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), False, CurrentTime);
  Sync();
}

void DesktopInput::Click(int x, int y, int button) {
  MoveTo(x, y);
  // The pauses space the move, press and release on the test's clock.
  Pause(30);
  Press(button);
  Pause(30);
  Release(button);
}

void DesktopInput::DoubleClick(int x, int y, int button) {
  MoveTo(x, y);
  Pause(30);
  // Checked after MoveTo, which returns quietly on its own when there is no display.
  if (!display_) return;
  const auto b = static_cast<unsigned>(button);
  // The delays are the server's: it spaces the events itself once they
  // arrive together.
  XTestFakeButtonEvent(display_, b, True, CurrentTime);
  // Each later event waits 20 ms after the one before it: release at 20, second press at 40,
  // second release at 60.
  XTestFakeButtonEvent(display_, b, False, 20);
  XTestFakeButtonEvent(display_, b, True, 20);
  XTestFakeButtonEvent(display_, b, False, 20);
  Sync();
}

bool DesktopInput::PointerAt(int& x, int& y) const {
  if (!display_) return false;
  Window root = 0, child = 0;
  int window_x = 0, window_y = 0;
  unsigned mask = 0;
  // Answers false with no connection and leaves x and y untouched; otherwise they are root-window
  // coordinates.
  return XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &window_x, &window_y, &mask);
}

void DesktopInput::KeyDown(const std::string& key) {
  if (!display_) return;
  // An unknown name gives NoSymbol, which maps to keycode 0, so nothing is sent.
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(key.c_str()));
  if (!code) return;
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  Sync();
}

void DesktopInput::KeyUp(const std::string& key) {
  if (!display_) return;
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(key.c_str()));
  if (!code) return;
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  Sync();
}

void DesktopInput::Chord(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) KeyDown(key);
  // Reverse order keeps modifiers held around the key: {"Control_L", "c"} sends Control down, c
  // down, c up, Control up.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) KeyUp(*it);
}

void DesktopInput::Type(const std::string& text) {
  if (!display_) return;
  for (const char c : text) {
    // Latin-1 keysyms equal the character codes of printable ASCII.
    const auto keysym = static_cast<KeySym>(static_cast<unsigned char>(c));
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    // A byte with no key in the current map is skipped without a sound.
    if (!code) continue;
    // Level 0 of group 0 is the unshifted symbol; where one key carries 'a' and 'A', typing 'A'
    // finds 'a' there and holds Shift.
    const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != keysym;
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    if (shifted) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    Sync();
  }
}

bool DesktopInput::CapsLockOn() const {
  if (!display_) return false;
  XkbStateRec state{};
  // Answers false when the state cannot be read.
  return XkbGetState(display_, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask);
}

int DesktopInput::ScreenWidth() const { return display_ ? DisplayWidth(display_, DefaultScreen(display_)) : 0; }
int DesktopInput::ScreenHeight() const { return display_ ? DisplayHeight(display_, DefaultScreen(display_)) : 0; }

Rgb DesktopInput::PixelAt(int x, int y) const {
  const std::vector<Rgb> pixel = PixelsIn(x, y, 1, 1);
  // -1 can never be a real channel, so it marks the failed read.
  return pixel.empty() ? Rgb{-1, -1, -1} : pixel.front();
}

std::vector<Rgb> DesktopInput::PixelsIn(int x, int y, int width, int height) const {
  std::vector<Rgb> pixels;
  // Rectangles not wholly on the screen are refused here rather than handed to XGetImage.
  if (!display_ || width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > ScreenWidth() ||
      y + height > ScreenHeight()) {
    return pixels;
  }
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return pixels;
  // Row-major order: the pixel at (column, row) sits at row * width + column.
  pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) pixels.push_back(RgbOf(image, column, row));
  }
  XDestroyImage(image);
  return pixels;
}

bool DesktopInput::SaveScreenshot(const std::string& png_path) const {
  if (!display_) return false;
  const int width = ScreenWidth(), height = ScreenHeight();
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return false;
  // RGB24 stores each pixel as a native 32-bit word with red in bits 16 to 23; rows are addressed
  // by stride, which may exceed width * 4.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) {
      const Rgb rgb = RgbOf(image, x, y);
      row[x] = (static_cast<std::uint32_t>(rgb.red) << 16) | (static_cast<std::uint32_t>(rgb.green) << 8) |
               static_cast<std::uint32_t>(rgb.blue);
    }
  }
  // Tells cairo its buffer changed behind its back before it encodes.
  cairo_surface_mark_dirty(surface);
  const bool ok = cairo_surface_write_to_png(surface, png_path.c_str()) == CAIRO_STATUS_SUCCESS;
  // Both the surface and the image are freed whether the write worked or not.
  cairo_surface_destroy(surface);
  XDestroyImage(image);
  return ok;
}

}  // namespace vt::test
