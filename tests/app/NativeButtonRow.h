#pragma once
// Where a native window shows its centred push button, read from the
// screen: the update and about windows' tests wait for it and click it.
#include <optional>
#include <vector>

#include "app/DesktopInput.h"
#include "app/X11Windows.h"

namespace vt::test {

// The screen row of the middle of the button drawn in the window's centre
// column between `from_y` and the bottom; nullopt while none is. The
// button is the tallest block of rows that are not the window's white (its
// label's glyphs are darker still); lines of text and the progress bar are
// far lower than its 32 pixels.
inline std::optional<int> NativeButtonRow(const DesktopInput& input, const X11Window& window, int from_y) {
  const std::vector<Rgb> column =
      input.PixelsIn(window.x + window.width / 2 - 30, window.y + from_y, 1, window.height - from_y - 4);
  int first = -1, last = -1, run_start = -1;
  for (int i = 0; i <= static_cast<int>(column.size()); ++i) {
    const int brightness = i < static_cast<int>(column.size()) ? column[i].Brightness() : 3 * 255;
    if (brightness < 3 * 253) {
      if (run_start < 0) run_start = i;
    } else if (run_start >= 0) {
      if (i - 1 - run_start > last - first) {
        first = run_start;
        last = i - 1;
      }
      run_start = -1;
    }
  }
  if (first < 0 || last - first < 24) return std::nullopt;
  return window.y + from_y + (first + last) / 2;
}

}  // namespace vt::test
