#pragma once
// What a person does and sees on an X display, for end-to-end tests: real
// pointer and keyboard input through the XTest extension, the colour of
// screen pixels and whole screenshots. Kept apart from the tests because
// Xlib's macros clash with GoogleTest's names.
#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

namespace vt::test {

struct Rgb {
  int red = 0, green = 0, blue = 0;
  bool operator==(const Rgb&) const = default;
  // Each channel within `tolerance` of the other's.
  bool Near(const Rgb& other, int tolerance = 8) const;
  int Brightness() const { return red + green + blue; }
};

class DesktopInput {
 public:
  // Connects to `display_name` (":N"); connected() tells whether it worked.
  explicit DesktopInput(const std::string& display_name);
  ~DesktopInput();
  DesktopInput(const DesktopInput&) = delete;
  DesktopInput& operator=(const DesktopInput&) = delete;
  bool connected() const { return display_ != nullptr; }

  // ---- pointer ----
  void MoveTo(int x, int y);
  // Moves in `steps` even steps, as a hand would (window managers follow
  // motion, not jumps).
  void GlideTo(int from_x, int from_y, int to_x, int to_y, int steps = 12, int step_ms = 15);
  void Press(int button = 1);
  void Release(int button = 1);
  void Click(int x, int y, int button = 1);
  // Two clicks the X server makes 40 ms apart on its own clock, so that a
  // busy test process cannot stretch them past the double-click time.
  void DoubleClick(int x, int y, int button = 1);
  bool PointerAt(int& x, int& y) const;

  // ---- keyboard (key names as in XStringToKeysym: "Control_L", "v") ----
  void KeyDown(const std::string& key);
  void KeyUp(const std::string& key);
  // Presses the keys in order and releases them in reverse.
  void Chord(const std::vector<std::string>& keys);
  // Types printable ASCII key by key, with Shift where the keyboard map
  // puts the character on a shifted level.
  void Type(const std::string& text);
  // The keyboard's Caps Lock is locked on (XKB's locked Lock modifier).
  bool CapsLockOn() const;

  // ---- screen ----
  // {-1, -1, -1} off the screen.
  Rgb PixelAt(int x, int y) const;
  // The pixels of the rectangle, row by row; empty when it does not lie
  // wholly on the screen.
  std::vector<Rgb> PixelsIn(int x, int y, int width, int height) const;
  // The whole screen as a PNG file; false when it could not be written.
  bool SaveScreenshot(const std::string& png_path) const;
  int ScreenWidth() const;
  int ScreenHeight() const;

  // Waits until the X server has handled every request sent so far.
  void Sync() const;

 private:
  _XDisplay* display_ = nullptr;
};

}  // namespace vt::test
